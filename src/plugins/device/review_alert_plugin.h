// "ReviewAlert": asks the system for a review of the app in its foreground-active
// window scene. `request` answers nothing and reads no option; the scene search and the
// request run on the main queue, and the plug-in keeps no state.
#pragma once

#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class ReviewAlertPlugin : public runtime::BridgePlugin {
 public:
  ReviewAlertPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  virtual void request(runtime::CallPtr call);
};

}  // namespace tv::plugins
