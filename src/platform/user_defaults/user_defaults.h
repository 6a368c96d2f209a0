// The standard user defaults: typed property-list values by text key. Every reader
// takes the current values; writes are visible at once to every reader on the device.
// The simulated face keeps the values in memory for the device's life; the Linux face
// also writes them to a file after every change, so they survive a restart.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/device.h"
#include "platform/core/value.h"

namespace tv::platform {

class UserDefaults : public Service {
 public:
  static UserDefaults& standardUserDefaults();
  static std::unique_ptr<UserDefaults> Create(Device& device);

  // In memory only (simulated face).
  UserDefaults() = default;
  // Durable: loads `file` when it exists and rewrites it after every change.
  explicit UserDefaults(std::filesystem::path file);

  std::optional<Value> objectForKey(const std::string& key) const;
  // Text for text values and, as the platform's text reader does, the decimal form of
  // numbers ("1"/"0" for Booleans); absent for every other kind and for no value.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // A snapshot of every key and value.
  Dictionary dictionaryRepresentation() const;
  // The same snapshot without copying it: later writes do not change it.
  std::shared_ptr<const Dictionary> snapshot() const;
  // The text reader's rule for one value.
  static std::optional<std::string> textOf(const Value& value);
  void setObject(Value value, const std::string& key);
  void removeObjectForKey(const std::string& key);

 private:
  void persistLocked() const;

  mutable std::mutex mutex_;
  // Copied on write while a reader holds a snapshot, so snapshots cost nothing and a
  // write without outstanding snapshots changes the dictionary in place.
  std::shared_ptr<Dictionary> values_ = std::make_shared<Dictionary>();
  Dictionary& writableLocked();
  std::optional<std::filesystem::path> file_;
};

}  // namespace tv::platform
