/*
 * Maps the three JavaScript token calls onto one SecureSessionStorage member and turns its results
 * into resolves, or into rejects with fixed messages.
 */
#include "plugins/storage/secure_session_storage_plugin.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::ReturnType;

SecureSessionStoragePlugin::SecureSessionStoragePlugin()
    : BridgePlugin("SecureSessionStoragePlugin", "SecureSessionStorage") {}

std::vector<runtime::PluginMethod> SecureSessionStoragePlugin::pluginMethods() const {
  return {
      method("getToken", ReturnType::kPromise, &SecureSessionStoragePlugin::getToken),
      method("setToken", ReturnType::kPromise, &SecureSessionStoragePlugin::setToken),
      method("removeToken", ReturnType::kPromise, &SecureSessionStoragePlugin::removeToken),
  };
}

void SecureSessionStoragePlugin::getToken(CallPtr call) {
  auto token = secureSessionStorage_.readToken();
  // Resolves {"token": null} alike for no item, a keychain failure and undecodable data; getToken
  // never rejects.
  call->resolve({{"token", token ? runtime::JSObject(*token) : runtime::JSObject(nullptr)}});
}

void SecureSessionStoragePlugin::setToken(CallPtr call) {
  auto token = call->getString("token");
  // An empty token is rejected before the keychain is touched.
  if (!token || token->empty())
    return call->reject("Missing token");
  if (!secureSessionStorage_.storeToken(*token))
    return call->reject("Failed to store token");
  call->resolve();
}

void SecureSessionStoragePlugin::removeToken(CallPtr call) {
  // This succeeds when no item was there, so removing twice resolves both times.
  if (!secureSessionStorage_.deleteToken())
    return call->reject("Failed to remove token");
  call->resolve();
}

}  // namespace tv::plugins
