/*
 * Implements "SettingsAlert". On the call queue, present checks for a view controller and reads
 * the title, the message and the two button titles, each with its default. On the main queue it
 * then builds a two-button alert. Both button handlers hold the call: cancel rejects it, while
 * confirm opens the settings page and then resolves it.
 */
#include "plugins/device/settings_alert_plugin.h"

#include "platform/core/dispatch.h"
#include "platform/url_opener/url_opener.h"
#include "plugins/device/presenting.h"

namespace tv::plugins {

using platform::AlertAction;
using platform::AlertActionStyle;
using runtime::CallPtr;
using runtime::ReturnType;

namespace {

void openAppSettings() {
  auto& opener = platform::URLOpener::current();
  // Settings are opened only when the opener says it can open that URL. The confirm button
  // resolves the call in either case.
  if (opener.canOpenURL(platform::URLOpener::kOpenSettingsURLString))
    opener.open(platform::URLOpener::kOpenSettingsURLString);
}

}  // namespace

SettingsAlertPlugin::SettingsAlertPlugin() : BridgePlugin("SettingsAlertPlugin", "SettingsAlert") {}

std::vector<runtime::PluginMethod> SettingsAlertPlugin::pluginMethods() const {
  return {method("present", ReturnType::kPromise, &SettingsAlertPlugin::present)};
}

void SettingsAlertPlugin::present(CallPtr call) {
  auto viewController = viewControllerToPresentFrom(*this);
  if (!viewController)
    return call->reject(kNoViewMessage);
  // Options are read before dispatch, so the main-queue task holds only copies of the strings, the
  // call and the view controller.
  platform::DispatchQueue::main().async(
      [title = call->getString("title", ""), message = call->getString("message", ""),
       cancelTitle = call->getString("cancelButtonTitle", "Cancel"),
       confirmTitle = call->getString("confirmButtonTitle", "OK"), call, viewController] {
        auto alert = std::make_shared<platform::AlertController>(title, message);
        alert->addAction(AlertAction{cancelTitle, AlertActionStyle::kCancel,
                                     [call] { call->reject("Cancel"); }});
        alert->addAction(AlertAction{confirmTitle, AlertActionStyle::kDefault, [call] {
                                       openAppSettings();
                                       call->resolve();
                                     }});
        presentAlertOrReject(*viewController, std::move(alert), *call);
      });
}

}  // namespace tv::plugins
