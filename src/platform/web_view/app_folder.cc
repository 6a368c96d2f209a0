/*
 * Maps request paths of the app scheme onto files under one canonical folder. resolve
 * percent-decodes the whole path before splitting it, walks its segments, and rejects "..". It
 * then canonicalises the result and keeps it only if it is still under the root and is a regular
 * file. mimeType picks the served type from the file's extension alone.
 */
#include "platform/web_view/app_folder.h"

#include <algorithm>
#include <map>

#include "platform/core/text.h"

namespace tv::platform {
namespace fs = std::filesystem;
namespace {

// Decoding comes before segment splitting, so "%2e%2e" becomes ".." and is rejected, and "%2F"
// acts as a separator. For example, "%41" gives 4*16+1 = 65.
std::optional<std::string> percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // A "%" with fewer than two characters after it, as at the end of "ab%4", makes the whole path
    // invalid.
    if (i + 2 >= in.size())
      return std::nullopt;
    int hi = HexDigitValue(in[i + 1]), lo = HexDigitValue(in[i + 2]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // A decoded NUL byte is refused outright rather than passed on to filesystem calls.
  if (out.find('\0') != std::string::npos)
    return std::nullopt;
  return out;
}

}  // namespace

// The root is stored canonical so that resolve can compare it element by element with canonical
// file paths.
std::optional<AppFolder> AppFolder::Open(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  if (ec || !fs::is_directory(canonical, ec))
    return std::nullopt;
  return AppFolder(canonical);
}

std::optional<fs::path> AppFolder::resolve(std::string_view requestPath) const {
  auto decoded = percentDecode(requestPath);
  if (!decoded)
    return std::nullopt;
  fs::path relative;
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Empty segments from "//" or a leading "/" and "." segments add nothing.
    if (segment.empty() || segment == ".")
      continue;
    if (segment == "..")
      return std::nullopt;
    relative /= fs::path(std::string(segment));
  }
  // An empty path or one ending in "/" resolves to that directory's index.html, so "/" becomes
  // root_/index.html.
  if (decoded->empty() || decoded->back() == '/')
    relative /= "index.html";

  // Symbolic links are followed, then the target must still lie inside the folder.
  std::error_code ec;
  // fs::canonical fails for a path that does not exist, so missing files are refused here.
  fs::path file = fs::canonical(root_ / relative, ec);
  if (ec)
    return std::nullopt;
  auto [rootEnd, fileIt] = std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
  // The root must be a full prefix of the file, and the file must be longer than the root, so a
  // path resolving to the root itself is refused.
  if (rootEnd != root_.end() || fileIt == file.end())
    return std::nullopt;
  if (!fs::is_regular_file(file, ec))
    return std::nullopt;
  return file;
}

std::string AppFolder::mimeType(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},      {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},          {".json", "application/json"},
      {".svg", "image/svg+xml"},   {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},    {".wasm", "application/wasm"}, {".woff", "font/woff"},
      {".woff2", "font/woff2"},    {".txt", "text/plain"},        {".map", "application/json"},
  };
  // Case is ignored, so ".PNG" matches ".png". Only the last extension counts, so "a.tar.gz" looks
  // up ".gz". Unknown or missing extensions are served as application/octet-stream.
  auto it = kTypes.find(AsciiLowercased(file.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace tv::platform
