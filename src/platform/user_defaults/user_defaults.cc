/*
 * Stores user defaults either in an in-memory dictionary guarded by a mutex or, when durable, in a
 * SqliteStore that every read and write goes straight to. The durable_ flag, not the store's
 * presence, picks the path, so a store that failed to open still takes the durable branch and
 * fails. In memory, readers share a snapshot, and writers copy the dictionary only while a
 * snapshot is held.
 */
#include "platform/user_defaults/user_defaults.h"

#include <charconv>
#include <cstdlib>

#include "platform/data_folders/data_folders.h"
#include "platform/sqlite_store/sqlite_store.h"

namespace tv::platform {

UserDefaults& UserDefaults::standardUserDefaults() {
  return Device::current().get<UserDefaults>();
}

std::unique_ptr<UserDefaults> UserDefaults::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<UserDefaults>();
  auto folder = AppDataFolder();
  return std::make_unique<UserDefaults>(
      folder / "user-defaults.sqlite",
      std::vector{folder / "user-defaults.json", SharedDataFolder() / "user-defaults.json"});
}

UserDefaults::UserDefaults(const std::filesystem::path& file,
                           const std::vector<std::filesystem::path>& legacyFiles)
    : UserDefaults(SqliteStore::Open(file, legacyFiles)) {}

UserDefaults::UserDefaults(std::unique_ptr<SqliteStore> store)
    : store_(std::move(store)), durable_(true) {}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<const Dictionary> UserDefaults::snapshot() const {
  // A durable object with no store answers null, which dictionaryRepresentation() turns into an
  // empty dictionary.
  if (durable_ && !store_)
    return nullptr;
  if (store_) {
    auto values = store_->all();
    return values ? std::make_shared<const Dictionary>(std::move(*values)) : nullptr;
  }
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key, bool* failed) const {
  if (durable_) {
    std::optional<Value> value;
    // With no store, ok stays false, so failed is set and the value is absent.
    bool ok = store_ && store_->get(key, &value);
    if (failed)
      *failed = !ok;
    return value;
  }
  if (failed)
    *failed = false;
  auto values = snapshot();
  auto it = values->find(key);
  if (it == values->end())
    return std::nullopt;
  return it->second;
}

// Checks the kinds in order (text, integer, Boolean, real); a value of any other kind gives no
// text.
std::optional<std::string> UserDefaults::textOf(const Value& v) {
  if (auto* s = v.asString())
    return *s;
  if (auto* i = v.asInteger())
    return std::to_string(*i);
  if (auto* b = v.asBool())
    return *b ? "1" : "0";
  if (auto* d = v.asReal()) {
    // The shortest text that reads back as the same number: 0.1 is "0.1".
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    if (ec == std::errc())
      return std::string(buf, end);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key, bool* failed) const {
  auto value = objectForKey(key, failed);
  if (!value)
    return std::nullopt;
  return textOf(*value);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  auto values = snapshot();
  return values ? *values : Dictionary();
}

// Called with mutex_ held. A snapshot still out raises the count above one, e.g. to 2, so the
// write goes to a fresh copy and the snapshot keeps the old values.
Dictionary& UserDefaults::writableLocked() {
  // Only this object holds the dictionary (checked under the lock that hands out
  // snapshots), so nobody can observe the change in place.
  if (values_.use_count() != 1)
    values_ = std::make_shared<Dictionary>(*values_);
  return *values_;
}

bool UserDefaults::setObject(Value value, const std::string& key) {
  if (durable_)
    return store_ && store_->set(key, value);
  std::lock_guard lock(mutex_);
  writableLocked().insert_or_assign(key, std::move(value));
  return true;
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
  if (durable_)
    return store_ && store_->remove(key);
  std::lock_guard lock(mutex_);
  // Checking first avoids copying the dictionary just to erase a missing key; removing a missing
  // key still returns true.
  if (values_->count(key))
    writableLocked().erase(key);
  return true;
}

}  // namespace tv::platform
