#include "platform/user_defaults/user_defaults.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/core/value_archive.h"

namespace tv::platform {

UserDefaults& UserDefaults::standardUserDefaults() {
  return Device::current().get<UserDefaults>();
}

std::unique_ptr<UserDefaults> UserDefaults::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<UserDefaults>();
  return std::make_unique<UserDefaults>(DataDirectory() / "user-defaults.json");
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  if (auto stored = ReadArchive(*file_); stored && stored->asDictionary())
    values_ = std::make_shared<Dictionary>(*stored->asDictionary());
}

std::shared_ptr<const Dictionary> UserDefaults::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
  auto values = snapshot();
  auto it = values->find(key);
  if (it == values->end())
    return std::nullopt;
  return it->second;
}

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

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  auto values = snapshot();
  auto it = values->find(key);
  if (it == values->end())
    return std::nullopt;
  return textOf(it->second);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  return *snapshot();
}

Dictionary& UserDefaults::writableLocked() {
  // Only this object holds the dictionary (checked under the lock that hands out
  // snapshots), so nobody can observe the change in place.
  if (values_.use_count() != 1)
    values_ = std::make_shared<Dictionary>(*values_);
  return *values_;
}

void UserDefaults::setObject(Value value, const std::string& key) {
  std::lock_guard lock(mutex_);
  writableLocked().insert_or_assign(key, std::move(value));
  persistLocked();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!values_->count(key))
    return;
  writableLocked().erase(key);
  persistLocked();
}

void UserDefaults::persistLocked() const {
  if (file_ && !WriteArchive(*file_, Value(*values_)))
    std::fprintf(stderr, "tessavine: could not write %s\n", file_->c_str());
}

}  // namespace tv::platform
