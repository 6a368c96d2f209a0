// Keeps the screen from dimming and locking while the web content is on screen, except
// in Low Power Mode: the application's idle timer is disabled exactly when `isAwake`
// is true and Low Power Mode is off. The application delegate starts its observers at
// launch; the main view controller sets `isAwake` as its view comes and goes.
//
// One instance per process (`shared()`, held by the installed device so that each
// simulated device starts afresh). Main queue only.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/notification_center.h"

namespace tv::shell {

class ScreenAwakeController final : public platform::Service {
 public:
  static ScreenAwakeController& shared();
  static std::unique_ptr<ScreenAwakeController> Create(platform::Device& device);
  ~ScreenAwakeController() override;

  // Registers the power-state and will-enter-foreground observers (once; later calls
  // do nothing) and applies the rule.
  void startObserving();
  // Applies the rule to the application's idle timer, every time.
  void updateIdleTimer();

  bool isAwake = false;

  std::size_t observerCount() const { return observers_.size(); }

 private:
  ScreenAwakeController(platform::Device& device, platform::NotificationCenter& center);

  platform::Device& device_;
  platform::NotificationCenter& center_;  // created before this, so it outlives it
  std::vector<std::shared_ptr<platform::NotificationCenter::ObserverToken>> observers_;
  // The observers hold the controller weakly through this.
  std::shared_ptr<ScreenAwakeController*> self_;
};

}  // namespace tv::shell
