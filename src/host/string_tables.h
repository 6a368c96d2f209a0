// The app's localised string tables, read from JSON files beside its information
// dictionary: <folder>/en.lproj/<Table>.json, one object of key → text per table
// ("Localizable" for the default table, "InfoPlist").
#pragma once

#include <ostream>
#include <string>

namespace tv::host {

// Installs the tables found next to `infoFile` in the main bundle; reports a table
// that exists but cannot be read on `err`. Missing tables are left out silently.
void loadStringTables(const std::string& infoFile, std::ostream& err);

}  // namespace tv::host
