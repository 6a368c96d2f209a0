/*
 * Tests the shared ScreenAwakeController. While the main view is on screen and Low Power Mode is
 * off, it disables the idle timer. It applies this rule again at power-state and
 * will-enter-foreground notifications. The result is read from the simulated application's
 * isIdleTimerDisabled.
 */
#include "shell/screen_awake_controller.h"

#include <gtest/gtest.h>

#include "app_shell_fixture.h"
#include "platform/core/application_notifications.h"

namespace tv::shell {
namespace {

using State = platform::SceneActivationState;

class ScreenAwakeControllerTest : public ::testing::Test, public AppShellFixture {
 protected:
  bool screenStaysOn() { return application().isIdleTimerDisabled(); }
};

// Per the expectations, a second startObserving call adds no observer: each of the two
// notifications has exactly one.
TEST_F(ScreenAwakeControllerTest, StartingTwiceRegistersTwoObserversInAll) {
  auto& awake = ScreenAwakeController::shared();
  awake.startObserving();
  awake.startObserving();
  auto& center = platform::NotificationCenter::defaultCenter();
  EXPECT_EQ(center.observerCount(platform::kProcessInfoPowerStateDidChangeNotification), 1u);
  EXPECT_EQ(center.observerCount(platform::kApplicationWillEnterForegroundNotification), 1u);
}

TEST_F(ScreenAwakeControllerTest, ScreenStaysOnWhileTheViewIsOnScreenAndLowPowerModeIsOff) {
  auto& scene = start(State::kForegroundActive);
  EXPECT_TRUE(ScreenAwakeController::shared().isAwake);
  EXPECT_TRUE(screenStaysOn());
  // Power-state changes apply at their notification.
  application().setLowPowerModeEnabled(true);
  // The power-state notification is handled on the queue, so the queue is drained before checking.
  device.runUntilIdle();
  EXPECT_FALSE(screenStaysOn());
  application().setLowPowerModeEnabled(false);
  device.runUntilIdle();
  EXPECT_TRUE(screenStaysOn());
  // Off screen the device may sleep, whatever Low Power Mode says.
  for (bool lowPower : {false, true}) {
    application().setLowPowerModeEnabled(lowPower);
    // viewWillDisappear clears isAwake in both passes, once with Low Power Mode off and once with
    // it on.
    controllerOf(scene)->viewWillDisappear(false);
    device.runUntilIdle();
    EXPECT_FALSE(ScreenAwakeController::shared().isAwake);
    EXPECT_FALSE(screenStaysOn()) << lowPower;
  }
}

TEST_F(ScreenAwakeControllerTest, ReturningToTheForegroundReappliesTheRule) {
  auto& scene = start(State::kForegroundActive);
  // Going to the background does not re-enable the idle timer here; the test then clears it by
  // hand to show the next step restores it.
  app.setActivationState(scene, State::kBackground);
  // A value changed without the rule being applied...
  application().setIdleTimerDisabled(false);
  // ...is set right by the will-enter-foreground notification.
  app.setActivationState(scene, State::kForegroundActive);
  device.runUntilIdle();
  EXPECT_TRUE(screenStaysOn());
}

}  // namespace
}  // namespace tv::shell
