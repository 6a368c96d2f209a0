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
//   - Linux: no cloud peer; values are kept in the app's data folder
//     ("ubiquitous-key-value-store.sqlite", see SqliteStore) and read into memory when
//     it opens; each change is written (committed) before the call that made it returns,
//     and a change that cannot be written fails and changes nothing. `synchronize` reloads
//     what other processes of the app stored meanwhile and answers whether it could. A
//     file that cannot be read leaves the values as they are and answers false; a store
//     that could not be opened or read at all fails every read and write (it never
//     starts empty in place of what it holds), and one that can only be read fails every
//     write. A value found undecodable fails the reads of its key until it is set or
//     removed. The JSON file earlier versions wrote is imported on first start and kept
//     beside, renamed; a damaged file is moved aside when opened.
//
// Unlike the platform's store, null is kept as a value, so every JSON value the web
// application stores comes back as it went in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/value.h"
#include "platform/sqlite_store/sqlite_store.h"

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

  // Absent when nothing is stored under the key, and when the value cannot be read:
  // then `failed`, when given, is set.
  std::optional<Value> objectForKey(const std::string& key, bool* failed = nullptr) const;
  // Absent also when the value is of another kind.
  std::optional<Dictionary> dictionaryForKey(const std::string& key, bool* failed = nullptr) const;
  std::optional<std::string> stringForKey(const std::string& key, bool* failed = nullptr) const;
  // Empty when the store cannot be read.
  Dictionary dictionaryRepresentation() const;

  // False when the change could not be stored; then nothing changed.
  bool setObject(Value value, const std::string& key);
  bool setString(std::string value, const std::string& key);
  bool removeObjectForKey(const std::string& key);

  // Brings the in-memory values and the stored ones in line; false when that failed.
  // Called on the main queue.
  [[nodiscard]] virtual bool synchronize() = 0;

 protected:
  UbiquitousKeyValueStore() = default;
  explicit UbiquitousKeyValueStore(Dictionary values) : values_(std::move(values)) {}
  // Runs under the store's lock before a local change of `key` is made in memory: to
  // `value`, or removed when null. False when it could not be stored; then the change is
  // not made.
  virtual bool storeLocked(const std::string& /*key*/, const Value* /*value*/) { return true; }
  // Runs under the store's lock: false when the value of `key` cannot be read.
  virtual bool readableLocked(const std::string& /*key*/) const { return true; }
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
  // Opens the database `file`, importing the first existing `legacyFiles` when it is
  // new. Without a database (reported on stderr) every read and write fails and
  // `synchronize` answers false.
  explicit LinuxUbiquitousKeyValueStore(const std::filesystem::path& file,
                                        const std::vector<std::filesystem::path>& legacyFiles = {});
  ~LinuxUbiquitousKeyValueStore() override;

  bool synchronize() override;

 private:
  explicit LinuxUbiquitousKeyValueStore(std::unique_ptr<SqliteStore> store);
  bool storeLocked(const std::string& key, const Value* value) override;
  bool readableLocked(const std::string& key) const override;
  // Reads every value afresh; false (values unchanged) when the file cannot be read.
  bool loadLocked();

  std::unique_ptr<SqliteStore> store_;
  // Whether values_ holds what the file holds; until it does, every read fails.
  bool loaded_ = false;
  // Keys whose value was found undecodable.
  std::set<std::string> unreadable_;
};

}  // namespace tv::platform
