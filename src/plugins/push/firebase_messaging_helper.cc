/*
 * Turns notifications into the JavaScript objects that push events carry. User info is converted
 * through the bridge without date formatting, with an empty object as the fallback.
 */
#include "plugins/push/firebase_messaging_helper.h"

#include "runtime/bridge.h"

namespace tv::plugins {
namespace {

runtime::JSObject convertedOrEmpty(const platform::Dictionary* userInfo) {
  // A missing dictionary and a failed conversion both give an empty object, so "data" is always
  // present.
  if (userInfo)
    if (auto converted =
            runtime::Bridge::convertToJSObject(*userInfo, runtime::DateFormatting::kOff))
      return *converted;
  return runtime::JSObject::object();
}

}  // namespace

runtime::JSObject FirebaseMessagingHelper::makeNotificationObject(
    const platform::UserNotification& notification) {
  const auto& request = notification.request;
  const auto& content = request.content;
  return {{"body", content.body},
          {"data", convertedOrEmpty(&content.userInfo)},
          {"id", request.identifier},
          {"subtitle", content.subtitle},
          {"title", content.title}};
}

runtime::JSObject FirebaseMessagingHelper::makeNotificationObjectFromUserInfoOf(
    const platform::Notification& notification) {
  return {{"data", convertedOrEmpty(notification.userInfo ? &*notification.userInfo : nullptr)}};
}

}  // namespace tv::plugins
