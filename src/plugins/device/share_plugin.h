// "Share": the share sheet with a text, a URL or both, and optionally a subject;
// resolves {"activityType": ...} when the user completes a share and rejects otherwise
// ("No view", "No items provided", "Share is already presented", "Error sharing item",
// "Share aborted"). `present` runs on the call queue; the sheet is presented on the
// main queue, holding the plug-in only weakly, and the call is settled where the
// sheet's completion runs. The plug-in keeps nothing between calls.
#pragma once

#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class SharePlugin : public runtime::BridgePlugin {
 public:
  SharePlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  virtual void present(runtime::CallPtr call);
};

}  // namespace tv::plugins
