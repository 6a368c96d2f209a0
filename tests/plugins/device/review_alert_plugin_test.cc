#include "plugins/device/review_alert_plugin.h"

#include <gtest/gtest.h>

#include "platform/review/store_review.h"
#include "platform/ui/connected_scenes.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using platform::SceneActivationState;

class OtherScene final : public platform::Scene {
 public:
  bool isWindowScene() const override { return false; }
};

constexpr auto kActive = SceneActivationState::kForegroundActive;
constexpr auto kInactive = SceneActivationState::kForegroundInactive;
constexpr auto kBackground = SceneActivationState::kBackground;

TEST(ReviewAlertTest, AsksInTheFirstActiveSceneOnlyWhenItIsAWindowScene) {
  struct SceneSetup {
    SceneActivationState state;
    bool window;
  };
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
  for (const auto& c : cases) {
    testing::FakeWebApp app;
    app.add(std::make_shared<ReviewAlertPlugin>());
    std::vector<std::shared_ptr<platform::Scene>> scenes;
    for (const auto& setup : c.scenes) {
      scenes.push_back(setup.window ? std::make_shared<platform::Scene>()
                                    : std::make_shared<OtherScene>());
      scenes.back()->activationState = setup.state;
      platform::ConnectedScenes::current().connect(scenes.back());
    }
    auto id = app.call("ReviewAlert", "request", {{"anything", 1}});
    EXPECT_EQ(app.answerCount(id), 0u) << c.what;
    const auto& requests = app.device().sim<platform::SimStoreReview>().requests();
    if (c.reviewedScene) {
      EXPECT_EQ(requests, (std::vector{scenes[*c.reviewedScene]})) << c.what;
    } else {
      EXPECT_TRUE(requests.empty()) << c.what;
    }
  }
}

TEST(ReviewAlertTest, TheSceneIsLookedAtOnTheMainQueueNotWhenTheCallArrives) {
  testing::FakeWebApp app;
  auto plugin = app.add(std::make_shared<ReviewAlertPlugin>());
  auto scene = std::make_shared<platform::Scene>();
  scene->activationState = kBackground;
  platform::ConnectedScenes::current().connect(scene);
  plugin->request(nullptr);
  scene->activationState = kActive;
  app.run();
  EXPECT_EQ(app.device().sim<platform::SimStoreReview>().requests(), (std::vector{scene}));
}

}  // namespace
}  // namespace tv::plugins
