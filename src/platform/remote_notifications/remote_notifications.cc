/*
 * Provides the two faces of remote-notification registration and the base class's delegate
 * storage. Create returns the simulated face on a simulated device and the Linux face on any
 * other; shared returns whichever the current device holds. Both faces read the delegate through
 * the locked accessor at the moment they deliver, so a delegate cleared before then receives
 * nothing. The simulated face only counts registrations and passes test-supplied answers straight
 * to the delegate, while its fetch completion handlers write into a record they share with it.
 */
#include "platform/remote_notifications/remote_notifications.h"

namespace tv::platform {
namespace {

// Linux has no push service: every registration fails, on the main queue as the
// system's answers do.
class LinuxRemoteNotifications final : public RemoteNotifications {
 public:
  explicit LinuxRemoteNotifications(Device& device) : device_(device) {}
  void registerForRemoteNotifications() override {
    // The failure is posted rather than delivered inline, so the delegate hears it later on the
    // main queue. The weak pointer to alive_ lets a task queued before this object is destroyed
    // see the expiry and return without touching this.
    device_.mainQueue().postTask([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock())
        return;
      // The delegate is read when the task runs, not when registration was asked, so setting or
      // clearing it in between decides who hears the failure.
      if (auto* receiver = delegate())
        receiver->didFailToRegisterForRemoteNotifications(
            Error{kRemoteNotificationsErrorDomain, kRemoteNotificationsErrorNotAvailable,
                  "Remote notifications are not available on this system"});
    });
  }

 private:
  Device& device_;
  // Only this object owns it, and posted tasks hold weak references, so its expiry marks this
  // object's destruction.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>();
};

}  // namespace

RemoteNotifications& RemoteNotifications::shared() {
  return Device::current().get<RemoteNotifications>();
}

std::unique_ptr<RemoteNotifications> RemoteNotifications::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimRemoteNotifications>();
  return std::make_unique<LinuxRemoteNotifications>(device);
}

void RemoteNotifications::setDelegate(RemoteNotificationsDelegate* delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

RemoteNotificationsDelegate* RemoteNotifications::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void SimRemoteNotifications::registerForRemoteNotifications() {
  std::lock_guard lock(mutex_);
  ++registrations_;
}

int SimRemoteNotifications::registrationRequests() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

bool SimRemoteNotifications::deliverDeviceToken(const Data& deviceToken) {
  // With no delegate the token is dropped, not kept for a later delegate, and the caller gets
  // false.
  auto* receiver = delegate();
  if (receiver)
    receiver->didRegisterForRemoteNotifications(deviceToken);
  return receiver != nullptr;
}

bool SimRemoteNotifications::deliverRegistrationFailure(const Error& error) {
  auto* receiver = delegate();
  if (receiver)
    receiver->didFailToRegisterForRemoteNotifications(error);
  return receiver != nullptr;
}

bool SimRemoteNotifications::deliverRemoteNotification(const Dictionary& payload) {
  auto* receiver = delegate();
  if (!receiver)
    return false;
  // The slot is reserved under the lock before the delegate runs, so this notification's index is
  // fixed even if the handler is called at once or another delivery follows. For example, after
  // two earlier deliveries index is 2, and this handler writes to results[2].
  std::size_t index;
  {
    std::lock_guard lock(record_->mutex);
    index = record_->results.size();
    record_->results.emplace_back();
  }
  receiver->didReceiveRemoteNotification(payload,
                                         [record = record_, index](BackgroundFetchResult result) {
                                           std::lock_guard lock(record->mutex);
                                           record->results[index].push_back(result);
                                         });
  return true;
}

std::vector<std::vector<BackgroundFetchResult>> SimRemoteNotifications::fetchResults() const {
  std::lock_guard lock(record_->mutex);
  // Returns a copy taken under the lock, so later handler calls do not change what the caller
  // holds.
  return record_->results;
}

}  // namespace tv::platform
