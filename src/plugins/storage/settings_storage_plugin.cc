/*
 * Exposes the settings store to the page as three promise methods: getAll answers one object
 * holding every namespaced setting, and set and remove change one entry by key. Each method reads
 * its options, calls SettingsStorage once and settles the call before it returns. When the store
 * fails, the call is rejected with a fixed message.
 */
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
  // members refers into result, which is moved out only after the visit has finished.
  auto& members = result.get_ref<runtime::JSObject::object_t&>();
  // Built straight from the store, in name order, so each member goes in at the end.
  if (!settingsStorage_.forEachSetting([&](std::string_view name, std::string_view text) {
        members.emplace_hint(members.end(), name, text);
      }))
    return call->reject("Failed to read settings");
  call->resolve(std::move(result));
}

void SettingsStoragePlugin::set(CallPtr call) {
  auto key = call->getString("key");
  if (!key)
    return call->reject("Missing key");
  // A missing "value" is stored as the empty string; only a missing key makes the call fail.
  if (!settingsStorage_.set(call->getString("value", ""), *key))
    return call->reject("Failed to store setting");
  call->resolve();
}

void SettingsStoragePlugin::remove(CallPtr call) {
  auto key = call->getString("key");
  if (!key)
    return call->reject("Missing key");
  // Removing a key that holds nothing still resolves unless the store itself reports failure.
  if (!settingsStorage_.remove(*key))
    return call->reject("Failed to remove setting");
  call->resolve();
}

}  // namespace tv::plugins
