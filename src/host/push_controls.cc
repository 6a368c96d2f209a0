// Control lines for push messaging on the simulated device: the notification
// permission, notifications and the user's responses, the push-messaging client's
// answers, and what the system tells the application delegate about remote
// notifications.
#include <cstdint>
#include <optional>
#include <string>

#include "host/device_controls.h"
#include "platform/core/text.h"
#include "platform/push_client/push_client.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "platform/user_notifications/user_notifications.h"

namespace tv::host {
namespace {

using nlohmann::json;

// The one reply for every control whose "error" member has the wrong shape.
constexpr char kErrorShape[] =
    "\"error\" needs a text \"domain\", an integer \"code\" and a text \"message\"";

// {"domain": text, "code": integer, "message": text}.
std::optional<platform::Error> errorFrom(const json& e) {
  if (!e.is_object())
    return std::nullopt;
  auto domain = e.find("domain"), code = e.find("code"), message = e.find("message");
  // All three members are required; any other member is ignored.
  if (domain == e.end() || !domain->is_string() || code == e.end() || !code->is_number_integer() ||
      message == e.end() || !message->is_string())
    return std::nullopt;
  return platform::Error{domain->get<std::string>(), code->get<std::int64_t>(),
                         message->get<std::string>()};
}

// An optional text member: true when absent or text (then copied into `out`).
bool optionalText(const json& m, const char* key, std::string* out) {
  auto it = m.find(key);
  if (it == m.end())
    return true;
  // On a non-text value, `out` is left as it was.
  if (!it->is_string())
    return false;
  *out = it->get<std::string>();
  return true;
}

// Two hex digits per byte, high digit first, in either case: "0aFF" gives 0x0a and 0xff. An odd
// length or any other character gives nothing, and an empty string gives empty Data.
std::optional<platform::Data> hexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0)
    return std::nullopt;
  platform::Data bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    std::uint8_t byte = 0;
    for (char c : hex.substr(i, 2)) {
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0)
        return std::nullopt;
      // Over two digits this stays within a byte: for "ff", 0*16+15 = 15, then 15*16+15 = 255.
      byte = static_cast<std::uint8_t>(byte * 16 + digit);
    }
    bytes.push_back(byte);
  }
  return bytes;
}

// A text identifier is required; title, subtitle and body are optional text, userInfo an optional
// object and actions an optional list. A member of the wrong type rejects the whole request.
std::optional<platform::NotificationRequest> requestFrom(const json& m) {
  platform::NotificationRequest request;
  auto id = m.find("identifier");
  if (id == m.end() || !id->is_string())
    return std::nullopt;
  request.identifier = id->get<std::string>();
  auto& content = request.content;
  if (!optionalText(m, "title", &content.title) ||
      !optionalText(m, "subtitle", &content.subtitle) || !optionalText(m, "body", &content.body))
    return std::nullopt;
  auto userInfo = m.find("userInfo");
  if (userInfo != m.end()) {
    if (!userInfo->is_object())
      return std::nullopt;
    // Converted only after the object check, since asDictionary's result is dereferenced without a
    // test.
    content.userInfo = *platform::Value::FromJson(*userInfo).asDictionary();
  }
  auto actions = m.find("actions");
  if (actions != m.end()) {
    if (!actions->is_array())
      return std::nullopt;
    for (const auto& a : *actions) {
      platform::NotificationAction action;
      // optionalText accepts an absent key, so the contains check is what makes an action's
      // identifier required; its title stays optional.
      if (!a.is_object() || !a.contains("identifier") ||
          !optionalText(a, "identifier", &action.identifier) ||
          !optionalText(a, "title", &action.title))
        return std::nullopt;
      // Actions keep the order of the list.
      content.actions.push_back(std::move(action));
    }
  }
  return request;
}

}  // namespace

void addPushControls(HeadlessShell& shell, platform::SimDevice& device) {
  // Any integer is passed on; no range is checked here.
  shell.addControl("notificationSettings", [&device](const json& m) -> std::string {
    auto status = m.find("authorizationStatus");
    if (status == m.end() || !status->is_number_integer())
      return "notificationSettings needs \"authorizationStatus\", an integer";
    device.sim<platform::SimUserNotificationCenter>().setAuthorizationStatus(
        status->get<std::int64_t>());
    return {};
  });
  // Answers the oldest waiting authorisation request: "granted", or an "error".
  shell.addControl("notificationAuthorization", [&device](const json& m) -> std::string {
    auto granted = m.find("granted");
    if (granted != m.end() && !granted->is_boolean())
      return "\"granted\" must be true or false";
    std::optional<platform::Error> error;
    // A malformed error fails the line even when "granted" is valid. The assignment inside the
    // condition keeps a well-formed error for the answer.
    if (auto e = m.find("error"); e != m.end() && !(error = errorFrom(*e)))
      return kErrorShape;
    if (granted == m.end() && !error)
      return "notificationAuthorization needs \"granted\" or \"error\"";
    // With only an error, the decision is false. With both members, as in {"granted": true,
    // "error": {...}}, the grant and the error are both passed on.
    bool decision = granted != m.end() && granted->get<bool>();
    if (!device.sim<platform::SimUserNotificationCenter>().answerAuthorizationRequest(
            decision, std::move(error)))
      return "no authorisation request is waiting";
    return {};
  });
  // A notification arrives while the app is in the foreground.
  shell.addControl("notification", [](const json& m) -> std::string {
    // Unlike the other controls, this one captures no device: the request goes to
    // UserNotificationCenter::current().
    auto request = requestFrom(m);
    if (!request)
      return "notification needs a text \"identifier\"; \"title\", \"subtitle\" and \"body\" "
             "are text, \"userInfo\" an object, \"actions\" a list of "
             "{\"identifier\", \"title\"}";
    platform::UserNotificationCenter::current().add(std::move(*request));
    return {};
  });
  // The user opens ("open"), dismisses ("dismiss") or acts on a delivered notification.
  shell.addControl("notificationResponse", [&device](const json& m) -> std::string {
    auto id = m.find("identifier");
    auto action = m.find("action");
    auto text = m.find("userText");
    if (id == m.end() || !id->is_string() || action == m.end() || !action->is_string() ||
        (text != m.end() && !text->is_string()))
      return "notificationResponse needs a text \"identifier\" and \"action\" (\"open\", "
             "\"dismiss\" or an action's identifier), and \"userText\" as text if any";
    // "open" and "dismiss" map to the platform's default and dismiss identifiers; any other text
    // is passed on as a custom action's identifier.
    std::string identifier = action->get<std::string>();
    if (identifier == "open")
      identifier = platform::kNotificationDefaultActionIdentifier;
    else if (identifier == "dismiss")
      identifier = platform::kNotificationDismissActionIdentifier;
    std::optional<std::string> userText;
    if (text != m.end())
      userText = text->get<std::string>();
    // A false answer is reported as no delivered notification with that identifier, and the
    // identifier is bounded before it goes into the reply.
    if (!device.sim<platform::SimUserNotificationCenter>().respond(
            id->get<std::string>(), std::move(identifier), std::move(userText)))
      return "no notification \"" + platform::BoundedForLog(id->get<std::string>()) +
             "\" was delivered";
    return {};
  });
  // Answers the oldest waiting registration of the push client: success, or an "error".
  shell.addControl("pushRegistration", [&device](const json& m) -> std::string {
    std::optional<platform::Error> error;
    if (auto e = m.find("error"); e != m.end() && !(error = errorFrom(*e)))
      return kErrorShape;
    if (!device.sim<platform::SimPushClient>().answerRegistration(std::move(error)))
      return "no push registration is waiting";
    return {};
  });
  // The push client's registration identifier: text, or null for none.
  shell.addControl("pushIdentifier", [&device](const json& m) -> std::string {
    auto fid = m.find("fid");
    // null differs from a missing member: null delivers "no identifier", while a missing "fid" is
    // refused.
    if (fid == m.end() || !(fid->is_string() || fid->is_null()))
      return "pushIdentifier needs \"fid\", text or null";
    device.sim<platform::SimPushClient>().deliverRegistrationIdentifier(
        fid->is_null() ? std::nullopt : std::optional<std::string>(fid->get<std::string>()));
    return {};
  });
  // The system's answer to the registration for remote notifications: a "deviceToken"
  // in hexadecimal, or an "error".
  shell.addControl("remoteNotifications", [&device](const json& m) -> std::string {
    auto& remote = device.sim<platform::SimRemoteNotifications>();
    auto token = m.find("deviceToken");
    auto e = m.find("error");
    // Exactly one of "deviceToken" and "error" is allowed; both or neither are refused.
    if ((token == m.end()) == (e == m.end()))
      return "remoteNotifications needs a hexadecimal \"deviceToken\" or an \"error\"";
    bool delivered;
    if (token != m.end()) {
      // A token that is not a string is refused like bad hex.
      auto bytes = token->is_string() ? hexBytes(token->get<std::string>()) : std::nullopt;
      if (!bytes)
        return "\"deviceToken\" must be hexadecimal text";
      delivered = remote.deliverDeviceToken(*bytes);
    } else {
      auto error = errorFrom(*e);
      if (!error)
        return kErrorShape;
      delivered = remote.deliverRegistrationFailure(*error);
    }
    // An empty string is the success reply, as the other controls' return {} is.
    return delivered ? "" : "no application delegate receives remote notifications";
  });
  // A background remote notification with its "payload".
  shell.addControl("remoteNotification", [&device](const json& m) -> std::string {
    auto payload = m.find("payload");
    if (payload == m.end() || !payload->is_object())
      return "remoteNotification needs \"payload\", an object";
    // A false result is read as no application delegate to receive the payload.
    if (!device.sim<platform::SimRemoteNotifications>().deliverRemoteNotification(
            *platform::Value::FromJson(*payload).asDictionary()))
      return "no application delegate receives remote notifications";
    return {};
  });
}

}  // namespace tv::host
