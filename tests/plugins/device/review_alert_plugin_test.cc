/*
 * Tests ReviewAlertPlugin against an ApplicationMain life-cycle driver, whose connected scenes and
 * activation states are what the plugin searches when request is called. A found scene is passed
 * to the simulated store-review service, request calls are never answered, and the scene is chosen
 * when the queued task runs on the main queue, not when the call arrives.
 */
#include "plugins/device/review_alert_plugin.h"

#include <gtest/gtest.h>

#include "platform/application/application_main.h"
#include "platform/review/store_review.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using platform::ApplicationMain;
using platform::SceneActivationState;

constexpr auto kActive = SceneActivationState::kForegroundActive;
constexpr auto kInactive = SceneActivationState::kForegroundInactive;
constexpr auto kBackground = SceneActivationState::kBackground;

// The scenes are the application's own, connected and moved by its life-cycle driver.
TEST(ReviewAlertTest, AsksInTheFirstActiveSceneOnlyWhenItIsAWindowScene) {
  struct SceneSetup {
    SceneActivationState state;
    bool window;
  };
  // reviewedScene is the index into driver.scenes() of the scene expected to be asked, or none
  // when nothing should be asked.
  struct Case {
    const char* what;
    std::vector<SceneSetup> scenes;
    std::optional<std::size_t> reviewedScene;
  } cases[] = {
      {"no scene", {}, std::nullopt},
      {"only background and inactive", {{kBackground, true}, {kInactive, true}}, std::nullopt},
      {"the active window scene after others", {{kInactive, true}, {kActive, true}}, 1},
      {"the first of two active window scenes", {{kActive, true}, {kActive, true}}, 0},
      {"an active non-window scene ends the search",
       {{kActive, false}, {kActive, true}},
       std::nullopt},
  };
  // The search goes in connection order and stops at the first active scene; when that scene is
  // not a window scene, nothing is asked, even if an active window scene follows.
  for (const auto& c : cases) {
    testing::FakeWebApp app;
    platform::ApplicationDelegate appDelegate;
    ApplicationMain driver(appDelegate);
    driver.launch();
    app.add(std::make_shared<ReviewAlertPlugin>());
    // Each scene is connected with the application role and then moved to its state.
    for (const auto& setup : c.scenes)
      driver.setActivationState(
          driver.connectScene({}, platform::kWindowSceneSessionRoleApplication,
                              setup.window ? ApplicationMain::SceneKind::kWindow
                                           : ApplicationMain::SceneKind::kOther),
          setup.state);
    // The options are ignored; the call stays unanswered whether a scene was found or not.
    auto id = app.call("ReviewAlert", "request", {{"anything", 1}});
    EXPECT_EQ(app.answerCount(id), 0u) << c.what;
    const auto& requests = app.device().sim<platform::SimStoreReview>().requests();
    if (c.reviewedScene) {
      EXPECT_EQ(requests, (std::vector{driver.scenes()[*c.reviewedScene]->scene})) << c.what;
    } else {
      EXPECT_TRUE(requests.empty()) << c.what;
    }
  }
}

TEST(ReviewAlertTest, TheSceneIsLookedAtOnTheMainQueueNotWhenTheCallArrives) {
  testing::FakeWebApp app;
  platform::ApplicationDelegate appDelegate;
  ApplicationMain driver(appDelegate);
  auto plugin = app.add(std::make_shared<ReviewAlertPlugin>());
  auto& scene = driver.connectScene();
  driver.setActivationState(scene, kBackground);
  // The scene is in the background when the call is made but active by the time the queue runs,
  // and it is still asked.
  plugin->request(nullptr);
  driver.setActivationState(scene, kActive);
  app.run();
  EXPECT_EQ(app.device().sim<platform::SimStoreReview>().requests(),
            (std::vector{driver.scenes()[0]->scene}));
}

// Neither a disconnected scene nor the scenes of a destroyed driver are found.
TEST(ReviewAlertTest, ADisconnectedSceneIsNoLongerAsked) {
  testing::FakeWebApp app;
  platform::ApplicationDelegate appDelegate;
  auto driver = std::make_unique<ApplicationMain>(appDelegate);
  auto& scene = driver->connectScene();
  driver->setActivationState(scene, kActive);
  driver->disconnectScene(scene);
  app.add(std::make_shared<ReviewAlertPlugin>());
  // The only active scene was disconnected before this call, so nothing is asked.
  app.call("ReviewAlert", "request");
  driver->setActivationState(driver->connectScene(), kActive);
  driver.reset();  // a driver that ends leaves the application without scenes
  app.call("ReviewAlert", "request");
  EXPECT_TRUE(app.device().sim<platform::SimStoreReview>().requests().empty());
}

}  // namespace
}  // namespace tv::plugins
