/*
 * Shared core of the key-value store faces. The values live in values_ under mutex_. Reads consult
 * readableLocked and writes consult storeLocked, both under that lock. Memory changes only after
 * storeLocked agrees, so a write that cannot be stored leaves values_ as it was.
 */
#include "platform/key_value_store/ubiquitous_key_value_store.h"

#include "platform/core/notification_center.h"
#include "platform/data_folders/data_folders.h"

namespace tv::platform {

UbiquitousKeyValueStore& UbiquitousKeyValueStore::defaultStore() {
  return Device::current().get<UbiquitousKeyValueStore>();
}

std::unique_ptr<UbiquitousKeyValueStore> UbiquitousKeyValueStore::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimUbiquitousKeyValueStore>(device);
  auto folder = AppDataFolder();
  // The app's own legacy file is listed before the shared one, so it is the one imported when both
  // exist.
  return std::make_unique<LinuxUbiquitousKeyValueStore>(
      folder / "ubiquitous-key-value-store.sqlite",
      std::vector{folder / "ubiquitous-key-value-store.json",
                  SharedDataFolder() / "ubiquitous-key-value-store.json"});
}

std::optional<Value> UbiquitousKeyValueStore::objectForKey(const std::string& key,
                                                           bool* failed) const {
  std::lock_guard lock(mutex_);
  bool readable = readableLocked(key);
  // failed reports unreadability only: a readable key with nothing stored leaves it false.
  if (failed)
    *failed = !readable;
  auto it = values_.find(key);
  if (!readable || it == values_.end())
    return std::nullopt;
  return it->second;
}

std::optional<Dictionary> UbiquitousKeyValueStore::dictionaryForKey(const std::string& key,
                                                                    bool* failed) const {
  auto value = objectForKey(key, failed);
  // A value of another kind is absent too, but failed stays false, so a wrong kind can be told
  // apart from an unreadable key.
  if (!value || !value->asDictionary())
    return std::nullopt;
  return *value->asDictionary();
}

std::optional<std::string> UbiquitousKeyValueStore::stringForKey(const std::string& key,
                                                                 bool* failed) const {
  auto value = objectForKey(key, failed);
  if (!value || !value->asString())
    return std::nullopt;
  return *value->asString();
}

Dictionary UbiquitousKeyValueStore::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  // Readability is checked with the empty key. On the Linux face this fails before the first load,
  // and also while the empty key's value is undecodable.
  if (!readableLocked(""))
    return {};
  return values_;
}

bool UbiquitousKeyValueStore::setObject(Value value, const std::string& key) {
  std::lock_guard lock(mutex_);
  // storeLocked sees the value before it is moved into the map. removeObjectForKey passes null to
  // mean removal.
  if (!storeLocked(key, &value))
    return false;
  values_.insert_or_assign(key, std::move(value));
  return true;
}

bool UbiquitousKeyValueStore::setString(std::string value, const std::string& key) {
  return setObject(Value(std::move(value)), key);
}

bool UbiquitousKeyValueStore::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!storeLocked(key, nullptr))
    return false;
  values_.erase(key);
  return true;
}

void UbiquitousKeyValueStore::postExternalChange(std::vector<std::string> changedKeys,
                                                 std::int64_t reason) {
  Array keys(changedKeys.begin(), changedKeys.end());
  // The store is passed as the base pointer, so observers receive a UbiquitousKeyValueStore*
  // whatever the face. The keys keep the order they were given in.
  NotificationCenter::defaultCenter().post(
      kUbiquitousKeyValueStoreDidChangeExternallyNotification,
      static_cast<UbiquitousKeyValueStore*>(this),
      Dictionary{{kUbiquitousKeyValueStoreChangedKeysKey, Value(std::move(keys))},
                 {kUbiquitousKeyValueStoreChangeReasonKey, Value(reason)}});
}

}  // namespace tv::platform
