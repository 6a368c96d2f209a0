/*
 * Implements the push-messaging bridge plug-in. pluginDidLoad creates the implementation object
 * and subscribes to the device-token and remote-notification posts. Until that has happened, the
 * three promise methods reject with kNotLoaded; after it, they delegate to the implementation and
 * settle the call from its completion. The implementation calls the handle methods back, and they
 * turn platform notifications into retained events. Permission and registration errors are logged
 * through the bridge while the plug-in still exists, and the call is rejected with the error's
 * localized description.
 */
#include "plugins/push/firebase_messaging_plugin.h"

#include <any>

#include "platform/core/text.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "plugins/push/firebase_messaging.h"
#include "plugins/push/firebase_messaging_helper.h"
#include "runtime/bridge.h"

namespace tv::plugins {

using platform::NotificationCenter;
using runtime::CallPtr;
using runtime::JSObject;
using runtime::RetainUntilConsumed;
using runtime::ReturnType;

FirebaseMessagingPlugin::FirebaseMessagingPlugin()
    : BridgePlugin("FirebaseMessagingPlugin", "FirebaseMessaging") {}

FirebaseMessagingPlugin::~FirebaseMessagingPlugin() {
  // The observers refer to this plug-in. Without a device there is no centre left.
  if (platform::Device::currentOrNull())
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<runtime::PluginMethod> FirebaseMessagingPlugin::pluginMethods() const {
  return {
      method("checkPermissions", ReturnType::kPromise, &FirebaseMessagingPlugin::checkPermissions),
      method("requestPermissions", ReturnType::kPromise,
             &FirebaseMessagingPlugin::requestPermissions),
      method("register", ReturnType::kPromise, &FirebaseMessagingPlugin::registerWithClient),
  };
}

void FirebaseMessagingPlugin::pluginDidLoad() {
  auto self = std::static_pointer_cast<FirebaseMessagingPlugin>(shared_from_this());
  // The plug-in holds the implementation strongly and the implementation holds the plug-in weakly,
  // so the implementation lives as long as the plug-in.
  implementation_ = FirebaseMessaging::Create(self);
  // Observers are removed in the destructor, so they may refer to this plug-in plainly.
  auto& centre = NotificationCenter::defaultCenter();
  centre.addObserver(
      this, platform::kDidRegisterForRemoteNotifications,
      [this](const platform::Notification& n) { didRegisterForRemoteNotifications(n); });
  centre.addObserver(this, platform::kDidReceiveRemoteNotification,
                     [this](const platform::Notification& n) { didReceiveRemoteNotification(n); });
}

void FirebaseMessagingPlugin::checkPermissions(CallPtr call) {
  // The local copy keeps the implementation alive for this call even if the member is reset or
  // replaced meanwhile.
  auto impl = implementation_;
  if (!impl)
    return call->reject(kNotLoaded);
  impl->checkPermissions([call](std::string permission) {
    call->resolve({{"permission", std::move(permission)}});
  });
}

void FirebaseMessagingPlugin::requestPermissions(CallPtr call) {
  auto impl = implementation_;
  if (!impl)
    return call->reject(kNotLoaded);
  impl->requestPermissions(
      [weak = weakSelf(), call](bool granted, std::optional<platform::Error> error) {
        if (error) {
          if (auto self = weak.lock())
            self->logError(*error);
          return call->reject(error->localizedDescription);
        }
        call->resolve({{"permission", granted ? "granted" : "denied"}});
      });
}

void FirebaseMessagingPlugin::registerWithClient(CallPtr call) {
  auto impl = implementation_;
  if (!impl)
    return call->reject(kNotLoaded);
  impl->registerWithClient([weak = weakSelf(), call](std::optional<platform::Error> error) {
    if (!error)
      return call->resolve();
    if (auto self = weak.lock())
      self->logError(*error);
    call->reject(error->localizedDescription);
  });
}

void FirebaseMessagingPlugin::handleFidReceived(std::optional<std::string> identifier) {
  JSObject payload = JSObject::object();
  // Without an identifier the event still goes out, with an empty payload and no "fid" key.
  if (identifier)
    payload["fid"] = std::move(*identifier);
  emitEvent(kFidReceivedEvent, std::move(payload), RetainUntilConsumed::kYes);
}

void FirebaseMessagingPlugin::handleNotificationReceived(
    const platform::UserNotification& notification) {
  emitNotificationReceived(FirebaseMessagingHelper::makeNotificationObject(notification));
}

void FirebaseMessagingPlugin::handleRemoteNotificationReceived(
    const platform::Notification& notification) {
  emitNotificationReceived(
      FirebaseMessagingHelper::makeNotificationObjectFromUserInfoOf(notification));
}

void FirebaseMessagingPlugin::emitNotificationReceived(JSObject notification) {
  emitEvent(kNotificationReceivedEvent, {{"notification", std::move(notification)}},
            RetainUntilConsumed::kYes);
}

void FirebaseMessagingPlugin::handleNotificationActionPerformed(
    const platform::NotificationResponse& response) {
  JSObject payload = {
      {"notification", FirebaseMessagingHelper::makeNotificationObject(response.notification)}};
  const std::string& action = response.actionIdentifier;
  // The platform's default and dismiss identifiers become "tap" and "dismiss". Any custom action
  // id passes through unchanged, so a "reply" button arrives as actionId "reply".
  if (action == platform::kNotificationDefaultActionIdentifier)
    payload["actionId"] = "tap";
  else if (action == platform::kNotificationDismissActionIdentifier)
    payload["actionId"] = "dismiss";
  else
    payload["actionId"] = action;
  // inputValue is added only to responses that carry user text.
  if (response.userText)
    payload["inputValue"] = *response.userText;
  emitEvent(kNotificationActionPerformedEvent, std::move(payload), RetainUntilConsumed::kYes);
}

void FirebaseMessagingPlugin::didRegisterForRemoteNotifications(
    const platform::Notification& notification) {
  // The posted object must hold platform::Data; for any other type the cast yields null and no
  // token is set.
  if (const auto* token = std::any_cast<platform::Data>(&notification.object))
    platform::PushClient::shared().setDeviceToken(*token);
}

void FirebaseMessagingPlugin::didReceiveRemoteNotification(
    const platform::Notification& notification) {
  // Without an implementation no event is sent, but the fetch completion below still runs.
  if (implementation_)
    implementation_->didReceiveRemoteNotification(notification);
  // The system waits for this handler; it is answered once the event is on its way.
  if (const auto* completion =
          std::any_cast<platform::FetchCompletionHandler>(&notification.object);
      completion && *completion)
    (*completion)(platform::BackgroundFetchResult::kNewData);
}

std::weak_ptr<FirebaseMessagingPlugin> FirebaseMessagingPlugin::weakSelf() {
  // The shared pointer becomes a weak one on return, so callers are left holding no strong
  // reference.
  return std::static_pointer_cast<FirebaseMessagingPlugin>(shared_from_this());
}

void FirebaseMessagingPlugin::logError(const platform::Error& error) const {
  // Logging needs a bridge, and without one the error is dropped. The description passes through
  // BoundedForLog before it is logged.
  if (auto b = bridge())
    b->bridgeLog({"[", kTag, "] ", platform::BoundedForLog(error.description())}, " ", "\n");
}

}  // namespace tv::plugins
