#include "platform/data_folders/data_folders.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/bundle/bundle.h"
#include "platform/core/text.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : "";
}

fs::path home() {
  std::string h = env("HOME");
  return h.empty() ? fs::path(".") : fs::path(h);
}

std::string appName() {
  return DataFolderName(Bundle::main().bundleIdentifier().value_or(""));
}

fs::path underXdg(const char* variable, const char* fallback, const std::string& name) {
  std::string base = env(variable);
  return (base.empty() ? home() / fallback : fs::path(base)) / name;
}

// Makes `folder` (and its parents) and narrows it to the user alone. A failure is
// reported; the caller's own open then fails and says what it could not do.
fs::path ensurePrivateFolder(fs::path folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Only when it is not already private: a folder on a read-only file system refuses
  // even a change to the mode it has.
  if (!ec && (fs::status(folder, ec).permissions() & fs::perms::all) != fs::perms::owner_all && !ec)
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec)
    std::fprintf(stderr, "tessavine: cannot prepare the folder %s: %s\n",
                 BoundedForLog(folder.string()).c_str(), ec.message().c_str());
  return folder;
}

}  // namespace

std::string DataFolderName(const std::string& id) {
  bool plain = !id.empty() && id.front() != '.' && id.size() <= 255;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    plain = plain && ok;
  }
  return plain ? id : kSharedFolderName;
}

fs::path AppDataFolder() {
  if (std::string d = env("TESSAVINE_DATA_DIR"); !d.empty())
    return ensurePrivateFolder(d);
  return ensurePrivateFolder(underXdg("XDG_DATA_HOME", ".local/share", appName()));
}

fs::path AppCacheFolder() {
  if (std::string d = env("TESSAVINE_DATA_DIR"); !d.empty())
    return ensurePrivateFolder(fs::path(d) / "cache");
  return ensurePrivateFolder(underXdg("XDG_CACHE_HOME", ".cache", appName()));
}

fs::path SharedDataFolder() {
  // Earlier versions also took $TESSAVINE_DATA_DIR as their one folder.
  if (std::string d = env("TESSAVINE_DATA_DIR"); !d.empty())
    return d;
  return underXdg("XDG_DATA_HOME", ".local/share", kSharedFolderName);
}

bool MakePrivate(const fs::path& file) {
  return ::chmod(file.c_str(), S_IRUSR | S_IWUSR) == 0;
}

}  // namespace tv::platform
