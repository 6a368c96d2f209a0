/*
 * Helpers shared by the dialog plug-ins: one finds the bridge's view controller, and one presents
 * an alert or rejects the call.
 */
#include "plugins/device/presenting.h"

#include "runtime/bridge.h"

namespace tv::plugins {

std::shared_ptr<platform::ViewController> viewControllerToPresentFrom(
    const runtime::BridgePlugin& plugin) {
  auto bridge = plugin.bridge();
  return bridge ? bridge->viewController() : nullptr;
}

void presentAlertOrReject(platform::ViewController& presenter,
                          std::shared_ptr<platform::AlertController> alert,
                          runtime::PluginCall& call) {
  if (presenter.presentedViewController())
    return call.reject("Another view is already presented");
  presenter.present(alert, true);
  // If the alert did not become the presented controller, no button can ever settle the call.
  if (presenter.presentedViewController() != alert)
    call.reject("Alert could not be shown");
}

}  // namespace tv::plugins
