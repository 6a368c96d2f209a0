// The wire format between the web application and the bridge: one JSON object per
// line, whatever carries the lines (a pipe, a web view's message channel).
//
//   call      {"id": "7", "plugin": "SettingsStorage", "method": "set", "options": {...}}
//   resolved  {"id": "7", "ok": true}  or  {"id": "7", "ok": true, "data": {...}}
//   rejected  {"id": "7", "ok": false, "error": {"message": "...", "code": "...", "data": {...}}}
//   event     {"plugin": "Favorites", "event": "change", "data": {...}}
//   hello     {"hello": true}   (page → native: the page's bridge started in a new
//             document, whose listeners start empty, and needs the method tables, which
//             "plugins" answers)
//   plugins   {"plugins": {"SettingsStorage": {"getAll": "promise", ...}, ...}}
//             (native → page: every registered plug-in's methods and return styles, so
//             the page knows which methods are never answered)
//
// "options" may be absent (an empty object). "code" and "data" appear in "error" only
// when the rejection carries them. Ids are echoed exactly as the call gave them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "runtime/plugin_call.h"

namespace tv::runtime::wire {

struct CallMessage {
  nlohmann::json id;  // text (or a number, echoed as given)
  std::string plugin;
  std::string method;
  JSObject options;  // as sent; anything but an object is refused by the bridge
};

// A line that is not a usable call. With an id it is answered with the message;
// without one it can only be reported locally.
struct BadMessage {
  std::optional<nlohmann::json> id;
  std::string message;
};

struct HelloMessage {};

using Decoded = std::variant<CallMessage, BadMessage, HelloMessage>;

// Parses one line. Never throws. Lines nested more than 128 levels deep are refused.
Decoded decodeCall(std::string_view line);
// Decodes an already parsed message.
Decoded decodeMessage(nlohmann::json message);

std::string encodeSettlement(const nlohmann::json& id, const Settlement& settlement);
std::string encodeRejection(const nlohmann::json& id, std::string_view message);
std::string encodeEvent(std::string_view plugin, std::string_view event, const JSObject& data);
// `tables`: {jsName: {method: "promise" | "none"}}.
std::string encodePluginTables(const nlohmann::json& tables);

// The id as text: the string itself, or the JSON form of a number.
std::string idText(const nlohmann::json& id);

}  // namespace tv::runtime::wire
