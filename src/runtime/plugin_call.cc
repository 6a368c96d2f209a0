/*
 * Implements one plug-in call. The constructor makes sure the options are an object, and the typed
 * readers look keys up through find, returning nullopt when a key is missing or holds another JSON
 * type. Each resolve and reject builds a Settlement and passes it to settle, which is the only
 * place the responder is called.
 */
#include "runtime/plugin_call.h"

namespace tv::runtime {

// Options that are not an object, such as null or an array, are replaced by an empty object, so
// options() always returns an object.
PluginCall::PluginCall(std::string callId,
                       std::string pluginName,
                       std::string methodName,
                       JSObject options,
                       ReturnType returnType,
                       Responder responder)
    : callId_(std::move(callId)),
      pluginName_(std::move(pluginName)),
      methodName_(std::move(methodName)),
      options_(options.is_object() ? std::move(options) : JSObject::object()),
      returnType_(returnType),
      responder_(std::move(responder)) {}

const JSObject* PluginCall::find(std::string_view key) const {
  auto it = options_.find(key);
  return it == options_.end() ? nullptr : &*it;
}

std::optional<std::string> PluginCall::getString(std::string_view key) const {
  const JSObject* v = find(key);
  if (!v || !v->is_string())
    return std::nullopt;
  return v->get<std::string>();
}

std::string PluginCall::getString(std::string_view key, std::string defaultValue) const {
  auto v = getString(key);
  return v ? std::move(*v) : std::move(defaultValue);
}

std::optional<bool> PluginCall::getBool(std::string_view key) const {
  const JSObject* v = find(key);
  if (!v || !v->is_boolean())
    return std::nullopt;
  return v->get<bool>();
}

std::optional<JSObject> PluginCall::getObject(std::string_view key) const {
  const JSObject* v = find(key);
  if (!v || !v->is_object())
    return std::nullopt;
  return *v;
}

void PluginCall::resolve() {
  settle(Settlement{true, std::nullopt, std::nullopt});
}

void PluginCall::resolve(JSObject data) {
  // A result that is not an object, such as 42, becomes an empty object, so "data" is always an
  // object.
  if (!data.is_object())
    data = JSObject::object();
  settle(Settlement{true, std::move(data), std::nullopt});
}

void PluginCall::reject(std::string message,
                        std::optional<std::string> code,
                        std::optional<platform::Error> error,
                        std::optional<JSObject> data) {
  settle(Settlement{
      false, std::nullopt,
      Rejection{std::move(message), std::move(code), std::move(error), std::move(data)}});
}

void PluginCall::settle(Settlement settlement) {
  if (returnType_ == ReturnType::kNone)
    return;
  // exchange returns the previous value: the first settle sees false and goes on, and any later
  // one sees true and returns. The kNone check comes first, so a "none" call never sets the flag
  // and isSettled() stays false for it.
  if (settled_.exchange(true))
    return;
  if (responder_)
    responder_(*this, std::move(settlement));
}

}  // namespace tv::runtime
