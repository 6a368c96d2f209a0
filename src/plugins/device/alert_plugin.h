// "Alert": a native alert with a title, a message, the OK button and at most one more
// button (one that opens a support page, or another), resolving {"action": "support" |
// "other" | "ok"} with the button tapped. `present` rejects "No view" when there is
// nothing to present from. It runs on the call queue; the alert is built, presented
// and answered on the main queue, and the plug-in keeps nothing between calls.
#pragma once

#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class AlertPlugin : public runtime::BridgePlugin {
 public:
  AlertPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  virtual void present(runtime::CallPtr call);
};

}  // namespace tv::plugins
