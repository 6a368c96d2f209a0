// The web application's session token, kept as one generic-password item in the
// keychain: service = the bundle identifier + ".session" ("TS.session" without one),
// account "token", data = the token's UTF-8 bytes. The item is added readable after
// first unlock on this device only; a later store changes only its data.
// Every operation calls the keychain synchronously on the caller's thread; no lock.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

namespace tv::plugins {

class SecureSessionStorage {
 public:
  // Reads the main bundle's identifier once, to fix `service`.
  SecureSessionStorage();
  virtual ~SecureSessionStorage() = default;

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  // Exactly class, service and account: every query names the same single item.
  virtual platform::Dictionary baseQuery() const;
  // Absent when there is no item, the keychain failed, or the data is not valid UTF-8.
  virtual std::optional<std::string> readToken() const;
  // True when the keychain holds `token` afterwards.
  [[nodiscard]] virtual bool storeToken(const std::string& token);
  // True when no item remains (deleted now, or never there).
  [[nodiscard]] virtual bool deleteToken();

 private:
  const std::string account_;
  const std::string service_;
};

}  // namespace tv::plugins
