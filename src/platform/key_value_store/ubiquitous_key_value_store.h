// The app's cloud key-value store: property-list values by text key, shared through
// the user's cloud account with every device signed in to it. One store per process
// (`defaultStore()`); every reader sees every write at once. Safe from any thread.
//
// When values arrive from the cloud the store posts
// `kUbiquitousKeyValueStoreDidChangeExternallyNotification` on the default notification
// centre, on the thread that delivers the change, with the store itself
// (`UbiquitousKeyValueStore*`) as object and a user info holding the changed keys
// (`kUbiquitousKeyValueStoreChangedKeysKey`, an array of text) and the reason
// (`kUbiquitousKeyValueStoreChangeReasonKey`, an integer, see ChangeReason).
//
// Faces:
//   - simulated: in memory; a test scripts `synchronize` failures and delivers changes
//     as another device would (SimUbiquitousKeyValueStore);
//   - Linux: no cloud peer; values are kept in a file in the data directory, written
//     after every change and by `synchronize`, which answers whether the write worked.
//
// Unlike the platform's store, null is kept as a value, so every JSON value the web
// application stores comes back as it went in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/value.h"

namespace tv::platform {

inline constexpr char kUbiquitousKeyValueStoreDidChangeExternallyNotification[] =
    "UbiquitousKeyValueStoreDidChangeExternallyNotification";
inline constexpr char kUbiquitousKeyValueStoreChangedKeysKey[] =
    "UbiquitousKeyValueStoreChangedKeysKey";
inline constexpr char kUbiquitousKeyValueStoreChangeReasonKey[] =
    "UbiquitousKeyValueStoreChangeReasonKey";

enum class ChangeReason : std::int64_t {
  kServerChange = 0,          // another device changed values
  kInitialSyncChange = 1,     // first download after the store was set up
  kQuotaViolationChange = 2,  // the app exceeded its cloud quota
  kAccountChange = 3,         // the user switched cloud account
};

class UbiquitousKeyValueStore : public Service {
 public:
  static UbiquitousKeyValueStore& defaultStore();
  static std::unique_ptr<UbiquitousKeyValueStore> Create(Device& device);

  std::optional<Value> objectForKey(const std::string& key) const;
  // Absent when nothing is stored under the key or the value is of another kind.
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  Dictionary dictionaryRepresentation() const;

  void setObject(Value value, const std::string& key);
  void setString(std::string value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Brings the in-memory values and the stored ones in line; false when that failed.
  // Called on the main queue.
  [[nodiscard]] virtual bool synchronize() = 0;

 protected:
  UbiquitousKeyValueStore() = default;
  explicit UbiquitousKeyValueStore(Dictionary values) : values_(std::move(values)) {}
  // Runs under the store's lock after every local change.
  virtual void didChangeLocked() {}
  // Posts the external-change notification for `changedKeys`.
  void postExternalChange(std::vector<std::string> changedKeys, std::int64_t reason);

  mutable std::mutex mutex_;
  Dictionary values_;
};

class SimUbiquitousKeyValueStore final : public UbiquitousKeyValueStore {
 public:
  using Interface = UbiquitousKeyValueStore;
  explicit SimUbiquitousKeyValueStore(Device& device) : device_(device) {}

  bool synchronize() override;

  // The next `times` calls of synchronize answer false.
  void failNextSynchronizations(int times);
  // Device time of every synchronize call so far, failed ones included.
  std::vector<double> synchronizeTimes() const;

  // What another device's change looks like here: each entry of `values` is written,
  // each changed key without an entry in `values` is removed, then the notification is
  // posted (on the calling thread) with `changedKeys` in their order and `reason`.
  void deliverExternalChange(const Dictionary& values,
                             std::vector<std::string> changedKeys,
                             std::int64_t reason);

 private:
  Device& device_;
  int failuresLeft_ = 0;
  std::vector<double> synchronizeTimes_;
};

class LinuxUbiquitousKeyValueStore final : public UbiquitousKeyValueStore {
 public:
  // Loads `file` when it exists.
  explicit LinuxUbiquitousKeyValueStore(std::filesystem::path file);

  bool synchronize() override;

 private:
  void didChangeLocked() override;

  std::filesystem::path file_;
};

}  // namespace tv::platform
