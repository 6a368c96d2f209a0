// "Identifier": two identifiers for the web application.
//   - The app user identifier: 36 characters (a lower-case UUID when made here), kept in
//     the cloud key-value store under "userID" and so shared by the user's devices.
//     `getAppUserID` reads it (making one on first use or on "regenerate"),
//     `setAppUserID` sets one of the web application's own and sends "change"; a change
//     from another device is sent as "change" too. Events are kept until taken.
//   - The device identifier: the identifier for vendor in lower case (a random UUID when
//     the device gives none), made once and kept only on this device, in the settings
//     namespace under "deviceID".
// A store that cannot be read or written makes the call fail; no identifier is ever made
// in place of one that could not be read.
// Methods run on the call queue; the change hook on the thread that posts the store's
// notification.
#pragma once

#include <mutex>

#include "plugins/storage/kv_plugin.h"

namespace tv::plugins {

class IdentifierPlugin : public KVPlugin {
 public:
  static constexpr char kAppUserIDStorageKey[] = "userID";
  static constexpr char kDeviceIDStorageKey[] = "deviceID";
  static constexpr char kAppUserIDParam[] = "appUserID";
  static constexpr char kDeviceIDParam[] = "deviceID";
  static constexpr std::size_t kUuidLength = 36;

  IdentifierPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  void getAppUserID(runtime::CallPtr call);
  void setAppUserID(runtime::CallPtr call);
  void getDeviceID(runtime::CallPtr call);
  void keyValueStoreDidChange(const std::vector<std::string>& changedKeys) override;

 private:
  // Serialises each read-make-write of an identifier. The bridge already delivers every
  // call of a plug-in on one serial queue; the lock keeps two first reads from making
  // two identifiers should a call ever arrive from elsewhere.
  std::mutex identifierMutex_;
};

}  // namespace tv::plugins
