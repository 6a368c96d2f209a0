// Durable storage of a Value on disk: a JSON document in which every value carries its
// kind, so integers, reals, data and dates come back as they went in. Writes go to a
// temporary file that replaces the old one, so a crash never leaves half a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/value.h"

namespace tv::platform {

nlohmann::json ArchiveValue(const Value& value);
// Absent when `archived` is not an archived value, or nests arrays and dictionaries more
// than kMaxJsonDepth (json_depth.h) levels deep.
std::optional<Value> UnarchiveValue(const nlohmann::json& archived);

// The dictionary stored in `file`; absent when there is none. A file that does not hold
// one is moved aside (MoveAside with ".damaged") and reported, never silently overwritten.
std::optional<Value> ReadArchive(const std::filesystem::path& file);
[[nodiscard]] bool WriteArchive(const std::filesystem::path& file, const Value& value);

// Renames `file` to `file` + `suffix`, or, when that name is taken, to the first free
// `file` + `suffix` + ".N" (N = 2, 3...), so nothing kept aside earlier is overwritten.
// The new name, or absent when the rename failed.
std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                               const std::string& suffix);

}  // namespace tv::platform
