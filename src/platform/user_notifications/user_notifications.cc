/*
 * Picks the simulated or desktop centre for a device, keeps the shared delegate slot, and
 * implements the simulated centre. The delegate is held weakly behind its own mutex and locked
 * into a strong pointer for each use, so a delegate that has gone is skipped. The simulated centre
 * keeps its status, requests, waiting completions and presented notifications under one mutex.
 * Authorisation completions wait in a queue until answerAuthorizationRequest pops the oldest,
 * completions are posted to the device's call queue, and the delegate is asked on the main queue.
 */
#include "platform/user_notifications/user_notifications.h"

#include <algorithm>

namespace tv::platform {

UserNotificationCenter& UserNotificationCenter::current() {
  return Device::current().get<UserNotificationCenter>();
}

std::unique_ptr<UserNotificationCenter> UserNotificationCenter::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimUserNotificationCenter>(device);
  return CreateLinux(device);
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}

void SimUserNotificationCenter::answer(std::function<void()> task) {
  device_.callQueue().postTask(std::move(task));
}

void SimUserNotificationCenter::getNotificationSettings(SettingsCompletion completion) {
  // The status is captured when the settings are asked for, so a change made before the task runs
  // does not show in this answer.
  answer([completion = std::move(completion), status = authorizationStatus()] {
    completion(NotificationSettings{status});
  });
}

void SimUserNotificationCenter::requestAuthorization(AuthorizationOptions options,
                                                     AuthorizationCompletion completion) {
  std::lock_guard lock(mutex_);
  // Nothing is posted here: the completion waits in waiting_ for a test to answer it, while
  // requests_ keeps every request's options even after it is answered.
  requests_.push_back(options);
  waiting_.push_back(std::move(completion));
}

void SimUserNotificationCenter::add(NotificationRequest request, AddCompletion completion) {
  UserNotification notification{std::move(request), Date{device_.now()}};
  device_.mainQueue().postTask(
      [this, notification = std::move(notification), completion = std::move(completion)]() mutable {
        auto handler = delegate();
        // Without a delegate the options are 0 and the notification is still recorded; mutex_ is
        // not held while the delegate runs.
        NotificationPresentationOptions options = handler ? handler->willPresent(notification) : 0;
        {
          std::lock_guard lock(mutex_);
          presented_.push_back({std::move(notification), options});
        }
        // The simulated add never fails: a given completion always receives no error, through the
        // call queue.
        if (completion)
          answer([completion = std::move(completion)] { completion(std::nullopt); });
      });
}

void SimUserNotificationCenter::setAuthorizationStatus(NotificationAuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

NotificationAuthorizationStatus SimUserNotificationCenter::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::vector<AuthorizationOptions> SimUserNotificationCenter::authorizationRequests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t SimUserNotificationCenter::pendingAuthorizationRequests() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool SimUserNotificationCenter::answerAuthorizationRequest(bool granted,
                                                           std::optional<Error> error) {
  AuthorizationCompletion completion;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty())
      return false;
    completion = std::move(waiting_.front());
    waiting_.pop_front();
    // An answer that carries an error leaves status_ unchanged, even when granted is true.
    if (!error)
      status_ = granted ? kNotificationAuthorizationStatusAuthorized
                        : kNotificationAuthorizationStatusDenied;
  }
  answer([completion = std::move(completion), granted, error = std::move(error)] {
    completion(granted, error);
  });
  return true;
}

std::vector<SimUserNotificationCenter::Presented> SimUserNotificationCenter::presented() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

bool SimUserNotificationCenter::respond(const std::string& identifier,
                                        std::string actionIdentifier,
                                        std::optional<std::string> userText) {
  std::optional<UserNotification> notification;
  {
    std::lock_guard lock(mutex_);
    // Searching from the back finds the latest delivery when one identifier was added more than
    // once.
    auto it = std::find_if(presented_.rbegin(), presented_.rend(), [&](const Presented& p) {
      return p.notification.request.identifier == identifier;
    });
    if (it == presented_.rend())
      return false;
    // The notification is copied out so the delegate runs without mutex_ held; the record stays in
    // presented_, so the same notification can be responded to again.
    notification = it->notification;
  }
  // With no delegate the response is dropped, yet true is still returned because a matching
  // notification was found.
  if (auto handler = delegate())
    handler->didReceive(
        {std::move(*notification), std::move(actionIdentifier), std::move(userText)});
  return true;
}

}  // namespace tv::platform
