#include "host/headless_shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locale.h"

namespace tv::host {
namespace {

using nlohmann::json;

std::vector<json> parseLines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto j = json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not a wire message on stdout: " << line;
    out.push_back(j);
  }
  return out;
}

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
  EXPECT_EQ(shell.run(in), 0);
  std::string bridgeErr = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(parseLines(out.str()),
            (std::vector<json>{{{"id", "1"}, {"ok", true}},
                               {{"id", "2"}, {"ok", true}, {"data", {{"a", "1"}}}}}));
  EXPECT_DOUBLE_EQ(device.now(), 2.5);
  EXPECT_NE(bridgeErr.find("dropped message"), std::string::npos);
  EXPECT_NE(err.str().find("control \"advance\""), std::string::npos);
  EXPECT_NE(err.str().find("unknown control \"fly\""), std::string::npos);
}

// The answers of the shell executable to one of the example transcripts.
std::vector<json> runExample(const std::string& name) {
  std::string command = std::string(TV_SHELL_BINARY) + " --headless < " + TV_SOURCE_DIR +
                        "/examples/" + name + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_TRUE(pipe);
  if (!pipe)
    return {};
  std::string output;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  auto lines = parseLines(output);
  for (const auto& line : lines)
    EXPECT_TRUE(line.contains("id")) << line;
  return lines;
}

TEST(HeadlessShellTest, ExecutableRunsTheExampleTranscript) {
  auto lines = runExample("settings.jsonl");
  ASSERT_FALSE(lines.empty());
  // The transcript ends by listing what it stored.
  EXPECT_EQ(lines.back()["data"], (json{{"locale", "en-GB"}, {"theme", "dark"}}));
}

TEST(HeadlessShellTest, StorageTranscriptKeepsTheTokenAndFollowsTheLocaleControls) {
  auto lines = runExample("storage.jsonl");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3]["data"]["token"], "s3ssion-t\xC3\xB8ken");
  EXPECT_EQ(lines[5]["data"]["token"], nullptr);
  auto settings = [](bool imperial, bool measurement, bool fahrenheit, bool twelveHour) {
    return json{{"hasHighMediaPerformance", true},
                {"useImperial", imperial},
                {"useImperialMeasurement", measurement},
                {"useFahrenheit", fahrenheit},
                {"use12HourTimeFormat", twelveHour}};
  };
  EXPECT_EQ(lines[6]["data"], settings(true, true, true, true));        // en_US
  EXPECT_EQ(lines[7]["data"], settings(false, false, false, false));    // de_DE
  EXPECT_EQ(lines[8]["data"], settings(false, true, false, false));     // en_GB on 15.5
}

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
  EXPECT_EQ(shell.run(in), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("control \"locale\""), std::string::npos);
  EXPECT_NE(err.str().find("control \"systemVersion\""), std::string::npos);
  EXPECT_EQ(platform::Locale::current().identifier(), "en_US");
}

}  // namespace
}  // namespace tv::host
