/*
 * Reads a JSON object from a file into a platform dictionary and installs it as the main bundle's
 * information dictionary, reporting any failure as one line of text on the given stream.
 */
#include "host/info_dictionary.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/bundle/bundle.h"
#include "platform/core/json_depth.h"
#include "platform/core/text.h"
#include "platform/core/value.h"

namespace tv::host {

std::optional<platform::Dictionary> readInfoDictionary(const std::string& file,
                                                       std::string& error) {
  auto fail = [&](const std::string& why) -> std::optional<platform::Dictionary> {
    error = "cannot read the information dictionary " + platform::BoundedForLog(file) + ": " + why;
    return std::nullopt;
  };
  std::error_code ec;
  // With the error_code overload a failed check returns false instead of throwing, and opening the
  // file below then reports the real cause.
  if (std::filesystem::is_directory(file, ec))
    return fail("it is a folder, not a file");
  std::ifstream in(file);
  if (!in)
    return fail(std::strerror(errno));
  platform::BoundedJson parsed;
  try {
    parsed = platform::ParseBoundedJson(in);
  } catch (const std::ios_base::failure&) {  // the stream's buffer throws on a read error
    return fail(std::strerror(errno));
  }
  // Depth is checked before the general fault so that a too deeply nested file gets its own reason
  // rather than "not JSON".
  if (parsed.fault == platform::BoundedJson::Fault::kTooDeep)
    return fail(platform::NestedTooDeeplyReason());
  const nlohmann::json& info = parsed.value;
  if (parsed.fault != platform::BoundedJson::Fault::kNone)
    return fail("not JSON");
  if (!info.is_object())
    return fail("not a JSON object");
  return *platform::Value::FromJson(info).asDictionary();
}

bool loadInfoDictionary(const std::string& file, std::ostream& err) {
  std::string error;
  auto info = readInfoDictionary(file, error);
  // On failure the bundle's existing dictionary is kept.
  if (!info) {
    err << "tessavine: " << error << "\n";
    return false;
  }
  platform::Bundle::main().setInfoDictionary(std::move(*info));
  return true;
}

}  // namespace tv::host
