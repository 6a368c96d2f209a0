// "SecureSessionStorage": the web application's session token in the keychain (see
// SecureSessionStorage). Methods run on the call queue and settle at once.
#pragma once

#include "plugins/storage/secure_session_storage.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class SecureSessionStoragePlugin : public runtime::BridgePlugin {
 public:
  SecureSessionStoragePlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  void getToken(runtime::CallPtr call);
  void setToken(runtime::CallPtr call);
  void removeToken(runtime::CallPtr call);

 private:
  SecureSessionStorage secureSessionStorage_;
};

}  // namespace tv::plugins
