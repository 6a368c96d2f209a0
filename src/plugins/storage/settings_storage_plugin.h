// "SettingsStorage": the web application's text settings (see SettingsStorage).
// Methods run on the call queue and settle at once.
#pragma once

#include "plugins/storage/settings_storage.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class SettingsStoragePlugin : public runtime::BridgePlugin {
 public:
  SettingsStoragePlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  void getAll(runtime::CallPtr call);
  void set(runtime::CallPtr call);
  void remove(runtime::CallPtr call);

 private:
  SettingsStorage settingsStorage_;
};

}  // namespace tv::plugins
