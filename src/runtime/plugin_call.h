// One call of a plug-in method from the web application.
//
// Option readers: an absent key, or a value of another JSON type, reads as absent (a
// number is never a Boolean, a Boolean never a number or text).
//
// Settling: a "promise" call is settled at most once; a second resolve or reject is
// ignored. A "none" call is never answered. Settling is safe from any thread; the
// answer reaches the page through the bridge's main queue.
//
// Lifetime: held by shared pointer. A closure that will settle the call later keeps it
// alive by holding that pointer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/error.h"

namespace tv::runtime {

// A result object or event payload: always a JSON object.
using JSObject = nlohmann::json;

enum class ReturnType { kPromise, kNone };

struct Rejection {
  std::string message;
  std::optional<std::string> code;
  std::optional<platform::Error> error;  // stays native; the wire carries message, code, data
  std::optional<JSObject> data;
};

// How a call ended: resolved (with data or without) or rejected.
struct Settlement {
  bool ok = true;
  std::optional<JSObject> data;  // resolved: the result object, if any
  std::optional<Rejection> rejection;
};

class PluginCall {
 public:
  using Responder = std::function<void(const PluginCall&, Settlement)>;

  PluginCall(std::string callId,
             std::string pluginName,
             std::string methodName,
             JSObject options,
             ReturnType returnType,
             Responder responder);

  const std::string& callId() const { return callId_; }
  const std::string& pluginName() const { return pluginName_; }
  const std::string& methodName() const { return methodName_; }
  ReturnType returnType() const { return returnType_; }
  // The raw options: always an object (empty when the call carried none).
  const JSObject& options() const { return options_; }

  std::optional<std::string> getString(std::string_view key) const;
  std::string getString(std::string_view key, std::string defaultValue) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<JSObject> getObject(std::string_view key) const;

  void resolve();
  void resolve(JSObject data);
  void reject(std::string message,
              std::optional<std::string> code = std::nullopt,
              std::optional<platform::Error> error = std::nullopt,
              std::optional<JSObject> data = std::nullopt);

  bool isSettled() const { return settled_.load(); }

 private:
  const JSObject* find(std::string_view key) const;
  void settle(Settlement settlement);

  std::string callId_;
  std::string pluginName_;
  std::string methodName_;
  JSObject options_;
  ReturnType returnType_;
  Responder responder_;
  std::atomic<bool> settled_{false};
};

using CallPtr = std::shared_ptr<PluginCall>;

}  // namespace tv::runtime
