// The push-messaging control lines of the headless shell and their example transcript.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless_shell.h"
#include "platform/push_client/push_client.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "platform/user_notifications/user_notifications.h"
#include "support/wire_lines.h"

namespace tv::host {
namespace {

using nlohmann::json;

// These tests drive a HeadlessShell on a simulated device and check what it writes and what it
// leaves on the device. The first test feeds the examples/push.jsonl transcript through run,
// compares each JSON line written to out with the expected replies and plugin events in order, and
// then reads the simulated notification centre, push client and remote notifications. The second
// test ties the app delegate's registration to the shell's lifetime. The third sends malformed or
// unanswerable control lines one at a time through processLine and expects a report on err and no
// change elsewhere.
TEST(PushControlsTest, TranscriptGrantsRegistersAndDeliversKeptEvents) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/examples/push.jsonl");
  ASSERT_TRUE(in);
  ::testing::internal::CaptureStderr();  // the bridge's log
  // Capture of the process's stderr started on the line above, so everything the bridge logs
  // during run is caught apart from the shell's own err stream.
  shell.run(in);
  std::string log = ::testing::internal::GetCapturedStderr();
  // An empty err means the shell accepted every line of the transcript; the single failure shows
  // up only as a rejected reply and a bridge log line.
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(log,
            "[ FirebaseMessaging ]  Error Domain=PushClientErrorDomain Code=2 \"The network "
            "connection was lost\"\n");
  // The same notification object appears in the received event and in both action events, so it is
  // built once here.
  const json notification = {{"body", "The 08:12 runs 5 minutes late"},
                             {"data", {{"line", "S1"}}},
                             {"id", "delay-1"},
                             {"subtitle", ""},
                             {"title", "Delayed"}};
  // Wraps an event's data in the envelope every FirebaseMessaging event line carries.
  auto event = [](const char* name, json data) {
    return json{{"plugin", "FirebaseMessaging"}, {"event", name}, {"data", std::move(data)}};
  };
  // The vector comparison is exact and ordered, so each event must come out after the reply that
  // registered its listener and before the next request's reply.
  EXPECT_EQ(
      tv::testing::parseLines(out.str()),
      (std::vector<json>{
          {{"id", "1"}, {"ok", true}, {"data", {{"permission", "prompt"}}}},
          {{"id", "2"}, {"ok", true}, {"data", {{"permission", "granted"}}}},
          {{"id", "3"}, {"ok", true}, {"data", {{"permission", "granted"}}}},
          {{"id", "4"}, {"ok", true}},
          {{"id", "5"}, {"ok", true}, {"data", {{"listenerId", "1"}}}},
          event("fidReceived", {{"fid", "fid-3f2504e0"}}),
          {{"id", "6"}, {"ok", true}, {"data", {{"listenerId", "2"}}}},
          event("notificationReceived", {{"notification", notification}}),
          {{"id", "7"}, {"ok", true}, {"data", {{"listenerId", "3"}}}},
          event("notificationActionPerformed",
                {{"notification", notification}, {"actionId", "snooze"}}),
          event("notificationActionPerformed",
                {{"notification", notification}, {"actionId", "reply"}, {"inputValue", "Thanks"}}),
          event("notificationReceived",
                {{"notification",
                  {{"data", {{"aps", {{"content-available", 1}}}, {"line", "S2"}}}}}}),
          {{"id", "8"}, {"ok", false}, {"error", {{"message", "The network connection was lost"}}}},
      }));
  // Only the foreground notification was presented; the background one is expected to leave
  // nothing in the centre.
  auto presented = device.sim<platform::SimUserNotificationCenter>().presented();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].options, 27u);
  // The system's answers went through the application delegate: the device token to the
  // push client, and the background notification's fetch completion called once.
  EXPECT_EQ(device.sim<platform::SimPushClient>().deviceToken(),
            (platform::Data{0xc0, 0xff, 0xee, 0x00, 0x42}));
  // One inner list per background notification delivered; its single entry shows that
  // notification's fetch completion was called exactly once, with kNewData.
  EXPECT_EQ(device.sim<platform::SimRemoteNotifications>().fetchResults(),
            (std::vector<std::vector<platform::BackgroundFetchResult>>{
                {platform::BackgroundFetchResult::kNewData}}));
}

TEST(PushControlsTest, TheAppDelegateTakesRemoteNotificationsWhileTheShellLives) {
  platform::SimDevice device;
  std::ostringstream out, err;
  auto& remote = device.sim<platform::SimRemoteNotifications>();
  {
    HeadlessShell shell(device, out, err);
    // Constructing the shell installs its app delegate on the simulated remote notifications.
    EXPECT_EQ(remote.delegate(), &shell.appDelegate());
  }
  // Destroying the shell clears the delegate again, so nothing points at the dead shell.
  EXPECT_EQ(remote.delegate(), nullptr);
  // With no delegate installed, a device token delivery has nowhere to go and reports false.
  EXPECT_FALSE(remote.deliverDeviceToken({0x01}));
}

TEST(PushControlsTest, MalformedOrUnanswerableLinesAreReportedAndChangeNothing) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"control":"notificationSettings","authorizationStatus":"2"})", "an integer"},
      {R"({"control":"notificationAuthorization","granted":true})", "no authorisation request"},
      {R"({"control":"notificationAuthorization","granted":1})", "true or false"},
      {R"({"control":"notificationAuthorization","error":{"code":1}})", "\"error\" needs"},
      {R"({"control":"notificationAuthorization"})", "\"granted\" or \"error\""},
      {R"({"control":"notification","title":"no identifier"})", "notification needs"},
      {R"({"control":"notification","identifier":"n","actions":[{"title":"x"}]})",
       "notification needs"},
      {R"({"control":"notificationResponse","identifier":"n9","action":"open"})",
       "no notification \"n9\""},
      {R"({"control":"notificationResponse","identifier":"n9","action":"open","userText":1})",
       "notificationResponse needs"},
      {R"({"control":"pushRegistration"})", "no push registration"},
      {R"({"control":"pushIdentifier"})", "text or null"},
      {R"({"control":"remoteNotifications","deviceToken":"abc"})", "hexadecimal text"},
      {R"({"control":"remoteNotifications","deviceToken":"ab","error":{}})", "or an \"error\""},
      {R"({"control":"remoteNotification","payload":[]})", "an object"},
  };
  for (const auto& [line, message] : cases) {
    // Cleared before each case so the search below can only match this line's own report.
    err.str("");
    shell.processLine(line);
    // Only a distinctive part of each message is checked, not its full text.
    EXPECT_NE(err.str().find(message), std::string::npos) << line << " gave " << err.str();
  }
  // No case produced a reply or an event line.
  EXPECT_EQ(out.str(), "");
  auto& centre = device.sim<platform::SimUserNotificationCenter>();
  // The authorisation status is still not determined, so none of the rejected authorisation or
  // settings lines took effect.
  EXPECT_EQ(centre.authorizationStatus(), platform::kNotificationAuthorizationStatusNotDetermined);
  EXPECT_TRUE(centre.presented().empty());
}

}  // namespace
}  // namespace tv::host
