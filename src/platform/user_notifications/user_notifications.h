// The notification objects the push-notification handler is given: a delivered
// notification (its request's identifier and content) and the user's response to one.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

namespace tv::platform {

struct NotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  Dictionary userInfo;
};

struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
};

struct UserNotification {
  NotificationRequest request;
  Date date;
};

struct NotificationResponse {
  UserNotification notification;
  std::string actionIdentifier;
  // Present only for a typed reply.
  std::optional<std::string> userText;
};

// Presentation options for a notification arriving in the foreground (a bit set).
using NotificationPresentationOptions = unsigned;

}  // namespace tv::platform
