// Remote notifications as the application delegate sees them: the answer to the
// application's registration (a device token or an error) and background remote
// notifications with their fetch completion handler. The application delegate passes
// them on through the default notification centre under the names below; the
// push-messaging plug-in observes them.
#pragma once

#include <functional>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace tv::platform {

// Notification names. Objects: the device token (`Data`); the `Error`; the
// `FetchCompletionHandler` (with the payload as user info).
inline constexpr char kDidRegisterForRemoteNotifications[] = "didRegisterForRemoteNotifications";
inline constexpr char kDidFailToRegisterForRemoteNotifications[] =
    "didFailToRegisterForRemoteNotifications";
inline constexpr char kDidReceiveRemoteNotification[] = "didReceiveRemoteNotification";

enum class BackgroundFetchResult { kNewData, kNoData, kFailed };
using FetchCompletionHandler = std::function<void(BackgroundFetchResult)>;

// Implemented by the application delegate. Main thread.
class RemoteNotificationsDelegate {
 public:
  virtual ~RemoteNotificationsDelegate() = default;
  virtual void didRegisterForRemoteNotifications(const Data& deviceToken) = 0;
  virtual void didFailToRegisterForRemoteNotifications(const Error& error) = 0;
  virtual void didReceiveRemoteNotification(const Dictionary& userInfo,
                                            FetchCompletionHandler completion) = 0;
};

}  // namespace tv::platform
