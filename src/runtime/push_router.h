// Routes the system's user-notification callbacks to the object that handles push
// notifications for the web application (its `PushHandler`), held weakly. The bridge
// makes its router the delegate of the device's user-notification centre.
#pragma once

#include <memory>
#include <mutex>

#include "platform/user_notifications/user_notifications.h"

namespace tv::runtime {

// Posted on the default notification centre by the application delegate.
inline constexpr char kDidRegisterForRemoteNotifications[] = "didRegisterForRemoteNotifications";
inline constexpr char kDidFailToRegisterForRemoteNotifications[] =
    "didFailToRegisterForRemoteNotifications";

class PushHandler {
 public:
  virtual ~PushHandler() = default;
  // What to show for a notification arriving while the app is in the foreground.
  virtual platform::NotificationPresentationOptions presentationOptions(
      const platform::UserNotification& notification) = 0;
  virtual void responseReceived(const platform::NotificationResponse& response) = 0;
};

class PushRouter : public platform::UserNotificationCenterDelegate {
 public:
  void setHandler(std::weak_ptr<PushHandler> handler);
  std::shared_ptr<PushHandler> handler() const;

  // The system's foreground-presentation question: the handler's answer, or nothing
  // shown when there is no handler.
  platform::NotificationPresentationOptions willPresent(
      const platform::UserNotification& notification) override;
  void didReceive(const platform::NotificationResponse& response) override;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<PushHandler> handler_;
};

}  // namespace tv::runtime
