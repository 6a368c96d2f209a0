/*
 * Keeps the session token as one keychain item addressed by baseQuery. A read copies the item's
 * data and accepts it only as well-formed UTF-8. A store updates first and adds only when the item
 * is missing. A delete treats a missing item as success.
 */
#include "plugins/storage/secure_session_storage.h"

#include <unicode/ustring.h>

#include "platform/bundle/bundle.h"
#include "platform/keychain/keychain.h"

namespace tv::plugins {
namespace {

using namespace platform;

std::string serviceName() {
  // Called once, from the constructor, so every query an instance makes uses the same service
  // name.
  return Bundle::main().bundleIdentifier().value_or("TS") + ".session";
}

// Whole well-formed UTF-8 or nothing: no partial decode, no replacement characters.
std::optional<std::string> decodeUtf8(const Data& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // A null buffer with zero capacity only measures the input. Valid input then reports
  // U_BUFFER_OVERFLOW_ERROR, which is expected here, while malformed input reports a real failure.
  u_strFromUTF8(nullptr, 0, &length, reinterpret_cast<const char*>(bytes.data()),
                static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    return std::nullopt;
  // The bytes are copied unchanged; the ICU call only validated them.
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

SecureSessionStorage::SecureSessionStorage() : account_("token"), service_(serviceName()) {}

Dictionary SecureSessionStorage::baseQuery() const {
  return {{kSecClass, kSecClassGenericPassword},
          {kSecAttrService, service_},
          {kSecAttrAccount, account_}};
}

std::optional<std::string> SecureSessionStorage::readToken() const {
  Dictionary query = baseQuery();
  query[kSecReturnData] = true;
  query[kSecMatchLimit] = kSecMatchLimitOne;
  std::optional<Value> result;
  if (SecItemCopyMatching(query, &result) != kErrSecSuccess || !result || !result->asData())
    return std::nullopt;
  return decodeUtf8(*result->asData());
}

bool SecureSessionStorage::storeToken(const std::string& token) {
  Data bytes(token.begin(), token.end());
  Dictionary changes = {{kSecValueData, bytes}};
  OSStatus status = SecItemUpdate(baseQuery(), changes);
  // Any status other than "not found" ends here. Success means the data changed; anything else
  // fails without trying an add.
  if (status != kErrSecItemNotFound)
    return status == kErrSecSuccess;

  Dictionary item = baseQuery();
  item[kSecValueData] = bytes;
  // Set only when adding; the update path leaves the stored accessibility as it is.
  item[kSecAttrAccessible] = kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly;
  status = SecItemAdd(item, nullptr);
  // Another caller added the item between our update and our add: ours is the later
  // write, so it overwrites.
  if (status == kErrSecDuplicateItem)
    return SecItemUpdate(baseQuery(), changes) == kErrSecSuccess;
  return status == kErrSecSuccess;
}

bool SecureSessionStorage::deleteToken() {
  OSStatus status = SecItemDelete(baseQuery());
  // Both codes mean that no item remains afterwards.
  return status == kErrSecSuccess || status == kErrSecItemNotFound;
}

}  // namespace tv::plugins
