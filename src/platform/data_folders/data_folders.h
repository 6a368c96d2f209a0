// Where the Linux faces keep the app's own files: one data folder and one cache folder
// per app, named after the main bundle's identifier, so two apps never see each other's
// settings, identifiers or web data. Both folders are made on first use with mode 0700
// (an existing one is narrowed to it); the files in them are the user's alone (0600).
//
//   data:  $TESSAVINE_DATA_DIR when set, else $XDG_DATA_HOME/<name>,
//          else ~/.local/share/<name>
//   cache: <data>/cache when $TESSAVINE_DATA_DIR is set, else $XDG_CACHE_HOME/<name>,
//          else ~/.cache/<name>
//
// <name> is the bundle identifier when it is a plain folder name (letters, digits, '-',
// '_' and '.', not starting with '.'); an app without one, or with an identifier that
// could name another path, gets "tessavine", the folder every app shared before.
// Safe from any thread; reads the main bundle of the current device.
#pragma once

#include <filesystem>
#include <string>

namespace tv::platform {

inline constexpr char kSharedFolderName[] = "tessavine";

// The folder name for `bundleIdentifier` (see above).
std::string DataFolderName(const std::string& bundleIdentifier);

std::filesystem::path AppDataFolder();
std::filesystem::path AppCacheFolder();
// The folder every app shared before data was kept per app: where earlier versions left
// their files, read once to import them ($TESSAVINE_DATA_DIR when set, as then).
std::filesystem::path SharedDataFolder();

// Narrows `file` to the user alone (0600); false when it cannot.
bool MakePrivate(const std::filesystem::path& file);

}  // namespace tv::platform
