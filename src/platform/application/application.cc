/*
 * Holds the application's shared settings and tells an optional window-system hook whether
 * idleness should be inhibited. That answer depends on the idle-timer flag and on whether the
 * attached ApplicationMain has a scene in the foreground. Create picks the Linux face for a Linux
 * device and the simulated face for any other device.
 */
#include "platform/application/application.h"

#include "platform/application/application_main.h"
#include "platform/core/application_notifications.h"
#include "platform/core/notification_center.h"

namespace tv::platform {

Application& Application::shared() {
  return Device::current().get<Application>();
}

std::unique_ptr<Application> Application::Create(Device& device) {
  if (device.face() == Device::Face::kLinux)
    return CreateLinux(device);
  return std::make_unique<SimApplication>();
}

std::vector<std::shared_ptr<Scene>> Application::connectedScenes() const {
  std::vector<std::shared_ptr<Scene>> scenes;
  if (main_)
    for (const auto& c : main_->scenes())
      scenes.push_back(c->scene);
  return scenes;
}

void Application::setIdleTimerDisabled(bool disabled) {
  idleTimerDisabled_ = disabled;
  updateIdleInhibition();
}

bool Application::inhibitsIdleness() const {
  return idleTimerDisabled_ && main_ && main_->anyInForeground(nullptr);
}

void Application::setIdleTimerHook(std::function<void(bool inhibit)> hook) {
  idleTimerHook_ = std::move(hook);
  hookInhibits_ = inhibitsIdleness();
  if (idleTimerHook_)
    idleTimerHook_(hookInhibits_);
}

void Application::updateIdleInhibition() {
  const bool inhibit = inhibitsIdleness();
  // hookInhibits_ holds the last answer given, so the hook hears only changes. For example,
  // disabling the idle timer with no scene in the foreground leaves the answer false, so the hook
  // is not called.
  if (inhibit == hookInhibits_)
    return;
  hookInhibits_ = inhibit;
  if (idleTimerHook_)
    idleTimerHook_(inhibit);
}

void SimApplication::setLowPowerModeEnabled(bool enabled) {
  if (enabled == lowPowerMode_)
    return;
  lowPowerMode_ = enabled;
  NotificationCenter::defaultCenter().post(kProcessInfoPowerStateDidChangeNotification);
}

void SimApplication::exit(int status) {
  // Only the first status sticks; any later exit call is ignored.
  if (!exitStatus_)
    exitStatus_ = status;
}

}  // namespace tv::platform
