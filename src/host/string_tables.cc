/*
 * Reads the app's string tables from en.lproj beside the information dictionary and installs each
 * readable one in the main bundle. Tables are handled one at a time, so a bad table is reported
 * and skipped while the others still load. A table must be a JSON object whose values are all
 * text. Parsing goes through the bounded reader, whose too-deep fault is named in the message.
 */
#include "host/string_tables.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/bundle/bundle.h"
#include "platform/core/json_depth.h"
#include "platform/core/text.h"

namespace tv::host {

void loadStringTables(const std::string& infoFile, std::ostream& err) {
  const auto folder = std::filesystem::path(infoFile).parent_path() / "en.lproj";
  for (const char* table : {"Localizable", "InfoPlist"}) {
    const auto file = folder / (std::string(table) + ".json");
    std::error_code ec;
    // A missing path, or one that is not a regular file, is skipped without a message; the
    // error_code keeps filesystem errors from throwing.
    if (!std::filesystem::is_regular_file(file, ec))
      continue;
    std::ifstream in(file);
    auto parsed = platform::ParseBoundedJson(in);
    const nlohmann::json& json = parsed.value;
    std::map<std::string, std::string> strings;
    bool ok = json.is_object();
    // When the top level is not an object, the loop starts at end and does nothing. One non-text
    // value rejects the whole table, e.g. {"a": "x", "b": 1}.
    for (auto it = ok ? json.begin() : json.end(); it != json.end(); ++it) {
      if (!it->is_string()) {
        ok = false;
        break;
      }
      strings[it.key()] = it->get<std::string>();
    }
    if (!ok) {
      err << "tessavine: cannot read the string table " << platform::BoundedForLog(file.string())
          << (parsed.fault == platform::BoundedJson::Fault::kTooDeep
                  ? ": " + platform::NestedTooDeeplyReason()
                  : std::string())
          << "\n";
      continue;
    }
    platform::Bundle::main().setLocalizedStrings(table, std::move(strings));
  }
}

}  // namespace tv::host
