/*
 * Tests the headless shell, which reads JSON lines from an input stream through run(), or takes
 * them one at a time through processLine(), against a SimDevice whose clock and platform services
 * it drives. A line with an "id" is a call passed to the bridge and its plug-ins, and answers and
 * plug-in events come back as JSON lines on the output stream. A line with "control" steers the
 * device instead: it advances time, feeds locations, taps alerts or finishes sessions, and any
 * misuse is reported as a line on the error stream. The bridge's own drop reports go to the
 * process's stderr, so tests capture that with gtest. Each test builds its own device before its
 * shell, so the device outlives the shell. Some tests run the built executable with --headless
 * over example transcripts through popen and check its exit status and answers.
 */
#include "host/headless_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/application/application.h"
#include "platform/bundle/bundle.h"
#include "platform/haptics/haptics.h"
#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "platform/locale/locale.h"
#include "platform/location/location_manager.h"
#include "platform/review/store_review.h"
#include "platform/url_opener/url_opener.h"
#include "platform/web_view/web_view.h"
#include "runtime/scene_event_forwarder.h"
#include "runtime/wire.h"
#include "support/log_lines.h"
#include "support/wire_lines.h"

namespace tv::host {
namespace {

using nlohmann::json;

using tv::testing::parseLines;

// The "a" read back by call 2 shows call 1 was handled before the next line was read. Blank lines
// yield nothing, and the three controls write nothing to out.
TEST(HeadlessShellTest, AnswersEachLineBeforeTheNextAndReportsBadLinesOnStderr) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::istringstream in(
      R"({"id":"1","plugin":"SettingsStorage","method":"set","options":{"key":"a","value":"1"}})"
      "\n\n"
      "garbage\n"
      R"({"control":"advance","seconds":2.5})"
      "\n"
      R"({"control":"advance"})"
      "\n"
      R"({"control":"fly"})"
      "\n"
      R"({"id":"2","plugin":"SettingsStorage","method":"getAll"})"
      "\n");
  ::testing::internal::CaptureStderr();  // the bridge reports dropped messages there
  // run() still returns 0 though lines were bad: refused lines are reported, and they never end
  // the run.
  EXPECT_EQ(shell.run(in), 0);
  std::string bridgeErr = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(parseLines(out.str()),
            (std::vector<json>{{{"id", "1"}, {"ok", true}},
                               {{"id", "2"}, {"ok", true}, {"data", {{"a", "1"}}}}}));
  // Only the first advance moves the clock. The second has no "seconds" and is refused, so 2.5
  // stays.
  EXPECT_DOUBLE_EQ(device.now(), 2.5);
  EXPECT_NE(bridgeErr.find("dropped message"), std::string::npos);
  EXPECT_NE(err.str().find("control \"advance\""), std::string::npos);
  EXPECT_NE(err.str().find("unknown control \"fly\""), std::string::npos);
}

// Counts flushes of what it is given.
class FlushCountingBuf : public std::stringbuf {
 public:
  // Counts sync() calls; std::ostream::flush reaches them through pubsync.
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

// Feeds 200 getAll calls at once to check both flush batching and that answered lines are not also
// buffered in the web view.
TEST(HeadlessShellTest, KeepsNothingPerLineAndFlushesOnlyWhenNoLineIsWaiting) {
  platform::SimDevice device;
  FlushCountingBuf buf;
  std::ostream out(&buf);
  std::ostringstream err;
  HeadlessShell shell(device, out, err);
  std::string input;
  for (int i = 0; i < 200; ++i)
    input += R"({"id":)" + std::to_string(i) +
             R"(,"plugin":"SettingsStorage","method":"getAll"})"
             "\n";
  std::istringstream in(input);
  shell.run(in);
  // Numeric ids 0 to 199 are each answered once.
  EXPECT_EQ(parseLines(buf.str()).size(), 200u);
  // Every line was waiting from the start: one flush before the end of input is seen,
  // one at the end.
  EXPECT_LE(buf.flushes, 2);
  // The shell has one web view. Its sent() list being empty shows answers went to out without also
  // piling up there.
  auto& views =
      static_cast<platform::SimWebViewProvider&>(device.get<platform::WebViewProvider>()).views;
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(views[0]->sent().empty()) << "lines written out must not be kept as well";
}

// Each oversized or unparsable line that still holds a readable id gets an error answer under that
// id as written. Lines without one are only reported.
TEST(HeadlessShellTest, RefusedLinesAreAnsweredByIdAndOverlongLinesAreSkippedToTheirEnd) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  // Lines in order: over kMaxLineBytes; a token with an unpaired surrogate; 50000 nested brackets
  // with no id; an id placed after the overlong body; two ids with no token to read; a control
  // carrying id -0; an id past 64 bits, with no final newline.
  std::string input =
      R"({"id":"big","plugin":"SettingsStorage","method":"set","options":{"key":"k","value":")" +
      std::string(runtime::wire::kMaxLineBytes, 'x') + "\"}}\n" +
      R"({"id":"s","plugin":"SecureSessionStorage","method":"setToken","options":{"token":"t0p\ud800"}})"
      "\n" +
      R"({"control":"advance","seconds":)" + std::string(50000, '[') + "\n" +
      // Its id after 16 MiB: found all the same.
      R"({"plugin":"SettingsStorage","method":"getAll","options":{"v":")" +
      std::string(runtime::wire::kMaxLineBytes, 'x') + R"("},"id":"late"})" + "\n" +
      // No token after "id" and a colon: nothing to answer.
      R"({"id":,7,"plugin":"SettingsStorage","method":"getAll"})" + "\n" +
      R"({"id" "Heading","plugin":"SettingsStorage","method":"getAll"})" + "\n" +
      R"({"control":"advance","seconds":1,"id":-0})"
      "\n" +
      R"({"id":18446744073709551616,"plugin":"SettingsStorage","method":"getAll"})";
  std::istringstream in(input);
  ::testing::internal::CaptureStderr();
  // Captures stderr so the text the bridge logs for dropped lines can be checked.
  shell.run(in);
  std::string bridgeErr = ::testing::internal::GetCapturedStderr();
  // The nesting line and both unreadable ids get no answer. -0 and 18446744073709551616 are echoed
  // exactly as written.
  EXPECT_EQ(
      out.str(),
      R"({"id":"big","ok":false,"error":{"message":"Message is longer than 16 MiB"}})"
      "\n"
      R"x({"id":"s","ok":false,"error":{"message":"Message is not valid JSON: a text holds an unpaired surrogate (at byte 92)"}})x"
      "\n"
      R"({"id":"late","ok":false,"error":{"message":"Message is longer than 16 MiB"}})"
      "\n"
      R"({"id":-0,"ok":false,"error":{"message":"Missing plugin name"}})"
      "\n"
      R"({"id":18446744073709551616,"ok":true,"data":{}})"
      "\n");
  // The advance line carries an id, so it went to the bridge as a call with no plugin and the
  // clock stayed at 0.
  EXPECT_DOUBLE_EQ(device.now(), 0) << "a line with an id is a call, never a control";
  // The token's text must not be echoed into the drop report.
  EXPECT_EQ(bridgeErr.find("t0p"), std::string::npos) << bridgeErr;
  EXPECT_NE(bridgeErr.find("dropped message (Message is nested more than 128"), std::string::npos)
      << bridgeErr;
}

// Outside text reaches the log cut, with its size, whichever line carries it.
TEST(HeadlessShellTest, LogLinesCutHugeOutsideTextAndNameItsSize) {
  // 1 MiB of 'a', used as the outside text in every case below.
  const std::string huge(1 << 20, 'a');
  // Builds an error object for the device's reply, with the huge text as its message.
  auto error = [&](const char* domain) {
    return json{{"domain", domain}, {"code", 1}, {"message", huge}};
  };
  // Starts a call whose later control replies with an error, so the control has something to
  // settle.
  auto call = [](const char* plugin, const char* method) {
    return json{{"id", "1"}, {"plugin", plugin}, {"method", method}}.dump();
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  } cases[] = {
      {"control name", {json{{"control", huge}}.dump()}},
      {"menu command", {json{{"control", "menuCommand"}, {"action", huge}}.dump()}},
      {"push client error",
       {call("FirebaseMessaging", "register"),
        json{{"control", "pushRegistration"}, {"error", error("PushClientErrorDomain")}}.dump()}},
      {"notification permission error",
       {call("FirebaseMessaging", "requestPermissions"),
        json{{"control", "notificationAuthorization"}, {"error", error("UNErrorDomain")}}.dump()}},
      {"refused call's id", {json{{"id", huge}, {"method", "getAll"}}.dump()}},
  };
  // A fresh device and shell per case, so no call left waiting by one case reaches the next.
  for (const auto& c : cases) {
    platform::SimDevice device;
    std::ostringstream out, err;
    HeadlessShell shell(device, out, err);
    std::string input;
    for (const auto& line : c.lines)
      input += line + "\n";
    std::istringstream in(input);
    ::testing::internal::CaptureStderr();
    shell.run(in);
    // Joins both logs: the shell's own reports and what the bridge wrote to stderr.
    std::string log = err.str() + ::testing::internal::GetCapturedStderr();
    // Every line of the combined log must stay bounded relative to huge.size(), whichever channel
    // wrote it.
    EXPECT_TRUE(tv::testing::LogLinesBounded(log, huge.size())) << c.what;
  }
}

// The transcript yields eight answers, whose ids range from oversized numbers to unreadable
// strings.
TEST(HeadlessShellTest, WireTranscriptEchoesIdsAsWrittenAndAnswersEveryCall) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/examples/wire.jsonl");
  ASSERT_TRUE(in);
  ::testing::internal::CaptureStderr();
  shell.run(in);
  ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  std::istringstream answers(out.str());
  for (std::string line; std::getline(answers, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << out.str();
  // 2^64 does not fit in 64 bits but is echoed digit for digit.
  EXPECT_EQ(lines[0], R"({"id":18446744073709551616,"ok":true})");
  EXPECT_EQ(lines[1], R"({"id":-0,"ok":true,"data":{"theme":"dark"}})");
  EXPECT_EQ(json::parse(lines[2])["error"]["message"],
            "Message is nested more than 128 levels deep");
  // Only the id is checked here.
  EXPECT_EQ(json::parse(lines[3])["id"], "lone");
  // Ids the parser cannot read, answered as written.
  EXPECT_EQ(
      lines[4],
      R"x({"id":"\ud800","ok":false,"error":{"message":"Message is not valid JSON: a text holds an unpaired surrogate (at byte 14)"}})x");
  // 1e400 overflows a double, so the line fails to parse, yet its id comes back as written.
  EXPECT_EQ(
      lines[5],
      R"x({"id":1e400,"ok":false,"error":{"message":"Message is not valid JSON: a number is out of range"}})x");
  // An id makes this a call even if it reads like a control, so it fails for want of a plugin.
  EXPECT_EQ(json::parse(lines[6]), (json{{"id", "not-a-control"},
                                         {"ok", false},
                                         {"error", {{"message", "Missing plugin name"}}}}));
  EXPECT_EQ(lines[7], R"({"id":"last","ok":true,"data":{"theme":"dark"}})");
  // One advance in the transcript is refused; the one that succeeded left the clock at 1.
  EXPECT_NE(err.str().find("control \"advance\": advance needs"), std::string::npos);
  EXPECT_DOUBLE_EQ(device.now(), 1);
}

// Checks advance's bounds, then shows a whole day of advance runs every retry that falls in it.
TEST(HeadlessShellTest, AdvanceTakesAFiniteNumberUpToADayAndRefusesUnboundedWork) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  // A synchronisation that fails every time, retried every minute.
  shell.processLine(R"({"control":"kvFailSync","times":2000000000})");
  // The write that starts the retried synchronisation.
  shell.processLine(
      R"({"id":"1","plugin":"Favorites","method":"setFavorites","options":{"favorites":{}}})");
  // Too big, negative, just over a day, text, and null: each is refused with the same message.
  for (const char* seconds : {"1e300", "-1", "86400.5", "\"5\"", "null"}) {
    err.str("");
    shell.processLine(std::string(R"({"control":"advance","seconds":)") + seconds + "}");
    EXPECT_NE(err.str().find("a number from 0 to 86400"), std::string::npos) << seconds;
  }
  EXPECT_DOUBLE_EQ(device.now(), 0);
  // Exactly 86400 is allowed; 0 is allowed and leaves the clock alone.
  shell.processLine(R"({"control":"advance","seconds":86400})");
  shell.processLine(R"({"control":"advance","seconds":0})");
  EXPECT_DOUBLE_EQ(device.now(), 86400);
  // The first try is 1 s after the write, then one every 60 s: 1, 61, …, 86341 makes 1440 tries
  // within the day.
  EXPECT_EQ(device.sim<platform::SimUbiquitousKeyValueStore>().synchronizeTimes().size(), 1440u);
}

// The answers of the shell executable to one of the example transcripts.
std::vector<json> runExample(const std::string& name) {
  // Runs the built shell with the example as its stdin and stderr discarded, so only answers are
  // read.
  std::string command = std::string(TV_SHELL_BINARY) + " --headless < " + TV_SOURCE_DIR +
                        "/examples/" + name + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  // EXPECT, not ASSERT, because this helper returns a value; on failure it returns no lines.
  EXPECT_TRUE(pipe);
  if (!pipe)
    return {};
  std::string output;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  // pclose gives the child's wait status, so 0 means a normal exit with status 0.
  EXPECT_EQ(pclose(pipe), 0);
  auto lines = parseLines(output);
  // These transcripts give only answers, never events, so each line must carry an id.
  for (const auto& line : lines)
    EXPECT_TRUE(line.contains("id")) << line;
  return lines;
}

// Runs settings.jsonl through the executable and checks the stored values listed at its end.
TEST(HeadlessShellTest, ExecutableRunsTheExampleTranscript) {
  auto lines = runExample("settings.jsonl");
  ASSERT_FALSE(lines.empty());
  // The transcript ends by listing what it stored.
  EXPECT_EQ(lines.back()["data"], (json{{"locale", "en-GB"}, {"theme", "dark"}}));
  for (const auto& line : lines)
    EXPECT_TRUE(line.contains("id")) << line;
}

// Walks the sign-in transcript: the session's challenge, the code from the finished session, then
// two plain successes.
TEST(HeadlessShellTest, SignInTranscriptReadsTheCodeOfTheFinishedSession) {
  auto lines = runExample("sign-in.jsonl");
  ASSERT_EQ(lines.size(), 4u);
  // S256 is the SHA-256 code challenge method.
  EXPECT_EQ(lines[0]["data"]["codeChallengeMethod"], "S256");
  EXPECT_EQ(lines[1],
            (json{{"id", "2"}, {"ok", true}, {"data", {{"action", "login"}, {"code", "abc"}}}}));
  EXPECT_EQ(lines[2], (json{{"id", "3"}, {"ok", true}})) << "the user closed the sheet";
  EXPECT_EQ(lines[3], (json{{"id", "4"}, {"ok", true}}));
}

// Transcripts that end while calls still wait for the user or the device: each plug-in
// that can leave one waiting.
struct WaitingCase {
  // Label shown when a case fails.
  const char* what;
  // The input lines, each ending in a newline.
  std::string lines;
  std::size_t answered;  // the calls that are not left waiting
};
// Each case ends its input while at least one call is still unanswered.
const WaitingCase kWaitingCases[] = {
    {"two sign-ins",
     R"({"id":"1","plugin":"AccountWebView","method":"present","options":{"baseURL":"https://a.example","page":"login","intent":"signin"}})"
     "\n"
     R"({"id":"2","plugin":"AccountWebView","method":"present","options":{"baseURL":"https://a.example","page":"profile","webviewToken":"t"}})"
     "\n",
     1},
    {"positions before the permission prompt",
     R"({"id":"1","plugin":"Geolocation","method":"getCurrentPosition"})"
     "\n"
     R"({"id":"2","plugin":"Geolocation","method":"getCurrentPosition"})"
     "\n",
     0},
    {"a position once allowed",
     R"({"control":"locationAuthorization","status":4})"
     "\n"
     R"({"id":"1","plugin":"Geolocation","method":"getCurrentPosition"})"
     "\n",
     0},
    {"an alert",
     R"({"id":"1","plugin":"Alert","method":"present","options":{"title":"t"}})"
     "\n",
     0},
    {"a settings alert",
     R"({"id":"1","plugin":"SettingsAlert","method":"present","options":{"title":"t"}})"
     "\n",
     0},
    {"a share sheet",
     R"({"id":"1","plugin":"Share","method":"present","options":{"text":"t"}})"
     "\n",
     0},
    {"consent and a banner",
     R"({"id":"1","plugin":"AdMob","method":"initialize"})"
     "\n"
     R"({"id":"2","plugin":"AdMob","method":"showBanner","options":{"adSize":"fullBanner"}})"
     "\n",
     1},
    {"a banner waiting for its ad",
     R"({"control":"consent","canRequestAds":true})"
     "\n"
     R"({"id":"1","plugin":"AdMob","method":"initialize"})"
     "\n"
     R"({"control":"consent","finish":{}})"
     "\n"
     R"({"id":"2","plugin":"AdMob","method":"showBanner","options":{"adSize":"fullBanner"}})"
     "\n",
     2},
    {"push permission and registration",
     R"({"id":"1","plugin":"FirebaseMessaging","method":"requestPermissions"})"
     "\n"
     R"({"id":"2","plugin":"FirebaseMessaging","method":"register"})"
     "\n",
     0},
};

// Records weak pointers to the bridge and every plug-in, then checks all of them expire once the
// shell is gone while the device still lives.
TEST(HeadlessShellTest, CallsStillWaitingAtTheEndLetTheBridgeAndEveryPluginGo) {
  for (const auto& c : kWaitingCases) {
    std::weak_ptr<runtime::Bridge> bridge;
    std::map<std::string, std::weak_ptr<runtime::BridgePlugin>> plugins;
    {
      platform::SimDevice device;
      {
        std::ostringstream out, err;
        // Built with the app's information dictionary, as the sign-in and ad cases need.
        HeadlessShell shell(device, out, err, std::string(TV_SOURCE_DIR) + "/resources/Info.json");
        std::istringstream in(c.lines);
        EXPECT_EQ(shell.run(in), 0) << c.what;
        EXPECT_EQ(parseLines(out.str()).size(), c.answered) << c.what;
        // Runs the device clock 1 s so that the fade-in, which holds the page's controller,
        // completes.
        device.advanceBy(1);  // the page's fade-in, which holds its controller, is over
        // weak_from_this needs the bridge to be owned by a shared_ptr, and it observes without
        // keeping it alive.
        bridge = shell.bridge().weak_from_this();
        // Every plug-in named in the method tables is looked up and watched.
        auto tables = shell.bridge().methodTables();
        for (const auto& [name, methods] : tables.items())
          plugins[name] = shell.bridge().plugin(name);
        // Sixteen plug-ins are registered in every case.
        ASSERT_EQ(plugins.size(), 16u) << c.what;
      }
      // The page went with its shell. The device's stand-ins may still hold the calls
      // they were asked to answer, but nothing holds the bridge or a plug-in.
      EXPECT_TRUE(bridge.expired()) << c.what << ": the bridge outlived its page";
      for (const auto& [name, plugin] : plugins)
        EXPECT_TRUE(plugin.expired()) << c.what << ": " << name << " outlived its page";
    }
  }
}

// The same under the sanitizer build's leak check, for the executable: the end of its
// input with calls waiting is a clean exit, and nothing is left behind.
TEST(HeadlessShellTest, ExecutableEndsCleanlyWithCallsStillWaiting) {
  // Same cases for the executable: its stdin is closed with calls still waiting, and its exit must
  // be clean.
  for (const auto& c : kWaitingCases) {
    // ASAN_OPTIONS turns leak detection on, so under the sanitizer build a leak shows as a nonzero
    // exit.
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 ") + TV_SHELL_BINARY +
                          " --headless --info " + TV_SOURCE_DIR +
                          "/resources/Info.json >/dev/null 2>&1";
    // Opened for writing: the lines become the child's stdin.
    FILE* pipe = popen(command.c_str(), "w");
    ASSERT_TRUE(pipe) << c.what;
    fwrite(c.lines.data(), 1, c.lines.size(), pipe);
    // pclose closes the child's stdin, which ends its input, then waits for it.
    EXPECT_EQ(pclose(pipe), 0) << c.what;
  }
}

// Drives the account sheet's authentication session through the authSession control, checking
// finishes, errors and failed starts.
TEST(HeadlessShellTest, AuthSessionControlEndsOrRefusesSessionsAndReportsMisuse) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err, std::string(TV_SOURCE_DIR) + "/resources/Info.json");
  // '%' marks where presentAs puts each id.
  const std::string present = R"({"id":"%","plugin":"AccountWebView","method":"present","options":)"
                              R"({"baseURL":"https://h","page":"profile","webviewToken":"t"}})";
  // Replaces the single '%' with the id and presents the sheet.
  auto presentAs = [&](const char* id) {
    std::string line = present;
    line.replace(line.find('%'), 1, id);
    shell.processLine(line);
  };
  // No sheet is presented yet, so this is reported as no session running.
  shell.processLine(R"({"control":"authSession","finish":{}})");
  presentAs("1");
  // A bare text error is refused ("\"error\" needs"), so call 1 stays waiting.
  shell.processLine(R"({"control":"authSession","finish":{"error":"offline"}})");
  // An error object with a domain and code fails call 1 with SESSION_ERROR.
  shell.processLine(
      R"({"control":"authSession","finish":{"error":{"domain":"Net","code":-1009}}})");
  presentAs("2");
  shell.processLine(R"({"control":"authSession","finish":{}})");
  // Makes the next session fail to start, so call 3 is refused at once.
  shell.processLine(R"({"control":"authSession","startFails":true})");
  presentAs("3");
  EXPECT_EQ(
      parseLines(out.str()),
      (std::vector<json>{
          {{"id", "1"},
           {"ok", false},
           {"error", {{"message", "Authentication session failed"}, {"code", "SESSION_ERROR"}}}},
          {{"id", "2"}, {"ok", true}},
          {{"id", "3"},
           {"ok", false},
           {"error", {{"message", "Failed to start authentication session"}}}},
      }));
  EXPECT_NE(err.str().find("no authentication session is running"), std::string::npos);
  EXPECT_NE(err.str().find("\"error\" needs"), std::string::npos);
}

// After a reload, the open sign-in is ended and a later finish cannot answer the new page's call.
TEST(HeadlessShellTest, ReloadEndsTheSignInItsPageLeftOpenAndItsAnswerReachesNoNewPage) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err, std::string(TV_SOURCE_DIR) + "/resources/Info.json");
  // The new page counts its ids from 1 again.
  const char* present = R"({"id":1,"plugin":"AccountWebView","method":"present","options":)"
                        R"({"baseURL":"https://h","page":"login","intent":"signin"}})";
  // The old page's sign-in, which is never answered.
  shell.processLine(present);
  // A new page announcing itself: it is answered with the plug-ins, and it ends the running
  // session.
  shell.processLine(R"({"hello":true})");
  // Reported as no session running; the code "old" goes nowhere.
  shell.processLine(
      R"({"control":"authSession","finish":{"callbackURL":"tessavine://cb?code=old"}})");
  EXPECT_NE(err.str().find("no authentication session is running"), std::string::npos);
  // Same id 1, now belonging to the new page.
  shell.processLine(present);
  shell.processLine(
      R"({"control":"authSession","finish":{"callbackURL":"tessavine://cb?code=new"}})");
  auto lines = parseLines(out.str());
  // The hello answer and the new page's call; the old call with id 1 is gone.
  ASSERT_EQ(lines.size(), 2u) << out.str();
  EXPECT_TRUE(lines[0].contains("plugins"));
  EXPECT_EQ(lines[1],
            (json{{"id", 1}, {"ok", true}, {"data", {{"action", "login"}, {"code", "new"}}}}));
}

// Replays favorites.jsonl and checks the debounced, retried sync and the change events it
// produces.
TEST(HeadlessShellTest, FavoritesTranscriptShowsADebouncedRetriedSyncAndKeptChangeEvents) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/examples/favorites.jsonl");
  ASSERT_TRUE(in);
  shell.run(in);
  // Every control in the transcript is well formed.
  EXPECT_EQ(err.str(), "");
  // Two writes 0.5 s apart: one synchronisation 1.0 s after the second, which fails
  // as scripted and is retried 60 s later.
  EXPECT_EQ(device.sim<platform::SimUbiquitousKeyValueStore>().synchronizeTimes(),
            (std::vector<double>{1.5, 61.5}));
  // The user id the transcript logs in with, expected back in the Identifier event.
  const json kUuid = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  // Events carry no id and sit between the answers in the order they happened.
  EXPECT_EQ(parseLines(out.str()),
            (std::vector<json>{
                {{"id", "3"},
                 {"ok", true},
                 {"data", {{"note", nullptr}, {"stations", {"Brighton", "Lewes"}}}}},
                {{"id", "4"}, {"ok", true}, {"data", {{"listenerId", "1"}}}},
                {{"plugin", "Favorites"}, {"event", "change"}, {"data", {{"stations", {"Hove"}}}}},
                {{"id", "5"}, {"ok", true}},
                {{"id", "6"}, {"ok", false}, {"error", {{"message", "Invalid appUserID."}}}},
                {{"id", "7"}, {"ok", true}, {"data", {{"listenerId", "2"}}}},
                {{"plugin", "Identifier"},
                 {"event", "change"},
                 {"data", {{"appUserID", kUuid}, {"action", "login"}}}},
            }));
}

// Each malformed key-value control is reported once and changes neither the store nor its sync.
TEST(HeadlessShellTest, KeyValueControlsRejectMalformedLinesAndChangeNothing) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  // In order: no reason; keys not a list; a non-text key; values not an object; reason as text; no
  // times; negative times; fractional times.
  for (const char* line : {
           R"({"control":"kvChange","keys":["favorites"]})",
           R"({"control":"kvChange","keys":"favorites","reason":0})",
           R"({"control":"kvChange","keys":["favorites",1],"reason":0})",
           R"({"control":"kvChange","values":[1],"keys":["favorites"],"reason":0})",
           R"({"control":"kvChange","values":{"favorites":{}},"keys":["favorites"],"reason":"0"})",
           R"({"control":"kvFailSync"})",
           R"({"control":"kvFailSync","times":-1})",
           R"({"control":"kvFailSync","times":1.5})",
       })
    shell.processLine(line);
  std::string errors = err.str();
  // One error line per input line: 8.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 8) << errors;
  auto& store = device.sim<platform::SimUbiquitousKeyValueStore>();
  EXPECT_TRUE(store.dictionaryRepresentation().empty());
  // synchronize() succeeds because no kvFailSync was accepted.
  EXPECT_TRUE(store.synchronize());
  EXPECT_EQ(out.str(), "");
}

// Runs storage.jsonl through the executable: a token kept with non-ASCII text, and locale settings
// as the controls change them.
TEST(HeadlessShellTest, StorageTranscriptKeepsTheTokenAndFollowsTheLocaleControls) {
  auto lines = runExample("storage.jsonl");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3]["data"]["token"], "s3ssion-t\xC3\xB8ken");
  // A later read of the token returns null.
  EXPECT_EQ(lines[5]["data"]["token"], nullptr);
  // Builds the locale settings answer from its four flags.
  auto settings = [](bool imperial, bool measurement, bool fahrenheit, bool twelveHour) {
    return json{{"hasHighMediaPerformance", true},
                {"useImperial", imperial},
                {"useImperialMeasurement", measurement},
                {"useFahrenheit", fahrenheit},
                {"use12HourTimeFormat", twelveHour}};
  };
  EXPECT_EQ(lines[6]["data"], settings(true, true, true, true));      // en_US
  EXPECT_EQ(lines[7]["data"], settings(false, false, false, false));  // de_DE
  EXPECT_EQ(lines[8]["data"], settings(false, true, false, false));   // en_GB on 15.5
}

// Three bad locale and system-version controls: reported, with nothing written and the locale
// unchanged.
TEST(HeadlessShellTest, LocaleAndSystemVersionControlsReportBadArguments) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::istringstream in(R"({"control":"locale"})"
                        "\n"
                        R"({"control":"locale","identifier":5})"
                        "\n"
                        R"({"control":"systemVersion","version":16})"
                        "\n");
  // Bad controls do not stop the run.
  EXPECT_EQ(shell.run(in), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("control \"locale\""), std::string::npos);
  EXPECT_NE(err.str().find("control \"systemVersion\""), std::string::npos);
  // Still en_US, so none of the refused controls changed the locale.
  EXPECT_EQ(platform::Locale::current().identifier(), "en_US");
}

// Replays location.jsonl: one permission prompt, many position answers, and heading events.
TEST(HeadlessShellTest, LocationTranscriptAsksOnceAnswersAllAndKeepsHeadingEvents) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/examples/location.jsonl");
  ASSERT_TRUE(in);
  shell.run(in);
  EXPECT_EQ(err.str(), "");
  // Builds the permission state, the same for precise and coarse location.
  auto permission = [](const char* state) {
    return json{{"location", state}, {"coarseLocation", state}};
  };
  // The position the transcript feeds.
  const json brighton = {{"coords", {{"latitude", 50.8225}, {"longitude", -0.1372}}}};
  auto failed = [](const char* id, const char* message) {
    return json{{"id", id}, {"ok", false}, {"error", {{"message", message}}}};
  };
  // Ids 1 to 7 are answered in order; the heading events follow id 9's listener.
  EXPECT_EQ(parseLines(out.str()),
            (std::vector<json>{
                {{"id", "1"}, {"ok", true}, {"data", permission("prompt")}},
                {{"id", "2"}, {"ok", true}, {"data", brighton}},
                {{"id", "3"}, {"ok", true}, {"data", brighton}},
                {{"id", "4"}, {"ok", true}, {"data", permission("granted")}},
                failed("5", "The location is unknown"),
                failed("6", "Timed out waiting for a location"),
                failed("7", "Location services not enabled"),
                {{"id", "9"}, {"ok", true}, {"data", {{"listenerId", "1"}}}},
                {{"plugin", "Heading"}, {"event", "change"}, {"data", {{"heading", 92.5}}}},
                {{"plugin", "Heading"}, {"event", "change"}, {"data", {{"heading", 180}}}},
            }));
}

// Ids that differ only in how they are written are different calls, each answered once
// by its own id, whatever settles them; the same id written again replaces its call.
TEST(HeadlessShellTest, WaitingCallsAreKeptApartByTheirIdsAsWritten) {
  // Seven spellings, of which some read as equal numbers or strings, yet each stays a separate
  // call.
  const std::vector<std::string> ids = {"5", R"("5")", "5.0", R"("\u0035")", "-0", "0", R"("")"};
  // Settles the waiting calls once by a location fix and once by the time limit.
  for (bool located : {true, false}) {
    SCOPED_TRACE(located ? "settled by a location" : "settled by the time limit");
    platform::SimDevice device;
    std::ostringstream out, err;
    HeadlessShell shell(device, out, err);
    // Allowing location first lets each getCurrentPosition wait for a fix without a prompt.
    shell.processLine(R"({"control":"locationAuthorization","status":4})");
    for (const auto& id : ids)
      shell.processLine(R"({"id":)" + id +
                        R"(,"plugin":"Geolocation","method":"getCurrentPosition"})");
    // Same id text as "5" above: it replaces that call, so the count stays at seven.
    shell.processLine(R"({"id":"5","plugin":"Geolocation","method":"getCurrentPosition"})");
    if (located)
      shell.processLine(R"({"control":"location","locations":[{"latitude":1,"longitude":2}]})");
    // 30 s either answers nothing new or, with no fix, times out every waiting call.
    shell.processLine(R"({"control":"advance","seconds":30})");
    EXPECT_EQ(err.str(), "");
    const json settled =
        located ? json{{"ok", true}, {"data", {{"coords", {{"latitude", 1}, {"longitude", 2}}}}}}
                : json{{"ok", false}, {"error", {{"message", "Timed out waiting for a location"}}}};
    std::vector<std::string> answeredIds;
    std::istringstream answers(out.str());
    for (std::string line; std::getline(answers, line);) {
      // The id's raw text ends where ,"ok": begins.
      std::size_t end = line.find(",\"ok\":");
      // rfind at 0 checks that the line starts with {"id":.
      ASSERT_EQ(line.rfind("{\"id\":", 0), 0u) << line;
      ASSERT_NE(end, std::string::npos) << line;
      // 6 is the length of {"id":, so this cuts out the id exactly as it was written.
      answeredIds.push_back(line.substr(6, end - 6));
      auto answer = json::parse(line);
      // Strips the id so every answer can be compared with the same settled body.
      answer.erase("id");
      EXPECT_EQ(answer, settled) << line;
    }
    // Both lists are sorted, since answers may come in any order.
    std::sort(answeredIds.begin(), answeredIds.end());
    auto expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(answeredIds, expected);
  }
}

// Each bad or pointless location control is reported once and leaves services and authorization
// untouched.
TEST(HeadlessShellTest, LocationControlsReportBadArgumentsAndNothingToAnswer) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  const char* lines[] = {
      R"({"control":"locationServices","enabled":"no"})",
      R"({"control":"locationAuthorization","status":"4"})",
      R"({"control":"locationAuthorization","status":4294967296})",
      R"({"control":"locationPrompt"})",
      R"({"control":"locationPrompt","allow":true})",  // no prompt is shown
      R"({"control":"location","locations":{"latitude":1,"longitude":2}})",
      R"({"control":"location","locations":[{"latitude":1}]})",
      R"({"control":"location","locations":[]})",  // nothing pending
      R"({"control":"locationFailure","code":1})",
      R"({"control":"locationFailure","message":"x","code":"1"})",
      R"({"control":"heading","trueHeading":"north"})",
      R"({"control":"heading","trueHeading":90})",  // heading updates are off
  };
  for (const char* line : lines)
    shell.processLine(line);
  std::string errors = err.str();
  // One error line per input line.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), std::size(lines)) << errors;
  auto& services = device.sim<platform::SimLocationServices>();
  EXPECT_TRUE(services.locationServicesEnabled());
  // The status still reads not determined because the out-of-range 4294967296 was refused.
  EXPECT_EQ(services.authorizationStatus(), platform::kAuthorizationStatusNotDetermined);
  EXPECT_EQ(out.str(), "");
}

// Replays interface.jsonl, answering each alert, share sheet and review request through its
// control.
TEST(HeadlessShellTest, InterfaceTranscriptAnswersEveryDialogThroughItsControls) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/examples/interface.jsonl");
  ASSERT_TRUE(in);
  EXPECT_EQ(shell.run(in), 0);
  EXPECT_EQ(err.str(), "");
  auto error = [](const char* id, const char* message) {
    return json{{"id", id}, {"ok", false}, {"error", {{"message", message}}}};
  };
  // Answers come in the order the controls settled them, so 4 follows 5.
  EXPECT_EQ(parseLines(out.str()),
            (std::vector<json>{
                {{"id", "1"}, {"ok", true}, {"data", {{"isSupported", true}}}},
                error("5", "Another view is already presented"),
                {{"id", "4"}, {"ok", true}, {"data", {{"action", "support"}}}},
                error("6", "Cancel"),
                {{"id", "7"}, {"ok", true}},
                error("9", "No items provided"),
                {{"id", "10"}, {"ok", true}, {"data", {{"activityType", "mail"}}}},
                error("11", "Share aborted"),
                error("12", "Error sharing item"),
            }));
  using platform::Feedback;
  // Only a selection tap and one impact were played.
  EXPECT_EQ(device.sim<platform::SimHaptics>().played(),
            (std::vector<Feedback>{{Feedback::Kind::kSelection, 0}, {Feedback::Kind::kImpact, 2}}));
  // The help page, then the system settings link.
  EXPECT_EQ(device.sim<platform::SimURLOpener>().opened(),
            (std::vector<std::string>{"https://example.com/help", "app-settings:"}));
  // The first request found only a scene of another kind active; the second the app's
  // window scene, active again.
  EXPECT_EQ(device.sim<platform::SimStoreReview>().requests(),
            (std::vector{shell.app().scenes()[0]->scene}));
}

// Each interface control used without its dialog, or with bad arguments, is only reported.
TEST(HeadlessShellTest, InterfaceControlsReportMisuseAndChangeNothing) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"control":"alertTap","index":0})", "no alert is on screen"},
      {R"({"control":"alertTap","index":-1})", "alertTap needs \"index\""},
      {R"({"control":"shareFinish","completed":true})", "no share sheet is on screen"},
      {R"({"control":"shareFinish","completed":"yes"})", "shareFinish needs \"completed\""},
      {R"({"control":"shareFinish","completed":false,"error":{}})", "\"error\" must be text"},
  };
  // err is cleared before each line, so each message is checked alone.
  for (const auto& c : cases) {
    err.str("");
    shell.processLine(c.line);
    EXPECT_NE(err.str().find(c.error), std::string::npos) << c.line << " -> " << err.str();
  }
  // An alert with no options: it stays on screen unanswered.
  shell.processLine(R"({"id":"1","plugin":"Alert","method":"present"})");
  err.str("");
  // Index 1 does not exist on that alert.
  shell.processLine(R"({"control":"alertTap","index":1})");
  EXPECT_NE(err.str().find("the alert on screen has no button at index 1"), std::string::npos)
      << err.str();
  // The alert was never answered.
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(device.sim<platform::SimStoreReview>().requests().empty());
}

// Replays app.jsonl: launch, scenes, activation and quick actions, until the time zone change ends
// the process.
TEST(HeadlessShellTest, AppTranscriptRunsTheLifeCycleAndEndsAfterTheTimeZoneChange) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err, std::string(TV_SOURCE_DIR) + "/resources/Info.json");
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/examples/app.jsonl");
  ASSERT_TRUE(in);
  EXPECT_EQ(shell.run(in), 0);
  // The shell's own end reports success.
  EXPECT_EQ(shell.exitStatus(), 0);
  EXPECT_EQ(err.str(), "");
  auto lines = parseLines(out.str());
  // Only two answers: a third call follows the end of the process.
  ASSERT_EQ(lines.size(), 2u) << "the last call comes after the process ended";
  // The device ID is random, so it is read from the first answer.
  const std::string deviceID = lines[0]["data"]["deviceID"];
  EXPECT_EQ(lines[1]["data"], (json{{"deviceID", deviceID}}));
  // The cold start's contact page at the first activation, then the quick action and
  // the menu command; none at the later activation.
  const std::string page = "https://tessavine.example/contact/#via=app/v1.0.0&user=&device=";
  // The contact page: first without a device ID, then twice with one.
  EXPECT_EQ(device.sim<platform::SimURLOpener>().opened(),
            (std::vector<std::string>{page, page + deviceID, page + deviceID}));
  // The forwarder is shared process-wide, so it keeps the URL after the shell is gone.
  EXPECT_EQ(runtime::SceneEventForwarder::shared().openedURLs(),
            std::vector<std::string>{"tessavine://open/favorites"});
  auto& application = device.sim<platform::SimApplication>();
  EXPECT_FALSE(application.applicationSupportsShakeToEdit());
  // Low Power Mode is on at the end, so the idle timer stays enabled.
  EXPECT_FALSE(application.isIdleTimerDisabled()) << "Low Power Mode lets the screen sleep";
  // The app's own string tables are loaded beside its information dictionary.
  EXPECT_EQ(platform::Bundle::main().localizedString("SHORTCUT_CONTACT", "", "InfoPlist"),
            "Contact");
  // Read from the app's default string table.
  EXPECT_EQ(platform::Bundle::main().localizedString("LOCKDOWN_MODE_ALERT_OK"), "OK");
}

// Malformed app controls are refused; only the first bare launch is accepted.
TEST(HeadlessShellTest, AppControlsRejectMalformedLines) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  const char* lines[] = {
      R"({"control":"activate"})",
      R"({"control":"launch","shortcutItem":{"title":"x"}})",
      R"({"control":"connect","urlContexts":"tessavine://x"})",
      R"({"control":"connect","userActivities":[{"webpageURL":"https://x"}]})",
      R"({"control":"connect","kind":"car"})",
      R"({"control":"activate","scene":3})",
      R"({"control":"quickAction"})",
      R"({"control":"openURL","url":1})",
      R"({"control":"lowPowerMode","enabled":"yes"})",
      R"({"control":"menuCommand","action":"paste"})",
      R"({"control":"launch"})",
      R"({"control":"launch"})",
  };
  for (const char* line : lines)
    shell.processLine(line);
  std::string errors = err.str();
  // 10 malformed lines plus one second launch make 11 error lines.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 11) << errors;
  EXPECT_NE(errors.find("already launched"), std::string::npos);
  // No scene was connected, since every connect was refused.
  EXPECT_TRUE(shell.app().scenes().empty());
  EXPECT_FALSE(device.sim<platform::SimApplication>().isLowPowerModeEnabled());
  EXPECT_EQ(out.str(), "");
}

// The executable gives the same two answers for the app transcript.
TEST(HeadlessShellTest, ExecutableRunsTheAppTranscript) {
  auto lines = runExample("app.jsonl");
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace tv::host
