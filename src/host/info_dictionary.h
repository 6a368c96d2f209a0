// The app's information dictionary, read from a JSON file into the main bundle.
#pragma once

#include <ostream>
#include <string>

namespace tv::host {

// Installs the dictionary in `file` as the main bundle's; reports an unreadable file
// on `err` and leaves the bundle as it was.
void loadInfoDictionary(const std::string& file, std::ostream& err);

}  // namespace tv::host
