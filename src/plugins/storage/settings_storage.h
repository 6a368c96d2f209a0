// Text settings of the web application, kept in the standard user defaults, each under
// the namespace prefix "TS." followed by the setting's name. Holds no state but the
// namespace: every instance works on the same entries, and every operation reads or
// writes the current user defaults. A store that cannot be read or written makes the
// operation fail (see each). Safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::plugins {

class SettingsStorage {
 public:
  SettingsStorage() = default;
  virtual ~SettingsStorage() = default;

  const std::string& ns() const { return namespace_; }

  // Every user-defaults key that begins exactly (case-sensitively) with the namespace,
  // prefix included, in the store's order; none when the store cannot be read.
  virtual std::vector<std::string> keys() const;
  // Absent when nothing is stored or the store cannot be read; then `failed`, when
  // given, is set.
  virtual std::optional<std::string> string(const std::string& forKey,
                                            bool* failed = nullptr) const;
  // Name → value for every namespaced entry that reads as text; none when the store
  // cannot be read.
  virtual std::map<std::string, std::string> getAll() const;
  // False when the store could not take the change.
  virtual bool set(const std::string& value, const std::string& forKey);
  virtual bool remove(const std::string& forKey);

  // What getAll() lists, visited in name order on one snapshot of the user defaults,
  // without building the map. False, with nothing visited, when the store cannot be read.
  bool forEachSetting(
      const std::function<void(std::string_view name, std::string_view text)>& visit) const;

 private:
  const std::string namespace_ = "TS.";
};

}  // namespace tv::plugins
