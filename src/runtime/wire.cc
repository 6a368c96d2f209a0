#include "runtime/wire.h"

namespace tv::runtime::wire {
namespace {

std::string dumpSafe(const nlohmann::json& j) {
  // Invalid UTF-8 from a plug-in must not throw while encoding: replace it.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Decoded decodeCall(std::string_view line) {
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
  nlohmann::json out = {{"id", id}, {"ok", s.ok}};
  if (s.ok) {
    if (s.data)
      out["data"] = *s.data;
  } else {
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
