#include <cstdio>

#include "platform/key_value_store/ubiquitous_key_value_store.h"

namespace tv::platform {

LinuxUbiquitousKeyValueStore::LinuxUbiquitousKeyValueStore(
    const std::filesystem::path& file,
    const std::vector<std::filesystem::path>& legacyFiles)
    : LinuxUbiquitousKeyValueStore(SqliteStore::Open(file, legacyFiles)) {}

LinuxUbiquitousKeyValueStore::LinuxUbiquitousKeyValueStore(std::unique_ptr<SqliteStore> store)
    : store_(std::move(store)) {
  // A store that cannot be read (a file damaged since it was checked) starts empty; it
  // then refuses every write, which stays unsaved, and is moved aside at the next start.
  if (auto stored = store_ ? store_->all() : std::nullopt)
    values_ = std::move(*stored);
  if (!store_)
    std::fprintf(stderr, "tessavine: the key-value store is kept in memory only\n");
}

LinuxUbiquitousKeyValueStore::~LinuxUbiquitousKeyValueStore() = default;

bool LinuxUbiquitousKeyValueStore::storeLocked(const std::string& key) {
  auto it = values_.find(key);
  return it == values_.end() ? store_->remove(key) : store_->set(key, it->second);
}

bool LinuxUbiquitousKeyValueStore::synchronize() {
  std::lock_guard lock(mutex_);
  if (!store_)
    return false;
  std::erase_if(unsaved_, [&](const std::string& key) { return storeLocked(key); });
  // What other processes of the app stored meanwhile; changes not stored yet stay. A
  // store that cannot be read leaves the values as they are.
  auto read = store_->all();
  if (!read)
    return false;
  Dictionary stored = std::move(*read);
  for (const auto& key : unsaved_) {
    stored.erase(key);
    if (auto it = values_.find(key); it != values_.end())
      stored.insert_or_assign(key, it->second);
  }
  values_ = std::move(stored);
  return unsaved_.empty();
}

void LinuxUbiquitousKeyValueStore::didChangeLocked(const std::string& key) {
  if (!store_ || !storeLocked(key))
    unsaved_.insert(key);
  else
    unsaved_.erase(key);
}

}  // namespace tv::platform
