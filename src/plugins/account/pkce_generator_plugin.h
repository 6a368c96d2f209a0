// "PKCEGenerator": a fresh PKCE pair (RFC 7636): a random code verifier and its "S256"
// code challenge. Stateless; `generate` runs and resolves on the call queue.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class PKCEGeneratorPlugin : public runtime::BridgePlugin {
 public:
  PKCEGeneratorPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  virtual void generate(runtime::CallPtr call);

  // The 66 unreserved characters a verifier is drawn from, in table order.
  static const std::string& codeVerifierCharacters();
  // 64 characters of the table, each drawn without bias from the device's random
  // source; absent when the source fails.
  static std::optional<std::string> makeCodeVerifier();
  // The base64url SHA-256 digest of the verifier, without padding (43 characters).
  static std::string makeCodeChallenge(std::string_view verifier);
};

}  // namespace tv::plugins
