// The user-notification centre and its objects: the notification settings with their
// authorisation status, the authorisation request, notifications shown while the app
// runs, and the user's response to one. The centre asks its delegate (the runtime's
// push router) what to show for a notification arriving in the foreground and tells it
// of the user's responses.
//
// Faces: the simulated face keeps a settable authorisation status, holds authorisation
// requests until the test (or a control line) answers them, and records what the
// delegate answered for each notification. The Linux face shows notifications on the
// desktop through the session bus's notification service (org.freedesktop.Notifications);
// authorisation reads as granted where that service is on the bus and denied where it
// is not, and a notification's default action, its buttons and its dismissal come back
// as the user's response.
//
// Threads: any method may be called from any thread. Completions run on the centre's
// own queue, not the caller's: the simulated face uses the device's call queue, the
// Linux face the main thread. The delegate is called on the main thread.
//
// Ownership: the centre holds its delegate weakly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace tv::platform {

// A button offered with a notification; its identifier comes back as the response's
// action identifier.
struct NotificationAction {
  std::string identifier;
  std::string title;
};

struct NotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  Dictionary userInfo;
  std::vector<NotificationAction> actions;
};

struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
};

struct UserNotification {
  NotificationRequest request;
  Date date;
};

// The response's action identifier when the user opened the notification, and when
// the user dismissed it.
inline constexpr char kNotificationDefaultActionIdentifier[] =
    "UNNotificationDefaultActionIdentifier";
inline constexpr char kNotificationDismissActionIdentifier[] =
    "UNNotificationDismissActionIdentifier";

struct NotificationResponse {
  UserNotification notification;
  std::string actionIdentifier;
  // Present only for a typed reply.
  std::optional<std::string> userText;
};

// Presentation options for a notification arriving in the foreground (a bit set).
using NotificationPresentationOptions = unsigned;
inline constexpr NotificationPresentationOptions kPresentationOptionBadge = 1;
inline constexpr NotificationPresentationOptions kPresentationOptionSound = 2;
inline constexpr NotificationPresentationOptions kPresentationOptionAlert = 4;
inline constexpr NotificationPresentationOptions kPresentationOptionList = 8;
inline constexpr NotificationPresentationOptions kPresentationOptionBanner = 16;

// What an authorisation request asks for (a bit set).
using AuthorizationOptions = unsigned;
inline constexpr AuthorizationOptions kAuthorizationOptionBadge = 1;
inline constexpr AuthorizationOptions kAuthorizationOptionSound = 2;
inline constexpr AuthorizationOptions kAuthorizationOptionAlert = 4;

// The settings' authorisation status: a number, since the system may report values
// that this list does not name.
using NotificationAuthorizationStatus = std::int64_t;
inline constexpr NotificationAuthorizationStatus kNotificationAuthorizationStatusNotDetermined = 0;
inline constexpr NotificationAuthorizationStatus kNotificationAuthorizationStatusDenied = 1;
inline constexpr NotificationAuthorizationStatus kNotificationAuthorizationStatusAuthorized = 2;
inline constexpr NotificationAuthorizationStatus kNotificationAuthorizationStatusProvisional = 3;
inline constexpr NotificationAuthorizationStatus kNotificationAuthorizationStatusEphemeral = 4;

struct NotificationSettings {
  NotificationAuthorizationStatus authorizationStatus =
      kNotificationAuthorizationStatusNotDetermined;
};

// Told of notifications arriving in the foreground and of the user's responses.
// Main thread.
class UserNotificationCenterDelegate {
 public:
  virtual ~UserNotificationCenterDelegate() = default;
  // What to show for a notification arriving while the app is in the foreground.
  virtual NotificationPresentationOptions willPresent(const UserNotification& notification) = 0;
  virtual void didReceive(const NotificationResponse& response) = 0;
};

class UserNotificationCenter : public Service {
 public:
  using SettingsCompletion = std::function<void(NotificationSettings)>;
  using AuthorizationCompletion = std::function<void(bool granted, std::optional<Error> error)>;
  using AddCompletion = std::function<void(std::optional<Error> error)>;

  static UserNotificationCenter& current();
  static std::unique_ptr<UserNotificationCenter> Create(Device& device);
  // The desktop's face whatever the device's face (its own tests use it).
  static std::unique_ptr<UserNotificationCenter> CreateLinux(Device& device);

  void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
  std::shared_ptr<UserNotificationCenterDelegate> delegate() const;

  // Reads the settings; never fails.
  virtual void getNotificationSettings(SettingsCompletion completion) = 0;
  // Asks the user for authorisation; the completion runs once, with the decision or
  // an error.
  virtual void requestAuthorization(AuthorizationOptions options,
                                    AuthorizationCompletion completion) = 0;
  // Delivers a notification while the app runs: the delegate is asked what to show,
  // and it is shown accordingly. The completion, when given, learns whether it could
  // be delivered.
  virtual void add(NotificationRequest request, AddCompletion completion = {}) = 0;

 private:
  mutable std::mutex delegateMutex_;
  std::weak_ptr<UserNotificationCenterDelegate> delegate_;
};

class SimUserNotificationCenter final : public UserNotificationCenter {
 public:
  using Interface = UserNotificationCenter;
  struct Presented {
    UserNotification notification;
    // What the delegate answered; 0 when there was no delegate.
    NotificationPresentationOptions options = 0;
  };

  explicit SimUserNotificationCenter(Device& device) : device_(device) {}

  void getNotificationSettings(SettingsCompletion completion) override;
  void requestAuthorization(AuthorizationOptions options,
                            AuthorizationCompletion completion) override;
  void add(NotificationRequest request, AddCompletion completion) override;

  void setAuthorizationStatus(NotificationAuthorizationStatus status);
  NotificationAuthorizationStatus authorizationStatus() const;
  // The options of every authorisation request, oldest first.
  std::vector<AuthorizationOptions> authorizationRequests() const;
  std::size_t pendingAuthorizationRequests() const;
  // Answers the oldest waiting request as the user (or the system) would; a decision
  // without an error also sets the status to authorised or denied. False when no
  // request waits.
  bool answerAuthorizationRequest(bool granted, std::optional<Error> error);

  // Every notification delivered, oldest first, with the delegate's answer.
  std::vector<Presented> presented() const;
  // The user responds to the latest delivered notification with this request
  // identifier; the delegate is told on the calling thread. False when none has it.
  bool respond(const std::string& identifier,
               std::string actionIdentifier,
               std::optional<std::string> userText = std::nullopt);

 private:
  // Runs `task` on the centre's own queue.
  void answer(std::function<void()> task);

  Device& device_;
  mutable std::mutex mutex_;
  NotificationAuthorizationStatus status_ = kNotificationAuthorizationStatusNotDetermined;
  std::vector<AuthorizationOptions> requests_;
  std::deque<AuthorizationCompletion> waiting_;
  std::vector<Presented> presented_;
};

}  // namespace tv::platform
