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
  return std::make_unique<LinuxUbiquitousKeyValueStore>(
      folder / "ubiquitous-key-value-store.sqlite",
      std::vector{folder / "ubiquitous-key-value-store.json",
                  SharedDataFolder() / "ubiquitous-key-value-store.json"});
}

std::optional<Value> UbiquitousKeyValueStore::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end())
    return std::nullopt;
  return it->second;
}

std::optional<Dictionary> UbiquitousKeyValueStore::dictionaryForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asDictionary())
    return std::nullopt;
  return *value->asDictionary();
}

std::optional<std::string> UbiquitousKeyValueStore::stringForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asString())
    return std::nullopt;
  return *value->asString();
}

Dictionary UbiquitousKeyValueStore::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void UbiquitousKeyValueStore::setObject(Value value, const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(key, std::move(value));
  didChangeLocked(key);
}

void UbiquitousKeyValueStore::setString(std::string value, const std::string& key) {
  setObject(Value(std::move(value)), key);
}

void UbiquitousKeyValueStore::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key) > 0)
    didChangeLocked(key);
}

void UbiquitousKeyValueStore::postExternalChange(std::vector<std::string> changedKeys,
                                                 std::int64_t reason) {
  Array keys(changedKeys.begin(), changedKeys.end());
  NotificationCenter::defaultCenter().post(
      kUbiquitousKeyValueStoreDidChangeExternallyNotification,
      static_cast<UbiquitousKeyValueStore*>(this),
      Dictionary{{kUbiquitousKeyValueStoreChangedKeysKey, Value(std::move(keys))},
                 {kUbiquitousKeyValueStoreChangeReasonKey, Value(reason)}});
}

}  // namespace tv::platform
