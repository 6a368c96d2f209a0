// The app's information dictionary, read from a JSON file into the main bundle.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/core/value.h"

namespace tv::host {

// The dictionary in `file`; absent when the file cannot be read or holds no JSON
// object, with a message naming the file and the reason in `error`.
std::optional<platform::Dictionary> readInfoDictionary(const std::string& file, std::string& error);

// Installs the dictionary in `file` as the main bundle's; reports an unreadable file
// on `err` and returns false, leaving the bundle as it was.
bool loadInfoDictionary(const std::string& file, std::ostream& err);

}  // namespace tv::host
