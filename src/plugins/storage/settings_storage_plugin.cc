#include "plugins/storage/settings_storage_plugin.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::ReturnType;

SettingsStoragePlugin::SettingsStoragePlugin()
    : BridgePlugin("SettingsStoragePlugin", "SettingsStorage") {}

std::vector<runtime::PluginMethod> SettingsStoragePlugin::pluginMethods() const {
  return {
      method("getAll", ReturnType::kPromise, &SettingsStoragePlugin::getAll),
      method("set", ReturnType::kPromise, &SettingsStoragePlugin::set),
      method("remove", ReturnType::kPromise, &SettingsStoragePlugin::remove),
  };
}

void SettingsStoragePlugin::getAll(CallPtr call) {
  runtime::JSObject result = runtime::JSObject::object();
  for (auto& [name, value] : settingsStorage_.getAll()) result[name] = std::move(value);
  call->resolve(std::move(result));
}

void SettingsStoragePlugin::set(CallPtr call) {
  auto key = call->getString("key");
  if (!key) return call->reject("Missing key");
  settingsStorage_.set(call->getString("value", ""), *key);
  call->resolve();
}

void SettingsStoragePlugin::remove(CallPtr call) {
  auto key = call->getString("key");
  if (!key) return call->reject("Missing key");
  settingsStorage_.remove(*key);
  call->resolve();
}

}  // namespace tv::plugins
