// Linux has no push-messaging service: the client's registration and the application's
// registration for remote notifications both fail, with texts that say so.
#include <gtest/gtest.h>

#include "platform/linux_device/linux_device.h"
#include "platform/push_client/push_client.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "support/main_loop.h"

namespace tv::platform {
namespace {

// Any token reported is a test failure; the last registration error is kept so the test can wait
// for it.
struct FailureRecorder : RemoteNotificationsDelegate {
  void didRegisterForRemoteNotifications(const Data&) override { ADD_FAILURE() << "a token"; }
  void didFailToRegisterForRemoteNotifications(const Error& e) override { failure = e; }
  void didReceiveRemoteNotification(const Dictionary&, FetchCompletionHandler) override {}
  std::optional<Error> failure;
};

TEST(LinuxPushClientTest, RegistrationsFailWithAClearDescription) {
  LinuxDevice device;
  // The outer optional stays empty until the client's callback runs; the inner one holds the error
  // it passed.
  std::optional<std::optional<Error>> answer;
  PushClient::shared().registerClient([&](std::optional<Error> error) { answer = error; });
  FailureRecorder appDelegate;
  RemoteNotifications::shared().setDelegate(&appDelegate);
  RemoteNotifications::shared().registerForRemoteNotifications();
  // Both answers come through the main loop, so the test spins it until the client's callback and
  // the delegate's failure have both arrived.
  ASSERT_TRUE(tv::testing::spinMainLoopUntil(
      [&] { return answer.has_value() && appDelegate.failure.has_value(); }));
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->localizedDescription, "Push messaging is not available on this system");
  EXPECT_EQ(appDelegate.failure->localizedDescription,
            "Remote notifications are not available on this system");
  // Clears the shared instance's delegate before appDelegate, a local, is destroyed.
  RemoteNotifications::shared().setDelegate(nullptr);
}

}  // namespace
}  // namespace tv::platform
