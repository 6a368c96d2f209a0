/*
 * Tests the scene delegate through AppShellFixture. It covers the black key window with a
 * MainViewController root, and the forwarding of connection URLs, opened URLs and user activities
 * to the shared SceneEventForwarder. It also covers badge clearing on activation, the time-zone
 * restart rule and the contact quick action. A time-zone change is judged later on the main queue,
 * so tests drain it with device.runUntilIdle() before reading exitStatus.
 */
#include "shell/scene_delegate.h"

#include <gtest/gtest.h>

#include <thread>

#include "app_shell_fixture.h"
#include "runtime/scene_event_forwarder.h"

namespace tv::shell {
namespace {

using platform::SceneActivationState;
using State = SceneActivationState;

class SceneDelegateTest : public ::testing::Test, public AppShellFixture {};

TEST_F(SceneDelegateTest, ConnectionMakesABlackKeyWindowWithAMainViewControllerAndForwards) {
  app.launch();
  platform::SceneConnectionOptions options;
  // Only the URL string reaches the forwarder's list; the source application is not part of it.
  options.urlContexts = {{"tessavine://open?x=1", "com.example.other"}};
  auto& scene = app.connectScene(options);
  auto window = delegateOf(scene).window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->backgroundColor, platform::Color::black());
  EXPECT_TRUE(window->isKeyWindow);
  EXPECT_TRUE(window->isVisible);
  EXPECT_EQ(window->windowScene, &scene);
  EXPECT_TRUE(std::dynamic_pointer_cast<MainViewController>(window->rootViewController));
  // The root view is in the window, so plug-ins find the window to present over.
  EXPECT_EQ(window->rootViewController->view()->window(), window.get());
  auto& forwarder = runtime::SceneEventForwarder::shared();
  EXPECT_EQ(forwarder.connectedSceneCount(), 1u);
  EXPECT_EQ(forwarder.openedURLs(), std::vector<std::string>{"tessavine://open?x=1"});
}

TEST_F(SceneDelegateTest, ASceneOfAnotherKindIsIgnored) {
  app.launch();
  // A scene of kind kOther gets no window and is not forwarded. Its delegate also ignores
  // time-zone changes.
  auto& scene = app.connectScene({}, "other role", platform::ApplicationMain::SceneKind::kOther);
  app.setActivationState(scene, State::kForegroundActive);
  EXPECT_FALSE(delegateOf(scene).window());
  EXPECT_EQ(runtime::SceneEventForwarder::shared().connectedSceneCount(), 0u);
  // A time-zone change is not observed by it.
  app.systemTimeZoneDidChange();
  device.runUntilIdle();
  EXPECT_FALSE(delegateOf(scene).timeZoneRestartPolicy().isRestartPending);
}

TEST_F(SceneDelegateTest, OpenedURLsAndUserActivitiesReachTheForwarderUnchanged) {
  auto& scene = start();
  // URLs keep their spaces, fragments and upper case. A browsing activity adds its web page URL
  // after them, in call order.
  app.openURLContexts(scene, {{"tessavine://a b#c", std::nullopt}, {"HTTPS://X", "src"}});
  app.continueUserActivity(scene, {"NSUserActivityTypeBrowsingWeb", "https://tessavine.example/p"});
  EXPECT_EQ(
      runtime::SceneEventForwarder::shared().openedURLs(),
      (std::vector<std::string>{"tessavine://a b#c", "HTTPS://X", "https://tessavine.example/p"}));
}

TEST_F(SceneDelegateTest, EveryActivationClearsTheBadge) {
  auto& scene = start(State::kForegroundInactive);
  // Entering the foreground inactive, or the background, leaves the badge alone; only becoming
  // foreground active resets it to 0.
  for (State via : {State::kForegroundInactive, State::kBackground, State::kForegroundInactive}) {
    application().setApplicationIconBadgeNumber(7);
    app.setActivationState(scene, via);
    EXPECT_EQ(application().applicationIconBadgeNumber(), 7);
    app.setActivationState(scene, State::kForegroundActive);
    EXPECT_EQ(application().applicationIconBadgeNumber(), 0);
  }
}

// A time-zone change, then moves, in the order of a case; the exit status after each.
struct TimeZoneCase {
  // Used as the case's name in the parameterised test's name.
  const char* name;
  std::vector<std::variant<State, const char*>> steps;  // "tz": a time-zone change
  // One entry per step: nullopt while the app keeps running, 0 once it has exited with status 0.
  std::vector<std::optional<int>> exitAfter;
};

// Prints only the case name in gtest messages.
void PrintTo(const TimeZoneCase& c, std::ostream* os) {
  *os << c.name;
}

class TimeZoneExitTest : public SceneDelegateTest,
                         public ::testing::WithParamInterface<TimeZoneCase> {};

TEST_P(TimeZoneExitTest, ExitsWithZeroOnlyOnceInTheBackground) {
  auto& scene = start(State::kForegroundActive);
  const auto& c = GetParam();
  ASSERT_EQ(c.steps.size(), c.exitAfter.size());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    if (std::holds_alternative<State>(c.steps[i]))
      app.setActivationState(scene, std::get<State>(c.steps[i]));
    else
      app.systemTimeZoneDidChange();
    // The change is judged on the main queue, so the queue is drained before each check.
    device.runUntilIdle();
    EXPECT_EQ(application().exitStatus(), c.exitAfter[i]) << "after step " << i;
  }
}

// kRunning is an empty optional, the exitStatus of a process that has not exited.
const std::optional<int> kRunning, kExited = 0;

// A change seen in the foreground waits, and the app exits with 0 when the scene next enters the
// background. A change while already in the background exits at once, two changes still give one
// exit, and entering the background without a change keeps running.
INSTANTIATE_TEST_SUITE_P(
    Orders,
    TimeZoneExitTest,
    ::testing::Values(TimeZoneCase{"ActiveThenBackground",
                                   {"tz", State::kForegroundInactive, State::kBackground},
                                   {kRunning, kRunning, kExited}},
                      TimeZoneCase{"InBackground", {State::kBackground, "tz"}, {kRunning, kExited}},
                      TimeZoneCase{"TwiceWhileActive",
                                   {"tz", "tz", State::kBackground},
                                   {kRunning, kRunning, kExited}},
                      TimeZoneCase{"InactiveThenActiveThenBackground",
                                   {State::kForegroundInactive, "tz", State::kForegroundActive,
                                    State::kBackground},
                                   {kRunning, kRunning, kRunning, kExited}},
                      TimeZoneCase{
                          "BackgroundWithoutChangeKeepsRunning",
                          {State::kBackground, State::kForegroundActive, State::kBackground},
                          {kRunning, kRunning, kRunning}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each delegate judges its own scene. The background one exits at once, so only the active one is
// left with a restart pending.
TEST_F(SceneDelegateTest, TwoScenesEachJudgeTheirOwnWindowSoABackgroundOneExitsAtOnce) {
  auto& first = start(State::kForegroundActive);
  auto& second = app.connectScene();
  app.setActivationState(second, State::kBackground);
  app.systemTimeZoneDidChange();
  device.runUntilIdle();
  EXPECT_EQ(application().exitStatus(), 0);
  EXPECT_TRUE(delegateOf(first).timeZoneRestartPolicy().isRestartPending);
  EXPECT_FALSE(delegateOf(second).timeZoneRestartPolicy().isRestartPending);
}

TEST_F(SceneDelegateTest, AChangePostedOffTheMainQueueIsJudgedOnTheMainQueue) {
  start(State::kBackground);
  // Posting from another thread decides nothing until the main queue runs.
  std::thread poster([&] { app.systemTimeZoneDidChange(); });
  poster.join();
  EXPECT_FALSE(application().exitStatus());
  device.runUntilIdle();
  EXPECT_EQ(application().exitStatus(), 0);
}

// A cold start with shortcut type "contact" sets shouldOpenContact, and the page opens at the
// first foreground activation only. Later activations do not open it again.
TEST_F(SceneDelegateTest, ColdStartFromTheContactQuickActionOpensThePageAtTheFirstActivationOnly) {
  platform::SceneConnectionOptions options;
  options.shortcutItem = platform::ShortcutItem{"contact", "Contact"};
  auto& scene = start(State::kForegroundInactive, options);
  EXPECT_TRUE(delegateOf(scene).shouldOpenContact());
  EXPECT_TRUE(opened().empty());
  app.setActivationState(scene, State::kForegroundActive);
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_FALSE(delegateOf(scene).shouldOpenContact());
  app.setActivationState(scene, State::kBackground);
  app.setActivationState(scene, State::kForegroundActive);
  EXPECT_EQ(opened().size(), 1u);
}

TEST_F(SceneDelegateTest, ConnectionQuickActionTypeIsMatchedExactly) {
  // Only the exact type "contact" counts; a change of case or a trailing space does not.
  for (const char* type : {"Contact", "contact ", "share"}) {
    platform::SceneConnectionOptions options;
    options.shortcutItem = platform::ShortcutItem{type, ""};
    auto& scene = start(State::kForegroundActive, options);
    EXPECT_FALSE(delegateOf(scene).shouldOpenContact()) << type;
  }
  EXPECT_TRUE(opened().empty());
}

TEST_F(SceneDelegateTest, QuickActionWhileRunningOpensContactAtOnceAndAlwaysAnswersYes) {
  auto& scene = start();
  // Every quick action is answered true, but only the two exact "contact" ones open the page,
  // hence two openings.
  for (const char* type : {"share", "contact", "CONTACT", "contact"}) {
    std::optional<bool> answer;
    app.performQuickAction(scene, {type, ""}, [&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, true) << type;
  }
  EXPECT_EQ(opened().size(), 2u);
}

}  // namespace
}  // namespace tv::shell
