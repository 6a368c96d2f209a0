/*
 * Implements the per-device screen-awake service. The two observers and the public isAwake flag
 * feed one rule in updateIdleTimer, which recomputes the idle timer from scratch on each call
 * rather than toggling it. The observers capture only a weak pointer to a shared cell holding
 * this, so a notification after the controller is gone does nothing.
 */
#include "shell/screen_awake_controller.h"

#include "platform/application/application.h"
#include "platform/core/application_notifications.h"

namespace tv::shell {

ScreenAwakeController& ScreenAwakeController::shared() {
  return platform::Device::current().get<ScreenAwakeController>();
}

std::unique_ptr<ScreenAwakeController> ScreenAwakeController::Create(platform::Device& device) {
  auto& center = device.get<platform::NotificationCenter>();
  device.get<platform::Application>();
  return std::unique_ptr<ScreenAwakeController>(new ScreenAwakeController(device, center));
}

ScreenAwakeController::ScreenAwakeController(platform::Device& device,
                                             platform::NotificationCenter& center)
    : device_(device), center_(center), self_(std::make_shared<ScreenAwakeController*>(this)) {}

ScreenAwakeController::~ScreenAwakeController() {
  for (const auto& token : observers_)
    center_.removeObserver(token);
}

void ScreenAwakeController::startObserving() {
  if (!observers_.empty())
    return;
  std::weak_ptr<ScreenAwakeController*> weak = self_;
  auto update = [weak](const platform::Notification&) {
    if (auto self = weak.lock())
      (*self)->updateIdleTimer();
  };
  for (const char* name : {platform::kProcessInfoPowerStateDidChangeNotification,
                           platform::kApplicationWillEnterForegroundNotification})
    observers_.push_back(center_.addObserver(name, &device_.mainQueue(), update));
  // Applied once at once, so the timer is right before any notification arrives.
  updateIdleTimer();
}

void ScreenAwakeController::updateIdleTimer() {
  auto& application = device_.get<platform::Application>();
  // Low Power Mode is read only while the content is on screen.
  application.setIdleTimerDisabled(isAwake && !application.isLowPowerModeEnabled());
}

}  // namespace tv::shell
