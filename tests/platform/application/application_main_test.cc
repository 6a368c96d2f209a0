/*
 * Tests drive ApplicationMain through launch, scene connection, activation-state changes and
 * disconnection, and check the order of the callbacks that delegates and view controllers receive.
 * The recording delegates and the recording root controller append each callback name to one
 * shared log. The fixture also logs two application notifications into that same log, so one
 * vector shows how they interleave. take() empties the log between steps so each step is checked
 * on its own. The fixture's SimDevice member is built before the delegate and ApplicationMain; the
 * file ends with idle-timer inhibition, single launch, low-power posting and MenuBuilder.
 */
#include "platform/application/application_main.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/application/application.h"
#include "platform/core/application_notifications.h"
#include "platform/core/notification_center.h"
#include "platform/core/sim_device.h"

namespace tv::platform {
namespace {

using State = SceneActivationState;

// Records every callback of its scene and, with a window, the view life cycle.
class RecordingController final : public ViewController {
 public:
  // Holds the fixture's log by reference, so the log must outlive the controller.
  explicit RecordingController(std::vector<std::string>& log) : log_(log) {}
  void viewDidAppear(bool) override { log_.push_back("viewDidAppear"); }
  void viewWillDisappear(bool) override { log_.push_back("viewWillDisappear"); }

 protected:
  void viewDidLoad() override { log_.push_back("viewDidLoad"); }

 private:
  std::vector<std::string>& log_;
};

class RecordingSceneDelegate final : public WindowSceneDelegate {
 public:
  explicit RecordingSceneDelegate(std::vector<std::string>& log) : log_(log) {}
  std::shared_ptr<Window> window() const override { return window_; }
  // Builds the scene's window here with a recording root controller and makes it key and visible;
  // this is why "viewDidLoad" is logged right after "willConnect".
  void sceneWillConnect(Scene& scene, const SceneSession&, const SceneConnectionOptions&) override {
    log_.push_back("willConnect");
    window_ = std::make_shared<Window>(&scene);
    window_->rootViewController = std::make_shared<RecordingController>(log_);
    window_->makeKeyAndVisible();
  }
  void sceneDidDisconnect(Scene&) override { log_.push_back("didDisconnect"); }
  void sceneWillEnterForeground(Scene&) override { log_.push_back("willEnterForeground"); }
  void sceneDidBecomeActive(Scene&) override { log_.push_back("didBecomeActive"); }
  void sceneWillResignActive(Scene&) override { log_.push_back("willResignActive"); }
  void sceneDidEnterBackground(Scene&) override { log_.push_back("didEnterBackground"); }

 private:
  std::vector<std::string>& log_;
  std::shared_ptr<Window> window_;
};

class RecordingAppDelegate final : public ApplicationDelegate {
 public:
  explicit RecordingAppDelegate(std::vector<std::string>& log) : log_(log) {}
  SceneConfiguration configurationForConnectingSceneSession(
      const SceneSession& session,
      const SceneConnectionOptions&) override {
    // Each connecting session gets a new RecordingSceneDelegate from this factory, and the
    // configuration keeps the session's role.
    return {"Default Configuration", session.role, "RecordingSceneDelegate",
            [this] { return std::make_shared<RecordingSceneDelegate>(log_); }};
  }

 private:
  std::vector<std::string>& log_;
};

class ApplicationMainTest : public ::testing::Test {
 protected:
  ApplicationMainTest() {
    // Only these two notifications enter the log; both are registered under `this`, so the single
    // removeObserver in the destructor drops both.
    for (const char* name :
         {kApplicationWillEnterForegroundNotification, kApplicationDidEnterBackgroundNotification})
      NotificationCenter::defaultCenter().addObserver(
          this, name, [this](const Notification& n) { log.push_back(n.name); });
  }
  ~ApplicationMainTest() override { NotificationCenter::defaultCenter().removeObserver(this); }

  // Returns the log so far and leaves it empty, so each expectation sees only what its own step
  // caused.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  SimDevice device;
  std::vector<std::string> log;
  // Declared after `log` so the log exists before the delegate or ApplicationMain can record into
  // it; `app` comes last because it takes the delegate.
  RecordingAppDelegate delegate{log};
  ApplicationMain app{delegate};
};

TEST_F(ApplicationMainTest, TransitionsRunInThePlatformsOrder) {
  app.launch();
  auto& scene = app.connectScene();
  EXPECT_EQ(take(), (std::vector<std::string>{"willConnect", "viewDidLoad"}));
  struct Step {
    State to;
    std::vector<std::string> callbacks;
  } steps[] = {
      {State::kForegroundActive, {"willEnterForeground", "viewDidAppear", "didBecomeActive"}},
      {State::kBackground,
       {"willResignActive", "didEnterBackground", kApplicationDidEnterBackgroundNotification}},
      {State::kForegroundInactive,
       {"willEnterForeground", kApplicationWillEnterForegroundNotification}},
      {State::kForegroundActive, {"didBecomeActive"}},
      {State::kForegroundActive, {}},
  };
  // The last step repeats kForegroundActive and expects nothing, so setting the current state
  // again is a no-op; viewDidAppear comes only on the first move to the foreground.
  for (const auto& step : steps) {
    app.setActivationState(scene, step.to);
    EXPECT_EQ(scene.activationState, step.to);
    EXPECT_EQ(take(), step.callbacks);
  }
  // The root view disappears before the delegate hears didDisconnect, and the scene leaves
  // app.scenes().
  app.disconnectScene(scene);
  EXPECT_EQ(take(), (std::vector<std::string>{"viewWillDisappear", "didDisconnect"}));
  EXPECT_TRUE(app.scenes().empty());
}

TEST_F(ApplicationMainTest, TheAppLeavesTheBackgroundWithItsFirstSceneAndEntersItWithItsLast) {
  app.launch();
  auto& first = app.connectScene();
  auto& second = app.connectScene({}, kWindowSceneSessionRoleExternalDisplay);
  app.setActivationState(first, State::kForegroundActive);
  app.setActivationState(second, State::kForegroundActive);
  // Drops the log of connecting and activating both scenes, so only the transitions below are
  // compared.
  take();
  app.setActivationState(first, State::kBackground);
  // With the second scene still in the foreground, the first one leaving posts no application
  // notification.
  EXPECT_EQ(take(), (std::vector<std::string>{"willResignActive", "didEnterBackground"}));
  app.setActivationState(second, State::kBackground);
  // Only when the last foreground scene leaves does the app post its did-enter-background
  // notification, last in the log.
  EXPECT_EQ(take().back(), kApplicationDidEnterBackgroundNotification);
  app.setActivationState(first, State::kForegroundActive);
  // The first scene to return brings the app back: the notification follows that scene's
  // willEnterForeground at index 0.
  EXPECT_EQ(take()[1], kApplicationWillEnterForegroundNotification);
  app.setActivationState(second, State::kForegroundActive);
  // The view appeared at the scene's first foreground only.
  EXPECT_EQ(take(), (std::vector<std::string>{"willEnterForeground", "didBecomeActive"}));
  EXPECT_EQ(app.find(second)->session.role, kWindowSceneSessionRoleExternalDisplay);
}

// A desktop keeps an idle inhibition until it is withdrawn, so the window system is
// told to keep the screen awake only while the idle timer is off and a scene is on
// screen; the idle timer itself keeps the value it was given.
TEST_F(ApplicationMainTest, IdlenessIsInhibitedOnlyWhileTheTimerIsOffAndASceneIsOnScreen) {
  // Application::shared() outlives the fixture, so the hook is set back to nullptr at the end of
  // the test.
  auto& application = Application::shared();
  std::vector<bool> told;
  application.setIdleTimerHook([&](bool inhibit) { told.push_back(inhibit); });
  app.launch();
  auto& first = app.connectScene();
  auto& second = app.connectScene();
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<bool> told;
  } steps[] = {
      {"timer off, no scene on screen", [&] { application.setIdleTimerDisabled(true); }, {}},
      {"first on screen", [&] { app.setActivationState(first, State::kForegroundActive); }, {true}},
      {"first inactive", [&] { app.setActivationState(first, State::kForegroundInactive); }, {}},
      {"second on screen too",
       [&] { app.setActivationState(second, State::kForegroundActive); },
       {}},
      {"first minimised", [&] { app.setActivationState(first, State::kBackground); }, {}},
      {"second minimised", [&] { app.setActivationState(second, State::kBackground); }, {false}},
      {"timer set again off screen", [&] { application.setIdleTimerDisabled(true); }, {}},
      {"first restored",
       [&] { app.setActivationState(first, State::kForegroundInactive); },
       {true}},
      {"timer on", [&] { application.setIdleTimerDisabled(false); }, {false}},
      {"timer off", [&] { application.setIdleTimerDisabled(true); }, {true}},
      {"first closed", [&] { app.disconnectScene(first); }, {false}},
      {"second restored",
       [&] { app.setActivationState(second, State::kForegroundActive); },
       {true}},
  };
  EXPECT_EQ(told, std::vector<bool>{false});  // at once, when the hook is set
  // Each step clears `told`, acts, and expects exactly the listed hook calls: inhibition turns on
  // when the timer is off and some scene is in the foreground (inactive counts), and turns off
  // when the last such scene leaves or the timer comes back on; a step that changes neither fact
  // reports nothing.
  for (const auto& step : steps) {
    told.clear();
    step.act();
    EXPECT_EQ(told, step.told) << step.what;
  }
  // The timer keeps its last set value, true, whatever the scenes did.
  EXPECT_TRUE(application.isIdleTimerDisabled());
  application.setIdleTimerHook(nullptr);
}

TEST_F(ApplicationMainTest, LaunchesOnceAndAScenelessLowPowerSwitchPostsOnlyOnChange) {
  // A second launch is refused and returns false.
  EXPECT_TRUE(app.launch());
  EXPECT_FALSE(app.launch());
  auto& application = device.sim<SimApplication>();
  std::size_t posted = 0;
  NotificationCenter::defaultCenter().addObserver(
      &posted, kProcessInfoPowerStateDidChangeNotification, [&](const Notification&) { ++posted; });
  // With no scene connected, on, on, off posts twice: the repeated true changes nothing and posts
  // nothing.
  for (bool on : {true, true, false})
    application.setLowPowerModeEnabled(on);
  NotificationCenter::defaultCenter().removeObserver(&posted);
  EXPECT_EQ(posted, 2u);
  // Only the first exit status is kept: exit(0) after exit(3) leaves 3.
  application.exit(3);
  application.exit(0);
  EXPECT_EQ(application.exitStatus(), 3);
}

TEST(MenuBuilderTest, RemovesAndInsertsByIdentifierAnywhereInTheTree) {
  // Insertion finds its parent by identifier at any depth, so "nested" goes inside "tools", which
  // itself went under kMenuHelp.
  auto builder = MenuBuilder::Standard(MenuSystem::kMain);
  builder.insertChildMenuAtEndOfMenu({"Tools", "", "tools"}, kMenuHelp);
  builder.insertChildMenuAtEndOfMenu({"Nested", "", "nested"}, "tools");
  // An unknown parent identifier makes the insertion add nothing.
  builder.insertChildMenuAtEndOfMenu({"Lost", "", "lost"}, "no such menu");
  ASSERT_NE(builder.menu("nested"), nullptr);
  EXPECT_EQ(builder.menu("lost"), nullptr);
  // Removing "tools" removes its subtree as well; the tree then equals a fresh standard one, so
  // the failed insertion left no trace either.
  builder.removeMenu("tools");
  EXPECT_EQ(builder.menu("nested"), nullptr);
  EXPECT_EQ(builder.root(), MenuBuilder::Standard(MenuSystem::kMain).root());
}

}  // namespace
}  // namespace tv::platform
