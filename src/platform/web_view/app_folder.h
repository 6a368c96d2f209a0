// The web application's folder, as the app scheme serves it: a request path maps to a
// regular file inside the folder or to nothing (the scheme answers 404). "..", encoded
// "..", and symbolic links that lead out of the folder all map to nothing.
// Immutable after Open; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::platform {

class AppFolder {
 public:
  // Absent when `root` is not a readable directory.
  static std::optional<AppFolder> Open(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  // `requestPath` is the URL's path, still percent-encoded ("/", "/js/app.js").
  // A path ending in "/" means the index.html of that directory.
  std::optional<std::filesystem::path> resolve(std::string_view requestPath) const;

  // The media type served for a file, from its extension.
  static std::string mimeType(const std::filesystem::path& file);

 private:
  explicit AppFolder(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;  // canonical
};

}  // namespace tv::platform
