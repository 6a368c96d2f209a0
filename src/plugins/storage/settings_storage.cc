#include "plugins/storage/settings_storage.h"

#include "platform/user_defaults.h"

namespace tv::plugins {

using platform::UserDefaults;

std::vector<std::string> SettingsStorage::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, value] : UserDefaults::standardUserDefaults().dictionaryRepresentation())
    if (key.starts_with(namespace_)) out.push_back(key);
  return out;
}

std::optional<std::string> SettingsStorage::string(const std::string& forKey) const {
  return UserDefaults::standardUserDefaults().stringForKey(namespace_ + forKey);
}

std::map<std::string, std::string> SettingsStorage::getAll() const {
  std::map<std::string, std::string> out;
  auto& defaults = UserDefaults::standardUserDefaults();
  for (const auto& key : keys()) {
    // The name is exactly what follows the prefix. Dropping whole user-perceived
    // characters instead would swallow a combining mark right after the "." and let
    // two stored keys map to one name.
    if (auto value = defaults.stringForKey(key)) out.emplace(key.substr(namespace_.size()), *value);
  }
  return out;
}

void SettingsStorage::set(const std::string& value, const std::string& forKey) {
  UserDefaults::standardUserDefaults().setObject(platform::Value(value), namespace_ + forKey);
}

void SettingsStorage::remove(const std::string& forKey) {
  UserDefaults::standardUserDefaults().removeObjectForKey(namespace_ + forKey);
}

}  // namespace tv::plugins
