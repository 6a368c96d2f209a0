/*
 * Implements the main bundle as a mutex-guarded information dictionary and a map of string tables,
 * which the setters fill and the lookups read. It also finds the resource folder. bundleIdentifier
 * goes through objectForInfoDictionaryKey, so it reads the dictionary under that call's lock.
 */
#include "platform/bundle/bundle.h"

namespace tv::platform {

Bundle& Bundle::main() {
  return Device::current().get<Bundle>();
}

std::unique_ptr<Bundle> Bundle::Create(Device&) {
  return std::make_unique<Bundle>();
}

std::filesystem::path Bundle::ResourceFolder() {
  std::error_code ec;
  // /proc/self/exe names the running executable, so a copy moved elsewhere resolves its own
  // resources; when reading it fails, ec is set and the source tree is used.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto installed = (executable.parent_path() / TV_RESOURCES_FROM_EXECUTABLE).lexically_normal();
    // A candidate folder counts as installed only when it holds Info.json; otherwise the build
    // tree's resources are returned.
    if (std::filesystem::is_regular_file(installed / "Info.json", ec))
      return installed;
  }
  return TV_SOURCE_RESOURCES;
}

std::optional<Dictionary> Bundle::infoDictionary() const {
  std::lock_guard lock(mutex_);
  return info_;
}

std::optional<Value> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (!info_)
    return std::nullopt;
  auto it = info_->find(key);
  if (it == info_->end())
    return std::nullopt;
  return it->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  auto v = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (v && v->asString())
    return *v->asString();
  return std::nullopt;
}

std::string Bundle::localizedString(const std::string& key,
                                    const std::string& value,
                                    const std::string& table) const {
  std::lock_guard lock(mutex_);
  // An empty table name maps to "Localizable" here and in setLocalizedStrings, so readers and
  // writers use the same default key.
  auto t = tables_.find(table.empty() ? "Localizable" : table);
  if (t != tables_.end()) {
    auto e = t->second.find(key);
    if (e != t->second.end())
      return e->second;
  }
  // Example: key "ok" with no entry and value "" gives "ok"; with value "OK" it gives "OK".
  return value.empty() ? key : value;
}

void Bundle::setInfoDictionary(std::optional<Dictionary> info) {
  std::lock_guard lock(mutex_);
  info_ = std::move(info);
}

void Bundle::setLocalizedStrings(const std::string& table,
                                 std::map<std::string, std::string> strings) {
  std::lock_guard lock(mutex_);
  tables_[table.empty() ? "Localizable" : table] = std::move(strings);
}

}  // namespace tv::platform
