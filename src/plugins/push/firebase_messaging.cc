/*
 * Implements the object that links the platform push client, the user-notification centre and the
 * plug-in. Create builds it, configures the client, and registers for remote notifications. It
 * then hands weak references to itself to the client and to the bridge's push router, so a shared
 * owner must keep it. Permission and registration requests pass their completions straight to the
 * platform. Each notification or response that arrives is first given to the client with its user
 * info, then forwarded to the plug-in if the plug-in still exists.
 */
#include "plugins/push/firebase_messaging.h"

#include "platform/remote_notifications/remote_notifications.h"
#include "plugins/push/firebase_messaging_plugin.h"
#include "runtime/bridge.h"

namespace tv::plugins {

using platform::PushClient;
using platform::UserNotificationCenter;

std::shared_ptr<FirebaseMessaging> FirebaseMessaging::Create(
    const std::shared_ptr<FirebaseMessagingPlugin>& plugin) {
  // The constructor is protected, so make_shared cannot reach it, and the object is wrapped
  // directly.
  std::shared_ptr<FirebaseMessaging> self(new FirebaseMessaging(plugin));
  PushClient& client = PushClient::shared();
  if (!client.isConfigured())
    client.configure();
  platform::RemoteNotifications::shared().registerForRemoteNotifications();
  // Only weak references are given out, so the caller of Create must keep the returned pointer or
  // the client and router are left with an expired reference.
  client.setDelegate(std::weak_ptr<platform::PushClientDelegate>(self));
  if (auto bridge = plugin ? plugin->bridge() : nullptr)
    bridge->pushRouter().setHandler(std::weak_ptr<runtime::PushHandler>(self));
  return self;
}

void FirebaseMessaging::requestPermissions(AuthorizationCompletion completion) {
  UserNotificationCenter::current().requestAuthorization(kAuthorizationOptions,
                                                         std::move(completion));
}

void FirebaseMessaging::checkPermissions(PermissionCompletion completion) {
  UserNotificationCenter::current().getNotificationSettings(
      [completion = std::move(completion)](platform::NotificationSettings settings) {
        completion(permissionState(settings.authorizationStatus));
      });
}

void FirebaseMessaging::registerWithClient(RegisterCompletion completion) {
  PushClient& client = PushClient::shared();
  client.setAutoInitEnabled(true);
  client.registerClient(std::move(completion));
}

void FirebaseMessaging::didReceiveRemoteNotification(const platform::Notification& notification) {
  // A remote notification may carry no user info. The client is told only when there is some, but
  // the plug-in is told either way.
  if (notification.userInfo)
    PushClient::shared().appDidReceiveMessage(*notification.userInfo);
  if (auto plugin = plugin_.lock())
    plugin->handleRemoteNotificationReceived(notification);
}

void FirebaseMessaging::willPresentNotification(const platform::UserNotification& notification) {
  PushClient::shared().appDidReceiveMessage(notification.request.content.userInfo);
  if (auto plugin = plugin_.lock())
    plugin->handleNotificationReceived(notification);
}

void FirebaseMessaging::didReceiveNotificationResponse(
    const platform::NotificationResponse& response) {
  PushClient::shared().appDidReceiveMessage(response.notification.request.content.userInfo);
  if (auto plugin = plugin_.lock())
    plugin->handleNotificationActionPerformed(response);
}

platform::NotificationPresentationOptions FirebaseMessaging::presentationOptions(
    const platform::UserNotification& notification) {
  // The plug-in's event is sent before the options are returned to the router.
  willPresentNotification(notification);
  return kPresentationOptions;
}

void FirebaseMessaging::responseReceived(const platform::NotificationResponse& response) {
  didReceiveNotificationResponse(response);
}

void FirebaseMessaging::registrationReceived(PushClient&, std::optional<std::string> identifier) {
  if (auto plugin = plugin_.lock())
    plugin->handleFidReceived(std::move(identifier));
}

std::string FirebaseMessaging::permissionState(platform::NotificationAuthorizationStatus status) {
  switch (status) {
    case platform::kNotificationAuthorizationStatusDenied:
      return "denied";
    case platform::kNotificationAuthorizationStatusAuthorized:
    case platform::kNotificationAuthorizationStatusProvisional:
    case platform::kNotificationAuthorizationStatusEphemeral:
      return "granted";
    // Not determined, and any status not listed above, fall to "prompt".
    default:
      return "prompt";
  }
}

}  // namespace tv::plugins
