// The main bundle: the app's information dictionary, its bundle identifier and its
// localised string tables. The simulated face starts empty and is set by the test;
// the host loads the app's own information dictionary into it at start-up.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/device.h"
#include "platform/core/value.h"

namespace tv::platform {

class Bundle : public Service {
 public:
  static Bundle& main();
  static std::unique_ptr<Bundle> Create(Device&);
  // The folder of the files the shell reads at run time (the information dictionary,
  // its string tables, the push client's options): where the shell is installed, the
  // one its install rules put beside the executable (<prefix>/share/tessavine, found
  // from the running executable, so a staged copy finds its own); elsewhere (the build
  // tree) the source tree's resources/.
  static std::filesystem::path ResourceFolder();

  // Absent when the bundle has none.
  std::optional<Dictionary> infoDictionary() const;
  // Absent, or a value of any type, for one key of the information dictionary.
  std::optional<Value> objectForInfoDictionaryKey(const std::string& key) const;
  // "CFBundleIdentifier" when it is text.
  std::optional<std::string> bundleIdentifier() const;
  // The text for `key` in `table` (empty or absent: "Localizable"); `value` when the
  // table has no entry, or the key itself when `value` is empty too.
  std::string localizedString(const std::string& key,
                              const std::string& value = {},
                              const std::string& table = {}) const;

  void setInfoDictionary(std::optional<Dictionary> info);
  void setLocalizedStrings(const std::string& table, std::map<std::string, std::string> strings);

 private:
  mutable std::mutex mutex_;
  std::optional<Dictionary> info_;
  std::map<std::string, std::map<std::string, std::string>> tables_;
};

}  // namespace tv::platform
