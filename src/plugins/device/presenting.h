// What the dialog plug-ins ("Alert", "SettingsAlert", "Share") share: finding the view
// controller to present from, and presenting an alert without leaving a call waiting.
#pragma once

#include <memory>

#include "platform/alert/alert.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

// The rejection of a dialog plug-in that has nothing to present from.
inline constexpr char kNoViewMessage[] = "No view";

// The bridge's view controller; absent when the plug-in has no bridge or the bridge no
// view controller. Any thread.
std::shared_ptr<platform::ViewController> viewControllerToPresentFrom(
    const runtime::BridgePlugin& plugin);

// Presents `alert` from `presenter`, animated. When `presenter` already presents a
// controller, or the platform declines to show the alert, no button could ever settle
// `call`, so it is rejected instead. Main queue.
void presentAlertOrReject(platform::ViewController& presenter,
                          std::shared_ptr<platform::AlertController> alert,
                          runtime::PluginCall& call);

}  // namespace tv::plugins
