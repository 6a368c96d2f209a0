// Durable storage of a Value on disk: a JSON document in which every value carries its
// kind, so integers, reals, data and dates come back as they went in. Writes go to a
// temporary file that replaces the old one, so a crash never leaves half a file.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/core/value.h"

namespace tv::platform {

nlohmann::json ArchiveValue(const Value& value);
std::optional<Value> UnarchiveValue(const nlohmann::json& archived);

// The dictionary stored in `file`; absent when there is none. A file that does not hold
// one is moved aside to `file` + ".damaged" (and reported), never silently overwritten.
std::optional<Value> ReadArchive(const std::filesystem::path& file);
[[nodiscard]] bool WriteArchive(const std::filesystem::path& file, const Value& value);

// Where the Linux faces keep durable state: $TESSAVINE_DATA_DIR, else
// $XDG_DATA_HOME/tessavine, else ~/.local/share/tessavine.
std::filesystem::path DataDirectory();

}  // namespace tv::platform
