/*
 * Hands out and keeps two identifiers. The app user identifier lives in the cloud key-value store,
 * with a debounced sync after each write. The device identifier lives in the local user defaults
 * under the settings namespace and is never synced. Both getters read first, and make and write a
 * new value only when the read found nothing and did not fail, all inside identifierMutex_.
 */
#include "plugins/storage/identifier_plugin.h"

#include <algorithm>

#include "platform/core/text.h"
#include "platform/core/uuid.h"
#include "platform/device_info/device_info.h"
#include "platform/user_defaults/user_defaults.h"
#include "plugins/storage/settings_storage.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::JSObject;
using runtime::ReturnType;

IdentifierPlugin::IdentifierPlugin() : KVPlugin("IdentifierPlugin", "Identifier") {}

std::vector<runtime::PluginMethod> IdentifierPlugin::pluginMethods() const {
  return {
      method("getAppUserID", ReturnType::kPromise, &IdentifierPlugin::getAppUserID),
      method("setAppUserID", ReturnType::kPromise, &IdentifierPlugin::setAppUserID),
      method("getDeviceID", ReturnType::kPromise, &IdentifierPlugin::getDeviceID),
  };
}

void IdentifierPlugin::getAppUserID(CallPtr call) {
  // With "regenerate" true the read is skipped. stored stays empty and failed stays false, so the
  // else branch makes and writes a fresh identifier.
  bool regenerate = call->getBool("regenerate").value_or(false);
  std::string answer;
  {
    std::lock_guard lock(identifierMutex_);
    std::optional<std::string> stored;
    bool failed = false;
    if (!regenerate)
      stored = kvStore().stringForKey(kAppUserIDStorageKey, &failed);
    if (stored) {
      answer = std::move(*stored);
    } else if (failed) {
      // Making a new one would replace the identifier the store could not give.
      return call->reject("Failed to read appUserID");
    } else {
      // A lower-cased UUID string of 36 characters, the length that setAppUserID and the change
      // hook accept.
      answer = platform::AsciiLowercased(platform::Uuid().uuidString());
      if (!kvStore().setString(answer, kAppUserIDStorageKey))
        return call->reject("Failed to store appUserID");
      scheduleSync();
    }
  }
  // Resolved after the lock's scope has ended, so the lock is not held while the bridge answers.
  call->resolve(JSObject{{kAppUserIDParam, answer}});
}

void IdentifierPlugin::setAppUserID(CallPtr call) {
  auto appUserID = call->getString(kAppUserIDParam);
  // Only the length is checked, so any 36-character text is accepted, whether or not it is a UUID.
  if (!appUserID || platform::CharacterCount(*appUserID) != kUuidLength)
    return call->reject("Invalid appUserID.");
  if (!kvStore().setString(*appUserID, kAppUserIDStorageKey))
    return call->reject("Failed to store appUserID");
  scheduleSync();
  JSObject payload{{kAppUserIDParam, *appUserID}};
  // An empty "action" is left out of the event, just as a missing one is.
  if (auto action = call->getString("action"); action && !action->empty())
    payload["action"] = *action;
  emitEvent("change", std::move(payload), runtime::RetainUntilConsumed::kYes);
  call->resolve();
}

void IdentifierPlugin::getDeviceID(CallPtr call) {
  std::string answer;
  {
    std::lock_guard lock(identifierMutex_);
    SettingsStorage settings;
    bool failed = false;
    if (auto stored = settings.string(kDeviceIDStorageKey, &failed)) {
      answer = std::move(*stored);
    } else if (failed) {
      // Making a new one would replace the identifier the store could not give.
      return call->reject("Failed to read deviceID");
    } else {
      auto vendor = platform::DeviceInfo::current().identifierForVendor();
      // The vendor identifier when the device gives one, otherwise a random UUID; either way it is
      // lower-cased.
      answer = platform::AsciiLowercased((vendor ? *vendor : platform::Uuid()).uuidString());
      // Written straight to the user defaults under the namespaced key, with no scheduleSync, so
      // this identifier stays on the device.
      if (!platform::UserDefaults::standardUserDefaults().setObject(
              platform::Value(answer), settings.ns() + kDeviceIDStorageKey))
        return call->reject("Failed to store deviceID");
    }
  }
  call->resolve(JSObject{{kDeviceIDParam, answer}});
}

void IdentifierPlugin::keyValueStoreDidChange(const std::vector<std::string>& changedKeys) {
  if (std::find(changedKeys.begin(), changedKeys.end(), kAppUserIDStorageKey) == changedKeys.end())
    return;
  auto stored = kvStore().stringForKey(kAppUserIDStorageKey);
  // A cloud value that is missing, unreadable or not 36 characters long sends no event.
  if (!stored || platform::CharacterCount(*stored) != kUuidLength)
    return;
  emitEvent("change", JSObject{{kAppUserIDParam, *stored}}, runtime::RetainUntilConsumed::kYes);
}

}  // namespace tv::plugins
