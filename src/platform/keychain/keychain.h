// The keychain: secret items kept by the system, outside the app's own files. Only
// generic-password items exist here. An item is found by its class, service and account;
// it carries its secret data and the accessibility given when it was added.
//
// Queries and attribute sets are dictionaries keyed by the constants below, as the
// platform's item functions take them; the functions answer a status number (0 for
// success). Every operation is synchronous and safe from any thread.
//
// Faces: the simulated face keeps items in memory for the device's life and lets a test
// script the next status of any operation or run its own step just before one. The
// Linux face keeps items in the desktop's Secret Service (a D-Bus session and a keyring
// daemon must be running). It never holds its caller longer than its bound
// (kSecretServiceBound): an operation the service does not finish by then (no service,
// a locked keyring waiting on its unlock prompt, a service that does not answer) is
// cancelled and answers kErrSecNotAvailable, and the reason is printed on stderr, never
// the secret.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/value.h"

namespace tv::platform {

using OSStatus = std::int32_t;

inline constexpr OSStatus kErrSecSuccess = 0;
inline constexpr OSStatus kErrSecParam = -50;
inline constexpr OSStatus kErrSecNotAvailable = -25291;
inline constexpr OSStatus kErrSecDuplicateItem = -25299;
inline constexpr OSStatus kErrSecItemNotFound = -25300;

// Query and attribute keys.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrAccessible = "pdmn";
inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecReturnData = "r_Data";
inline constexpr const char* kSecMatchLimit = "m_Limit";
// Values.
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "ak";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";

// How long the Linux face waits for the Secret Service on one operation.
inline constexpr std::chrono::milliseconds kSecretServiceBound{2000};

class Keychain : public Service {
 public:
  static Keychain& shared();
  static std::unique_ptr<Keychain> Create(Device& device);
  // The Linux face whatever the device's face (its own tests use it).
  static std::unique_ptr<Keychain> CreateLinux(
      std::chrono::milliseconds bound = kSecretServiceBound);

  // The data of the first matching item goes to `result` when the query asks for it
  // (kSecReturnData true); kErrSecItemNotFound when nothing matches.
  [[nodiscard]] virtual OSStatus copyMatching(const Dictionary& query,
                                              std::optional<Value>* result) = 0;
  // Adds one item: class, service, account and data are required; the accessibility
  // defaults to kSecAttrAccessibleWhenUnlocked. kErrSecDuplicateItem when an item with
  // the same class, service and account exists.
  [[nodiscard]] virtual OSStatus add(const Dictionary& attributes) = 0;
  // Changes the data and/or the accessibility of every matching item; other
  // attributes are kept.
  [[nodiscard]] virtual OSStatus update(const Dictionary& query, const Dictionary& changes) = 0;
  [[nodiscard]] virtual OSStatus remove(const Dictionary& query) = 0;

 protected:
  // What every face checks first: the item key a query names, or kErrSecParam.
  struct ItemKey {
    std::string itemClass;
    std::optional<std::string> service;
    std::optional<std::string> account;
  };
  static std::optional<ItemKey> KeyOf(const Dictionary& query);
  // What an add needs: a full key, the data, and the accessibility (or its default).
  struct NewItem {
    std::string service;
    std::string account;
    Data data;
    std::string accessible;
  };
  static std::optional<NewItem> NewItemOf(const Dictionary& attributes);
  // True when `changes` holds only data (as Data) and accessibility (as text).
  static bool ValidChanges(const Dictionary& changes);
};

// The platform's item functions, on the current device's keychain.
[[nodiscard]] OSStatus SecItemCopyMatching(const Dictionary& query, std::optional<Value>* result);
[[nodiscard]] OSStatus SecItemAdd(const Dictionary& attributes, std::optional<Value>* result);
[[nodiscard]] OSStatus SecItemUpdate(const Dictionary& query, const Dictionary& changes);
[[nodiscard]] OSStatus SecItemDelete(const Dictionary& query);

class SimKeychain final : public Keychain {
 public:
  using Interface = Keychain;
  enum class Operation { kCopy, kAdd, kUpdate, kDelete };
  using Item = NewItem;

  OSStatus copyMatching(const Dictionary& query, std::optional<Value>* result) override;
  OSStatus add(const Dictionary& attributes) override;
  OSStatus update(const Dictionary& query, const Dictionary& changes) override;
  OSStatus remove(const Dictionary& query) override;

  // The next `operation` answers `status` and changes nothing. Scripts queue up.
  void failNext(Operation operation, OSStatus status);
  // Runs `step` just before the next `operation` does its work (after any scripted
  // failure is consumed), e.g. another caller's add slipping in between.
  void beforeNext(Operation operation, std::function<void()> step);

  std::vector<Item> items() const;
  std::optional<Item> item(const std::string& service, const std::string& account) const;
  // How many times each operation was called, scripted failures included.
  int count(Operation operation) const;

 private:
  // A scripted answer, or runs the pending step; the mutex is not held meanwhile.
  std::optional<OSStatus> intercept(Operation operation);
  static bool Matches(const ItemKey& key, const Item& item);

  mutable std::mutex mutex_;
  std::vector<Item> items_;
  std::deque<std::pair<Operation, OSStatus>> failures_;
  std::vector<std::pair<Operation, std::function<void()>>> steps_;
  int counts_[4] = {};
};

}  // namespace tv::platform
