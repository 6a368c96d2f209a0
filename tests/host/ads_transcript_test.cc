/*
 * Drives the headless shell with JSON lines and checks the AdMob plug-in's transcript and the
 * simulated platform afterwards. The first test feeds examples/ads.jsonl, compares every stdout
 * line in order with the expected answers and events, then inspects the advertising kit's recorded
 * loads. The second test sends malformed control lines one at a time. Each must be refused on
 * stderr with a matching message, write nothing to stdout, and leave consent and the screen bounds
 * unchanged.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless_shell.h"
#include "platform/ads/advertising_kit.h"
#include "platform/consent/consent_information.h"
#include "platform/ui/layout.h"

namespace tv::host {
namespace {

using nlohmann::json;

// Each stdout line must be one JSON document; a blank or malformed line makes json::parse throw
// and fails the test.
std::vector<json> lines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(json::parse(line));
  return out;
}

// This is the shape of a plug-in event. Answers to calls use "id" and "ok" instead, as built by
// answer below.
json event(const char* name, json data) {
  return {{"plugin", "AdMob"}, {"event", name}, {"data", std::move(data)}};
}

TEST(AdsTranscriptTest, BannerLoadsIsHiddenFollowsTheScreenAndFails) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/examples/ads.jsonl");
  ASSERT_TRUE(in);
  shell.run(in);
  // Any stderr output, such as a refused line in the example file, fails the run.
  EXPECT_EQ(err.str(), "");
  auto answer = [](const char* id, json data = nullptr) {
    json a = {{"id", id}, {"ok", true}};
    if (!data.is_null())
      a["data"] = std::move(data);
    return a;
  };
  EXPECT_EQ(lines(out.str()),
            (std::vector<json>{
                answer("1", {{"listenerId", "1"}}),
                answer("2", {{"listenerId", "2"}}),
                answer("3", {{"listenerId", "3"}}),
                answer("4", {{"canRequestAds", true}}),
                answer("5"),
                event("sizeChanged", {{"width", 468}, {"height", 60}}),
                event("loaded", json::object()),
                event("sizeChanged", {{"width", 468}, {"height", 60}}),
                event("sizeChanged", {{"width", 0}, {"height", 0}}),
                answer("6"),
                event("sizeChanged", {{"width", 468}, {"height", 60}}),
                answer("7"),
                answer("8"),
                event("sizeChanged", {{"width", 0}, {"height", 0}}),
                event("failedToLoad", {{"code", 0}, {"message", "No ad to show."}}),
            }));
  auto& kit = device.sim<platform::SimAdvertisingKit>();
  // Two loads were recorded: the first is checked for its ad unit ID, the second for the frame its
  // banner view was given.
  ASSERT_EQ(kit.loads().size(), 2u);
  EXPECT_EQ(kit.loads()[0].adUnitID, "ca-app-pub-3940256099942544/2934735716");
  EXPECT_EQ(kit.loads()[1].bannerView.lock()->frame, (platform::Rect{278, 1286, 468, 60}));
}

TEST(AdsTranscriptTest, ControlsRefuseMalformedLinesAndChangeNothing) {
  platform::SimDevice device;
  std::ostringstream out, err;
  HeadlessShell shell(device, out, err);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"control":"consent"})", "needs \"canRequestAds\" or \"finish\""},
      {R"({"control":"consent","canRequestAds":"yes"})", "must be true or false"},
      {R"({"control":"consent","finish":{"error":1}})", "\"finish\" must be an object"},
      {R"({"control":"consent","canRequestAds":true,"finish":{}})", "no consent update"},
      {R"({"control":"adLoad"})", "\"received\" or \"failed\""},
      {R"({"control":"adLoad","result":"failed"})", "needs \"message\""},
      {R"({"control":"adLoad","result":"received"})", "no ad load is waiting"},
      {R"({"control":"screen","width":0,"height":844})", "numbers above 0"},
      {R"({"control":"screen","width":390,"height":844,"insets":{"bottom":-1}})", "not below 0"},
      {R"({"control":"screen","width":390,"height":844,"insets":{"bottom":900}})", "larger"},
  };
  for (const auto& [line, message] : cases) {
    // Cleared before each line, so the expected message must come from that line's own refusal.
    err.str("");
    shell.processLine(line);
    EXPECT_NE(err.str().find(message), std::string::npos) << line << " → " << err.str();
  }
  // No refused consent line was applied, not even the one carrying canRequestAds true.
  EXPECT_FALSE(device.sim<platform::SimConsentInformation>().canRequestAds());
  // The bounds are still 390 by 844, so none of the refused screen lines was applied.
  EXPECT_EQ(device.get<platform::MainScreen>().bounds(), (platform::Rect{0, 0, 390, 844}));
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tv::host
