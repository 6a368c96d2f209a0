// "SettingsAlert": a native alert with a cancel button and a confirm button that opens
// the app's own page in the system's settings. Cancel rejects "Cancel" (whatever the
// button's title); confirm resolves without data once the settings page has been
// requested, so no caller is left waiting. `present` rejects "No view" when there is
// nothing to present from. It runs on the call queue; the alert is built, presented and
// answered on the main queue, and the plug-in keeps nothing between calls.
#pragma once

#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class SettingsAlertPlugin : public runtime::BridgePlugin {
 public:
  SettingsAlertPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  virtual void present(runtime::CallPtr call);
};

}  // namespace tv::plugins
