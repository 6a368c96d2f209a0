#include "plugins/storage/settings_storage.h"

#include "platform/user_defaults/user_defaults.h"

namespace tv::plugins {

using platform::UserDefaults;

namespace {

// Visits the namespaced entries of one snapshot of the user defaults; false when it
// could not be read. The store keeps its keys sorted, so the namespace is one
// contiguous run starting at its lower bound.
template <class Visit>
bool forEachEntry(const std::string& ns, Visit&& visit) {
  auto values = UserDefaults::standardUserDefaults().snapshot();
  if (!values)
    return false;
  for (auto it = values->lower_bound(ns); it != values->end() && it->first.starts_with(ns); ++it)
    visit(it->first, it->second);
  return true;
}

}  // namespace

std::vector<std::string> SettingsStorage::keys() const {
  std::vector<std::string> out;
  forEachEntry(namespace_,
               [&](const std::string& key, const platform::Value&) { out.push_back(key); });
  return out;
}

std::optional<std::string> SettingsStorage::string(const std::string& forKey, bool* failed) const {
  return UserDefaults::standardUserDefaults().stringForKey(namespace_ + forKey, failed);
}

std::map<std::string, std::string> SettingsStorage::getAll() const {
  std::map<std::string, std::string> out;
  forEachSetting([&](std::string_view name, std::string_view text) {
    out.emplace_hint(out.end(), name, text);
  });
  return out;
}

bool SettingsStorage::forEachSetting(
    const std::function<void(std::string_view name, std::string_view text)>& visit) const {
  return forEachEntry(namespace_, [&](const std::string& key, const platform::Value& value) {
    // The name is exactly what follows the prefix. Dropping whole user-perceived
    // characters instead would swallow a combining mark right after the "." and let
    // two stored keys map to one name.
    std::string_view name = std::string_view(key).substr(namespace_.size());
    if (const std::string* text = value.asString()) {
      visit(name, *text);
    } else if (auto converted = UserDefaults::textOf(value)) {
      visit(name, *converted);
    }
  });
}

bool SettingsStorage::set(const std::string& value, const std::string& forKey) {
  return UserDefaults::standardUserDefaults().setObject(platform::Value(value),
                                                        namespace_ + forKey);
}

bool SettingsStorage::remove(const std::string& forKey) {
  return UserDefaults::standardUserDefaults().removeObjectForKey(namespace_ + forKey);
}

}  // namespace tv::plugins
