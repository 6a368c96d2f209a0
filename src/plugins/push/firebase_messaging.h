// The push-messaging plug-in's implementation object: it configures the push-messaging
// client's core if nobody has, registers the application for remote notifications, and
// is the client's delegate and the runtime's push handler. For every notification that
// reaches it, it hands the payload to the client as a received message before telling
// the plug-in to send the matching event.
//
// Threads: Create on the main thread. The permission completions run on the
// user-notification centre's queue, the register completion where the client answers;
// nothing is moved to another queue. The handler and delegate operations run where
// the router and the client call them. No mutable state.
//
// Ownership: the plug-in owns this object; this object refers to the plug-in weakly
// (a strong reference each way would keep both alive for ever). The client and the
// router hold it weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/push_client/push_client.h"
#include "platform/user_notifications/user_notifications.h"
#include "runtime/push_router.h"

namespace tv::plugins {

class FirebaseMessagingPlugin;

class FirebaseMessaging : public runtime::PushHandler,
                          public platform::PushClientDelegate,
                          public std::enable_shared_from_this<FirebaseMessaging> {
 public:
  // Alerts, sounds and the badge.
  static constexpr platform::AuthorizationOptions kAuthorizationOptions =
      platform::kAuthorizationOptionBadge | platform::kAuthorizationOptionSound |
      platform::kAuthorizationOptionAlert;
  // Badge, sound, list and banner: 27.
  static constexpr platform::NotificationPresentationOptions kPresentationOptions =
      platform::kPresentationOptionBadge | platform::kPresentationOptionSound |
      platform::kPresentationOptionList | platform::kPresentationOptionBanner;

  using PermissionCompletion = std::function<void(std::string permission)>;
  using AuthorizationCompletion =
      std::function<void(bool granted, std::optional<platform::Error> error)>;
  using RegisterCompletion = std::function<void(std::optional<platform::Error> error)>;

  // Configures the client's core unless it is configured, asks the application to
  // register for remote notifications, becomes the client's delegate and, when the
  // plug-in has a bridge, its router's push handler.
  static std::shared_ptr<FirebaseMessaging> Create(
      const std::shared_ptr<FirebaseMessagingPlugin>& plugin);
  virtual ~FirebaseMessaging() = default;

  virtual void requestPermissions(AuthorizationCompletion completion);
  virtual void checkPermissions(PermissionCompletion completion);
  // Switches the client's automatic initialisation on, then registers it.
  virtual void registerWithClient(RegisterCompletion completion);
  virtual void didReceiveRemoteNotification(const platform::Notification& notification);
  virtual void willPresentNotification(const platform::UserNotification& notification);
  virtual void didReceiveNotificationResponse(const platform::NotificationResponse& response);

  // PushHandler: 27 for every notification, after the plug-in sent its event.
  platform::NotificationPresentationOptions presentationOptions(
      const platform::UserNotification& notification) override;
  void responseReceived(const platform::NotificationResponse& response) override;
  // PushClientDelegate.
  void registrationReceived(platform::PushClient& client,
                            std::optional<std::string> identifier) override;

  // "prompt" (not determined, and any value not listed), "denied", or "granted"
  // (authorised, provisional, ephemeral).
  static std::string permissionState(platform::NotificationAuthorizationStatus status);

 protected:
  explicit FirebaseMessaging(std::weak_ptr<FirebaseMessagingPlugin> plugin)
      : plugin_(std::move(plugin)) {}

 private:
  std::weak_ptr<FirebaseMessagingPlugin> plugin_;
};

}  // namespace tv::plugins
