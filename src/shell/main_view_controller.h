// The root view controller of each window scene: the runtime's bridge view controller
// with the app's web view configuration (the user agent's application name, the
// Lockdown Mode flag), black backgrounds, the web view's fade-in at its first
// appearance, the screen-awake flag while its view is on screen, a one-time alert when
// the web view runs in Lockdown Mode, and the registration of the plug-ins once the
// bridge exists. Main queue only; owned by its window.
#pragma once

#include "runtime/bridge_view_controller.h"

namespace tv::shell {

class MainViewController : public runtime::BridgeViewController {
 public:
  // The fade-in: 0.35 s after each appearance, over 0.35 s.
  static constexpr double kFadeDelay = 0.35;
  static constexpr double kFadeDuration = 0.35;

  MainViewController() = default;

  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Presents the Lockdown Mode alert once per controller, when the web view runs in
  // Lockdown Mode and nothing else is presented.
  virtual void presentLockdownModeAlertIfNeeded();

  bool isLockdownModeEnabled() const { return isLockdownModeEnabled_; }
  bool hasPresentedLockdownModeAlert() const { return hasPresentedLockdownModeAlert_; }

 protected:
  platform::WebViewConfiguration makeWebViewConfiguration(
      const runtime::InstanceConfiguration& configuration) override;
  void bridgeDidLoad() override;
  void viewDidLoad() override;

 private:
  bool isLockdownModeEnabled_ = false;
  bool hasPresentedLockdownModeAlert_ = false;
};

}  // namespace tv::shell
