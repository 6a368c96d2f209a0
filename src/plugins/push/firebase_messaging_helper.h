// Builds the notification objects that the push-messaging events carry.
#pragma once

#include "platform/core/notification_center.h"
#include "platform/user_notifications/user_notifications.h"
#include "runtime/plugin_call.h"

namespace tv::plugins {

class FirebaseMessagingHelper {
 public:
  FirebaseMessagingHelper() = delete;

  // {"body", "data", "id", "subtitle", "title"} of a delivered notification; the texts
  // are always present, "data" is the converted user info ({} when it has no JSON form).
  static runtime::JSObject makeNotificationObject(const platform::UserNotification& notification);
  // {"data": the posted notification's user info, converted}; {} as "data" when it has
  // none or it has no JSON form.
  static runtime::JSObject makeNotificationObjectFromUserInfoOf(
      const platform::Notification& notification);
};

}  // namespace tv::plugins
