// Remote notifications as the application delegate sees them: the answer to the
// application's registration (a device token or an error) and background remote
// notifications with their fetch completion handler. The application delegate passes
// them on through the default notification centre under the names below; the
// push-messaging plug-in observes them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/device.h"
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

// The application's registration for remote notifications and the delivery of the
// system's answers and of background remote notifications to the application
// delegate.
//
// Faces: the simulated face counts registrations and leaves the answers to the test
// (or a control line); the delivered fetch completion handlers record what they were
// called with. Linux has no push service: the Linux face answers every registration
// with a failure.
//
// Threads: main thread; the delegate is called there. Ownership: the delegate is not
// owned; it is set at launch and outlives the service's use (or is cleared first).
class RemoteNotifications : public Service {
 public:
  static RemoteNotifications& shared();
  static std::unique_ptr<RemoteNotifications> Create(Device& device);

  void setDelegate(RemoteNotificationsDelegate* delegate);
  RemoteNotificationsDelegate* delegate() const;

  // Asks the system for a device token; the answer comes later to the delegate.
  virtual void registerForRemoteNotifications() = 0;

 private:
  mutable std::mutex mutex_;
  RemoteNotificationsDelegate* delegate_ = nullptr;  // not owned
};

// The error of the Linux face's registrations.
inline constexpr char kRemoteNotificationsErrorDomain[] = "RemoteNotificationsErrorDomain";
inline constexpr std::int64_t kRemoteNotificationsErrorNotAvailable = 3010;

class SimRemoteNotifications final : public RemoteNotifications {
 public:
  using Interface = RemoteNotifications;

  void registerForRemoteNotifications() override;
  int registrationRequests() const;

  // The system's answers, handed to the delegate at once; false when there is none.
  bool deliverDeviceToken(const Data& deviceToken);
  bool deliverRegistrationFailure(const Error& error);
  // A background remote notification with `payload`; its fetch completion handler
  // records each result it is called with (see fetchResults).
  bool deliverRemoteNotification(const Dictionary& payload);
  // Per delivered remote notification, oldest first: every result its completion
  // handler was called with, in order.
  std::vector<std::vector<BackgroundFetchResult>> fetchResults() const;

 private:
  // Shared with the handlers, which may outlive the service.
  struct FetchRecord {
    std::mutex mutex;
    std::vector<std::vector<BackgroundFetchResult>> results;
  };

  mutable std::mutex mutex_;
  int registrations_ = 0;
  std::shared_ptr<FetchRecord> record_ = std::make_shared<FetchRecord>();
};

}  // namespace tv::platform
