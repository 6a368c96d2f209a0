/*
 * Adapts the runtime's bridge view controller for the app. makeWebViewConfiguration extends the
 * user agent's application name and records the Lockdown Mode flag. viewDidLoad makes the views
 * black and hides the web view. Each appearance fades the root view in, marks the screen awake and
 * may present the Lockdown alert, and each disappearance clears the awake flag. bridgeDidLoad
 * registers the plug-ins once a bridge exists.
 */
#include "shell/main_view_controller.h"

#include "platform/alert/alert.h"
#include "platform/bundle/bundle.h"
#include "platform/device_info/device_info.h"
#include "platform/ui/view_animation.h"
#include "shell/plugin_registration.h"
#include "shell/screen_awake_controller.h"

namespace tv::shell {

platform::WebViewConfiguration MainViewController::makeWebViewConfiguration(
    const runtime::InstanceConfiguration& instance) {
  auto configuration = BridgeViewController::makeWebViewConfiguration(instance);
  auto& device = platform::DeviceInfo::current();
  if (auto info = platform::Bundle::main().infoDictionary(); info && !info->empty()) {
    auto entry = info->find("CFBundleShortVersionString");
    if (entry != info->end())
      if (const auto* version = entry->second.asString()) {
        // With system version "17.4", no earlier name and version "2.1", the name becomes
        // "Version/17.4 Mobile/15E148 Safari/604.1 Tessavine/2.1". An empty dictionary or a
        // non-string version leaves the base name as it was.
        auto previous = configuration.applicationNameForUserAgent.value_or("Mobile/15E148");
        configuration.applicationNameForUserAgent = "Version/" + device.systemVersion() + " " +
                                                    previous + " Safari/604.1 Tessavine/" +
                                                    *version;
      }
  }
  // When isAtLeast(16) is false the flag keeps its default of false, so the Lockdown alert is
  // never presented.
  if (device.isAtLeast(16))
    isLockdownModeEnabled_ = configuration.defaultWebpagePreferences.isLockdownModeEnabled;
  return configuration;
}

void MainViewController::bridgeDidLoad() {
  if (auto bridge = this->bridge())
    registerPlugins(*bridge);
}

void MainViewController::viewDidLoad() {
  BridgeViewController::viewDidLoad();
  view()->backgroundColor = platform::Color::black();
  auto web = webView();
  if (!web)
    return;
  // Transparent until the first appearance fades it in.
  web->opaque = true;
  web->backgroundColor = platform::Color::black();
  web->alpha = 0.0;
  auto& scroll = web->scrollView();
  scroll.backgroundColor = platform::Color::black();
  scroll.scrollEnabled = true;
  scroll.showsVerticalScrollIndicator = false;
  scroll.showsHorizontalScrollIndicator = false;
  if (platform::DeviceInfo::current().isAtLeast(27))
    scroll.topEdgeEffectHidden = true;
}

void MainViewController::viewDidAppear(bool animated) {
  BridgeViewController::viewDidAppear(animated);
  // The block holds the controller until the animation is over. The root view is the
  // web view, so this fades the web content in.
  platform::ViewAnimator::current().animate(
      kFadeDuration, kFadeDelay,
      [self = std::static_pointer_cast<MainViewController>(shared_from_this())] {
        self->view()->alpha = 1.0;
      });
  auto& awake = ScreenAwakeController::shared();
  // The flag is set before updateIdleTimer, so the timer is recomputed with the new state.
  awake.isAwake = true;
  awake.updateIdleTimer();
  presentLockdownModeAlertIfNeeded();
}

void MainViewController::viewWillDisappear(bool animated) {
  BridgeViewController::viewWillDisappear(animated);
  auto& awake = ScreenAwakeController::shared();
  awake.isAwake = false;
  awake.updateIdleTimer();
}

void MainViewController::presentLockdownModeAlertIfNeeded() {
  // If another controller is presented, this returns without setting the presented flag, so a
  // later appearance can try again.
  if (!isLockdownModeEnabled_ || hasPresentedLockdownModeAlert_ || presentedViewController())
    return;
  // The flag is set before presenting, so later appearances skip the alert however this
  // presentation turns out.
  hasPresentedLockdownModeAlert_ = true;
  auto& bundle = platform::Bundle::main();
  auto alert = std::make_shared<platform::AlertController>(
      bundle.localizedString("LOCKDOWN_MODE_ALERT_TITLE"),
      bundle.localizedString("LOCKDOWN_MODE_ALERT_MESSAGE"),
      platform::AlertController::Style::kAlert);
  alert->addAction({bundle.localizedString("LOCKDOWN_MODE_ALERT_OK"),
                    platform::AlertActionStyle::kDefault, nullptr});
  present(std::move(alert), true);
}

}  // namespace tv::shell
