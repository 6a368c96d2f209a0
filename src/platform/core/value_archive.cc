/*
 * Stores Values on disk as tagged JSON: ArchiveValue wraps each value in a one-key object naming
 * its kind, unarchive checks that shape recursively and refuses anything else, and ReadArchive and
 * WriteArchive move whole files through the two. A file that does not read back as a dictionary is
 * renamed aside by MoveAside rather than left for the next write to replace.
 */
#include "platform/core/value_archive.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "platform/core/json_depth.h"
#include "platform/core/text.h"

namespace tv::platform {

nlohmann::json ArchiveValue(const Value& value) {
  using K = Value::Kind;
  switch (value.kind()) {
    case K::kNull:
      return {{"null", nullptr}};
    case K::kBool:
      return {{"bool", *value.asBool()}};
    case K::kInteger:
      return {{"int", *value.asInteger()}};
    case K::kReal:
      // Reals go through toJson, so NaN and infinities are stored as null and read back as 0.0.
      return {{"real", value.toJson()}};
    case K::kString:
      return {{"string", *value.asString()}};
    case K::kData:
      // Data is stored as an array of byte numbers, not base64; dates as seconds, not the
      // milliseconds toJson uses.
      return {{"data", *value.asData()}};
    case K::kDate:
      return {{"date", value.asDate()->secondsSince1970}};
    case K::kArray: {
      auto items = nlohmann::json::array();
      for (const auto& e : *value.asArray())
        items.push_back(ArchiveValue(e));
      return {{"array", std::move(items)}};
    }
    case K::kDictionary: {
      auto items = nlohmann::json::object();
      for (const auto& [k, v] : *value.asDictionary())
        items[k] = ArchiveValue(v);
      return {{"dict", std::move(items)}};
    }
  }
  return {{"null", nullptr}};
}

namespace {

// `depth`: the arrays and dictionaries around this value. A store holds what the wire
// let in, so a value nested deeper than the wire allows is damage, refused before the
// recursion could exhaust the stack.
std::optional<Value> unarchive(const nlohmann::json& a, int depth) {
  // Every archived value is an object with exactly one key; {} or an object with two keys is
  // refused.
  if (!a.is_object() || a.size() != 1)
    return std::nullopt;
  auto first = a.begin();
  const std::string& kind = first.key();
  const nlohmann::json& v = first.value();
  if (kind == "null")
    return Value();
  if (kind == "bool" && v.is_boolean())
    return Value(v.get<bool>());
  if (kind == "int" && v.is_number_integer())
    return Value(v.get<std::int64_t>());
  if (kind == "real" && (v.is_number() || v.is_null()))
    return Value(v.is_null() ? 0.0 : v.get<double>());
  if (kind == "string" && v.is_string())
    return Value(v.get<std::string>());
  if (kind == "data" && v.is_array()) {
    Data bytes;
    for (const auto& b : v) {
      // Anything but an unsigned number up to 255 fails the whole data value, and with it every
      // enclosing array and dictionary.
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
        return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
    }
    return Value(std::move(bytes));
  }
  if (kind == "date" && v.is_number())
    return Value(Date{v.get<double>()});
  // Checked before recursing: the top value is depth 0, and a container already at kMaxJsonDepth
  // is refused.
  if ((kind == "array" || kind == "dict") && depth >= kMaxJsonDepth)
    return std::nullopt;
  if (kind == "array" && v.is_array()) {
    Array out;
    for (const auto& e : v) {
      auto item = unarchive(e, depth + 1);
      if (!item)
        return std::nullopt;
      out.push_back(std::move(*item));
    }
    return Value(std::move(out));
  }
  if (kind == "dict" && v.is_object()) {
    Dictionary out;
    for (const auto& [k, e] : v.items()) {
      auto item = unarchive(e, depth + 1);
      if (!item)
        return std::nullopt;
      out.emplace(k, std::move(*item));
    }
    return Value(std::move(out));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Value> UnarchiveValue(const nlohmann::json& archived) {
  return unarchive(archived, 0);
}

std::optional<Value> ReadArchive(const std::filesystem::path& file) {
  std::optional<Value> value;
  {
    // The stream lives in this block so it is closed before MoveAside renames the file; a file
    // that cannot be opened, a missing one included, returns absent without being moved.
    std::ifstream in(file);
    if (!in)
      return std::nullopt;
    auto parsed = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded())
      value = UnarchiveValue(parsed);
  }
  // Covers a parse failure, an invalid archive, and a valid one whose top value is not a
  // dictionary.
  if (!value || !value->asDictionary()) {
    // The store starts empty and its next write replaces the file: move the unreadable
    // one aside first, so what it held can still be recovered by hand.
    auto aside = MoveAside(file, ".damaged");
    std::fprintf(stderr, "tessavine: %s is unreadable; moved to %s\n",
                 BoundedForLog(file.string()).c_str(),
                 aside ? BoundedForLog(aside->string()).c_str() : "nowhere (rename failed)");
    return std::nullopt;
  }
  return value;
}

bool WriteArchive(const std::filesystem::path& file, const Value& value) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  auto temp = file;
  // The process id in the temporary name keeps two processes writing the same store from sharing
  // one temporary file; the rename then swaps it in for the target.
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out)
      return false;
    out << ArchiveValue(value).dump();
    out.flush();
    if (!out)
      return false;
  }
  std::filesystem::rename(temp, file, ec);
  return !ec;
}

std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                               const std::string& suffix) {
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    auto aside = file;
    aside += suffix;
    if (n > 1)
      aside += "." + std::to_string(n);
    // symlink_status counts any link, even a dangling one, as taken; for file s.json and suffix
    // .damaged the tries go s.json.damaged, s.json.damaged.2, and so on up to .999, then absent.
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec)))
      continue;
    std::filesystem::rename(file, aside, ec);
    if (ec)
      return std::nullopt;
    return aside;
  }
  return std::nullopt;
}

}  // namespace tv::platform
