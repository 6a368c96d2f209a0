// "AdMob" on the Linux device, without a window: calls arrive on the call-queue thread,
// the banner's work runs on the GLib main loop, and the Linux kits answer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux_device/linux_device.h"
#include "plugins/ads/admob_plugin.h"
#include "runtime/bridge.h"
#include "support/main_loop.h"

namespace tv::plugins {
namespace {

using nlohmann::json;

// The test registers the three banner listeners, initializes, shows the banner, and then spins the
// GLib main loop until "failedToLoad" arrives. After that it checks everything the Linux kits
// produced along the way.
TEST(AdMobLinuxTest, ConsentSaysNoAndEveryLoadFailsForWantOfAnAdNetwork) {
  platform::LinuxDevice device;
  auto controller = std::make_shared<platform::ViewController>();
  controller->view()->frame = {0, 0, 360, 640};
  std::vector<json> received;  // main thread only
  auto bridge = runtime::Bridge::Create(
      {controller, {}, [&](std::string_view line) { received.push_back(json::parse(line)); }});
  auto plugin = std::make_shared<AdMobPlugin>();
  bridge->registerPlugin(plugin);
  // Banner events are not kept for a later listener, so the listeners are added before initialize
  // and showBanner.
  for (const char* event : {"sizeChanged", "loaded", "failedToLoad"})
    bridge->receive(json{{"id", event},
                         {"plugin", "AdMob"},
                         {"method", "addListener"},
                         {"options", {{"eventName", event}}}}
                        .dump());
  bridge->receive(R"({"id":"init","plugin":"AdMob","method":"initialize"})");
  bridge->receive(R"({"id":"show","plugin":"AdMob","method":"showBanner"})");
  // value(key, "") yields "" when the key is missing, so a message without that key never matches.
  auto has = [&](const char* key, const char* value) {
    for (const auto& m : received)
      if (m.value(key, "") == value)
        return true;
    return false;
  };
  // If the loop stops before "failedToLoad" appears, the test ends here and the checks below are
  // not run.
  ASSERT_TRUE(tv::testing::spinMainLoopUntil([&] { return has("event", "failedToLoad"); }));

  EXPECT_TRUE(has("id", "show"));
  json consent;
  for (const auto& m : received)
    if (m.value("id", "") == "init")
      consent = m["data"];
  // On this device initialize resolves with canRequestAds false.
  EXPECT_EQ(consent, (json{{"canRequestAds", false}}));
  std::vector<json> events;
  for (const auto& m : received)
    if (m.contains("event"))
      events.push_back(json::array({m["event"], m["data"]}));
  // Only two events arrive: zero size when the load fails, then the failure with code 0. No
  // "loaded" follows, and no later size report.
  EXPECT_EQ(events, (std::vector<json>{
                        json::array({"sizeChanged", {{"width", 0}, {"height", 0}}}),
                        json::array({"failedToLoad",
                                     {{"code", 0}, {"message", "No ad network on this platform"}}}),
                    }));
  // The banner is made even though the load fails. It stays hidden, has no native widget, and uses
  // the production unit because showBanner passed no isTesting.
  auto banner = plugin->bannerExecutor().bannerView();
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->hidden);
  EXPECT_EQ(banner->nativeWidget(), nullptr) << "no display is open";
  EXPECT_EQ(banner->adUnitID, BannerExecutor::productionBannerAdUnitID);
}

}  // namespace
}  // namespace tv::plugins
