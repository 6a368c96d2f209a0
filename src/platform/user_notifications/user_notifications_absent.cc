/*
 * Supplies the desktop centre for a build without GIO: every answer is posted to the main queue,
 * settings read as denied, authorisation is refused without an error, and nothing is ever shown.
 */
#include "platform/user_notifications/user_notifications.h"

namespace tv::platform {
namespace {

// A build without GIO cannot reach a notification service: permission reads as denied
// and nothing is shown.
class AbsentUserNotificationCenter final : public UserNotificationCenter {
 public:
  explicit AbsentUserNotificationCenter(Device& device) : device_(device) {}
  void getNotificationSettings(SettingsCompletion completion) override {
    device_.mainQueue().postTask([completion = std::move(completion)] {
      completion(NotificationSettings{kNotificationAuthorizationStatusDenied});
    });
  }
  void requestAuthorization(AuthorizationOptions, AuthorizationCompletion completion) override {
    device_.mainQueue().postTask(
        [completion = std::move(completion)] { completion(false, std::nullopt); });
  }
  void add(NotificationRequest, AddCompletion completion) override {
    // An add without a completion posts nothing; with one, the completion always gets an error.
    if (completion)
      device_.mainQueue().postTask([completion = std::move(completion)] {
        completion(Error{"UNErrorDomain", 1, "Notifications are not available in this build"});
      });
  }

 private:
  Device& device_;
};

}  // namespace

std::unique_ptr<UserNotificationCenter> UserNotificationCenter::CreateLinux(Device& device) {
  return std::make_unique<AbsentUserNotificationCenter>(device);
}

}  // namespace tv::platform
