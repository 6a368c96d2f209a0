#include "runtime/wire.h"

namespace tv::runtime::wire {
namespace {

std::string dumpSafe(const nlohmann::json& j) {
  // Invalid UTF-8 from a plug-in must not throw while encoding: replace it.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Deeper nesting than any call needs is refused before parsing: converting and
// printing such values recurses, and the wire must not be able to exhaust the stack.
constexpr int kMaxDepth = 128;

bool nestedTooDeeply(std::string_view line) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth)
        return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Decoded decodeCall(std::string_view line) {
  if (nestedTooDeeply(line))
    return BadMessage{std::nullopt, "Message is nested too deeply"};
  auto message = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded())
    return BadMessage{std::nullopt, "Message is not JSON"};
  return decodeMessage(std::move(message));
}

Decoded decodeMessage(nlohmann::json message) {
  if (!message.is_object())
    return BadMessage{std::nullopt, "Message is not a JSON object"};
  if (message.contains("hello") && !message.contains("id"))
    return HelloMessage{};
  auto id = message.find("id");
  if (id == message.end() || !(id->is_string() || id->is_number()))
    return BadMessage{std::nullopt, "Message has no id"};
  CallMessage call;
  call.id = std::move(*id);
  auto plugin = message.find("plugin");
  if (plugin == message.end() || !plugin->is_string())
    return BadMessage{call.id, "Missing plugin name"};
  auto method = message.find("method");
  if (method == message.end() || !method->is_string())
    return BadMessage{call.id, "Missing method name"};
  call.plugin = std::move(plugin->get_ref<std::string&>());
  call.method = std::move(method->get_ref<std::string&>());
  auto options = message.find("options");
  if (options == message.end()) {
    call.options = JSObject::object();
  } else {
    // Checked by the bridge once it knows the method: a "none" call is never answered.
    call.options = std::move(*options);
  }
  return call;
}

std::string encodeSettlement(const nlohmann::json& id, const Settlement& s) {
  if (s.ok) {
    // Written directly: building a JSON object only to print it doubles the cost of
    // the most common answer.
    std::string out = "{\"id\":" + dumpSafe(id) + ",\"ok\":true";
    if (s.data) {
      out += ",\"data\":";
      out += dumpSafe(*s.data);
    }
    out += '}';
    return out;
  }
  nlohmann::json out = {{"id", id}, {"ok", false}};
  {
    nlohmann::json error = {{"message", s.rejection ? s.rejection->message : std::string()}};
    if (s.rejection && s.rejection->code)
      error["code"] = *s.rejection->code;
    if (s.rejection && s.rejection->data)
      error["data"] = *s.rejection->data;
    out["error"] = std::move(error);
  }
  return dumpSafe(out);
}

std::string encodeRejection(const nlohmann::json& id, std::string_view message) {
  Settlement s{false, std::nullopt, Rejection{std::string(message)}};
  return encodeSettlement(id, s);
}

std::string encodeEvent(std::string_view plugin, std::string_view event, const JSObject& data) {
  nlohmann::json out = {{"plugin", plugin}, {"event", event}, {"data", data}};
  return dumpSafe(out);
}

std::string encodePluginTables(const nlohmann::json& tables) {
  return dumpSafe({{"plugins", tables}});
}

std::string idText(const nlohmann::json& id) {
  return id.is_string() ? id.get<std::string>() : id.dump();
}

}  // namespace tv::runtime::wire
