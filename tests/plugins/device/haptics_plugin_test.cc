/*
 * Checks that HapticsPlugin maps each method to one platform feedback, plays it later on the main
 * queue and never answers the call. Whether the hardware supports haptics is read once, when the
 * plugin is made, so makePlugin sets the simulated flag before adding the plugin. Without support
 * nothing is queued and checkSupport resolves false.
 */
#include "plugins/device/haptics_plugin.h"

#include <gtest/gtest.h>

#include "platform/haptics/haptics.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Feedback;

constexpr auto kSelection = Feedback::Kind::kSelection;
constexpr auto kImpact = Feedback::Kind::kImpact;
constexpr auto kNotification = Feedback::Kind::kNotification;

class HapticsTest : public ::testing::Test {
 protected:
  std::shared_ptr<HapticsPlugin> makePlugin(bool hardwareHasHaptics) {
    haptics.setSupportsHaptics(hardwareHasHaptics);
    return app.add(std::make_shared<HapticsPlugin>());
  }

  testing::FakeWebApp app;
  platform::SimHaptics& haptics = app.device().sim<platform::SimHaptics>();
};

// The options sent are ignored, no call gets an answer, and the feedbacks are played in the order
// the calls were made; a call without options plays the same as one with them.
TEST_F(HapticsTest, EachMethodPlaysItsOwnFeedbackOnceInCallOrderWithoutAnswer) {
  makePlugin(true);
  // The light impact (0) and the heavy one (2), not the soft (3) or rigid (4) styles;
  // the notification types error (2) and success (0).
  struct Case {
    const char* method;
    Feedback played;
  } cases[] = {
      {"tick", {kSelection, 0}},     {"soft", {kImpact, 0}},          {"hard", {kImpact, 2}},
      {"error", {kNotification, 2}}, {"success", {kNotification, 0}},
  };
  std::vector<Feedback> expected;
  for (const auto& c : cases) {
    auto id = app.call("Haptics", c.method, {{"ignored", 1}});
    expected.push_back(c.played);
    EXPECT_EQ(app.answerCount(id), 0u) << c.method;
  }
  app.call("Haptics", "tick");
  expected.push_back({kSelection, 0});
  EXPECT_EQ(haptics.played(), expected);
}

TEST_F(HapticsTest, FeedbackPlaysOnTheMainQueueAfterTheMethodReturns) {
  auto plugin = makePlugin(true);
  // Called directly with a null call: the feedback is queued as one task instead of being played
  // before hard returns.
  plugin->hard(nullptr);
  EXPECT_TRUE(haptics.played().empty());
  EXPECT_EQ(app.device().pendingTaskCount(), 1u);
  app.run();
  EXPECT_EQ(haptics.played(), (std::vector<Feedback>{{kImpact, 2}}));
}

TEST_F(HapticsTest, WithoutHapticsCheckSupportSaysSoAndNothingIsDispatched) {
  auto plugin = makePlugin(false);
  // checkSupport still resolves, with isSupported false.
  EXPECT_EQ(app.resolved(app.call("Haptics", "checkSupport")), (json{{"isSupported", false}}));
  for (const char* method : {"tick", "soft", "hard", "error", "success"}) {
    // Sent as raw bridge messages; with no haptics, none of them queues a task.
    app.bridge().handleMessage(
        json{{"id", method}, {"plugin", "Haptics"}, {"method", method}}.dump());
    EXPECT_EQ(app.device().pendingTaskCount(), 0u) << method;
  }
  app.run();
  EXPECT_TRUE(haptics.played().empty());
}

TEST_F(HapticsTest, TheHardwareIsAskedOnceWhenThePluginIsMade) {
  makePlugin(true);
  // Changed after construction, so it has no effect: checkSupport still says true and feedback
  // still plays.
  haptics.setSupportsHaptics(false);
  EXPECT_EQ(app.resolved(app.call("Haptics", "checkSupport", {{"x", true}})),
            (json{{"isSupported", true}}));
  app.call("Haptics", "success");
  EXPECT_EQ(haptics.played(), (std::vector<Feedback>{{kNotification, 0}}));
}

}  // namespace
}  // namespace tv::plugins
