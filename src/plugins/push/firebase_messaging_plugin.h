// "FirebaseMessaging": the web application's door to push messaging. It reads and
// requests the permission to show notifications, registers with the push-messaging
// client, and sends the events "fidReceived" (the client's registration identifier),
// "notificationReceived" (a notification shown in the foreground, or a background
// remote notification handed over by the application delegate) and
// "notificationActionPerformed" (the user's response to a notification), each kept
// until a listener takes it.
//
// Threads: the load step runs on the main thread; the methods run on the call queue
// and return at once; each call is settled, and a failure logged, on whatever thread
// its completion runs. The observers run on the posting thread (the main thread).
// `implementation` is written only by the load step.
//
// Ownership: the plug-in owns its implementation object, which refers back to it
// weakly; a completion holds its call until it runs (and, for requestPermissions and
// register, the plug-in weakly, to log a failure: a request the system has not
// answered must not keep a plug-in whose page is gone).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/user_notifications/user_notifications.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class FirebaseMessaging;

class FirebaseMessagingPlugin : public runtime::BridgePlugin {
 public:
  static constexpr char kTag[] = "FirebaseMessaging";
  static constexpr char kFidReceivedEvent[] = "fidReceived";
  static constexpr char kNotificationReceivedEvent[] = "notificationReceived";
  static constexpr char kNotificationActionPerformedEvent[] = "notificationActionPerformed";
  // The answer to a call that arrives before the load step made the implementation.
  static constexpr char kNotLoaded[] = "Push messaging is not loaded";

  FirebaseMessagingPlugin();
  ~FirebaseMessagingPlugin() override;
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  // Creates the implementation object, then observes the device-token and remote
  // notifications that the application delegate posts.
  void pluginDidLoad() override;

  std::shared_ptr<FirebaseMessaging> implementation() const { return implementation_; }
  void setImplementation(std::shared_ptr<FirebaseMessaging> implementation) {
    implementation_ = std::move(implementation);
  }

  // JavaScript "checkPermissions": {"permission": "granted" | "denied" | "prompt"}.
  void checkPermissions(runtime::CallPtr call) override;
  // JavaScript "requestPermissions": {"permission": "granted" | "denied"}, or the
  // error's localised description.
  void requestPermissions(runtime::CallPtr call) override;
  // JavaScript "register": resolves without data, or rejects with the error's
  // localised description.
  virtual void registerWithClient(runtime::CallPtr call);

  // Called by the implementation object.
  virtual void handleFidReceived(std::optional<std::string> identifier);
  virtual void handleNotificationReceived(const platform::UserNotification& notification);
  virtual void handleRemoteNotificationReceived(const platform::Notification& notification);
  virtual void handleNotificationActionPerformed(const platform::NotificationResponse& response);

  // Observers of the application delegate's notifications.
  virtual void didRegisterForRemoteNotifications(const platform::Notification& notification);
  // Hands the notification to the implementation object, then calls the fetch
  // completion handler it carries, once, with "new data".
  virtual void didReceiveRemoteNotification(const platform::Notification& notification);

 private:
  void emitNotificationReceived(runtime::JSObject notification);
  // "[ FirebaseMessaging ]  <printed error>\n" through the bridge's log.
  void logError(const platform::Error& error) const;
  std::weak_ptr<FirebaseMessagingPlugin> weakSelf();

  std::shared_ptr<FirebaseMessaging> implementation_;
};

}  // namespace tv::plugins
