#include <cstdio>

#include "platform/key_value_store/ubiquitous_key_value_store.h"

namespace tv::platform {

LinuxUbiquitousKeyValueStore::LinuxUbiquitousKeyValueStore(
    const std::filesystem::path& file,
    const std::vector<std::filesystem::path>& legacyFiles)
    : LinuxUbiquitousKeyValueStore(SqliteStore::Open(file, legacyFiles)) {}

LinuxUbiquitousKeyValueStore::LinuxUbiquitousKeyValueStore(std::unique_ptr<SqliteStore> store)
    : store_(std::move(store)) {
  std::lock_guard lock(mutex_);
  // A first read that meets undecodable values sets them aside; the second reads the rest.
  if (store_ && !loadLocked() && !loadLocked())
    std::fprintf(stderr,
                 "tessavine: the key-value store cannot be read; reading and changing it "
                 "fail until it can\n");
}

LinuxUbiquitousKeyValueStore::~LinuxUbiquitousKeyValueStore() = default;

bool LinuxUbiquitousKeyValueStore::loadLocked() {
  auto read = store_->all();
  auto unreadable = read ? store_->damagedKeys() : std::nullopt;
  if (!read || !unreadable)
    return false;
  values_ = std::move(*read);
  unreadable_ = std::move(*unreadable);
  loaded_ = true;
  return true;
}

bool LinuxUbiquitousKeyValueStore::readableLocked(const std::string& key) const {
  return loaded_ && !unreadable_.contains(key);
}

bool LinuxUbiquitousKeyValueStore::storeLocked(const std::string& key, const Value* value) {
  // Before it has been read, a change would be answered against values it never saw.
  if (!loaded_ || !(value ? store_->set(key, *value) : store_->remove(key)))
    return false;
  unreadable_.erase(key);
  return true;
}

bool LinuxUbiquitousKeyValueStore::synchronize() {
  std::lock_guard lock(mutex_);
  // What other processes of the app stored meanwhile. A store that cannot be read leaves
  // the values as they are.
  return store_ && loadLocked();
}

}  // namespace tv::platform
