// The standard user defaults: typed property-list values by text key. Every reader
// takes the current values; writes are visible at once to every reader on the device.
// The simulated face keeps the values in memory for the device's life. The Linux face
// keeps them in the app's data folder ("user-defaults.sqlite", see SqliteStore): every
// read goes to the database, so it also sees what another process of the same app
// wrote, and a write returns once it has committed. The JSON file earlier versions wrote
// ("user-defaults.json", in the app's folder or the folder all apps shared) is imported
// on first start and kept beside, renamed. A database that can be read but not written
// answers reads and fails every write; one that cannot be opened at all (reported on
// stderr) fails every read and write: nothing is kept in memory in its place. A damaged
// one is moved aside when opened (see SqliteStore); a read or write that fails later says
// so to its caller (the in-memory face never fails).
// Safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/value.h"
#include "platform/sqlite_store/sqlite_store.h"

namespace tv::platform {

class UserDefaults : public Service {
 public:
  static UserDefaults& standardUserDefaults();
  static std::unique_ptr<UserDefaults> Create(Device& device);

  // In memory only (simulated face).
  UserDefaults() = default;
  // Durable: the database `file`, importing the first existing `legacyFiles` when the
  // database is new.
  explicit UserDefaults(const std::filesystem::path& file,
                        const std::vector<std::filesystem::path>& legacyFiles = {});
  // Durable in `store`; when null (it could not be opened) every read and write fails.
  explicit UserDefaults(std::unique_ptr<SqliteStore> store);
  ~UserDefaults() override;

  // Absent when nothing is stored, and when the store could not be read: then `failed`,
  // when given, is set.
  std::optional<Value> objectForKey(const std::string& key, bool* failed = nullptr) const;
  // Text for text values and, as the platform's text reader does, the decimal form of
  // numbers ("1"/"0" for Booleans); absent for every other kind and for no value.
  std::optional<std::string> stringForKey(const std::string& key, bool* failed = nullptr) const;
  // A snapshot of every key and value (on the Linux face, read afresh); empty when the
  // store could not be read.
  Dictionary dictionaryRepresentation() const;
  // The same snapshot without copying it in memory: later writes do not change it. Null
  // when the store could not be read.
  std::shared_ptr<const Dictionary> snapshot() const;
  // The text reader's rule for one value.
  static std::optional<std::string> textOf(const Value& value);
  // False when the change could not be stored; then nothing changed.
  bool setObject(Value value, const std::string& key);
  bool removeObjectForKey(const std::string& key);

 private:
  mutable std::mutex mutex_;
  // Copied on write while a reader holds a snapshot, so snapshots cost nothing and a
  // write without outstanding snapshots changes the dictionary in place.
  std::shared_ptr<Dictionary> values_ = std::make_shared<Dictionary>();
  Dictionary& writableLocked();
  // The Linux face's database; null in memory, and when it could not be opened.
  std::unique_ptr<SqliteStore> store_;
  bool durable_ = false;
};

}  // namespace tv::platform
