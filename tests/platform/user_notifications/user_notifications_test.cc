/*
 * Tests the simulated notification centre that a SimDevice exposes. Authorization requests wait
 * until the test answers them through the centre, and the answers arrive off the device's main
 * queue. Each answer settles the oldest request still waiting. A response to a notification is
 * accepted only once that notification has been delivered.
 */
#include "platform/user_notifications/user_notifications.h"

#include <gtest/gtest.h>

#include "platform/core/sim_device.h"

namespace tv::platform {
namespace {

// Two requests wait in order. The first is declined with no error and gives "declined". The second
// is granted with an error and reports only the error's text, "busy". A third answer finds no
// request waiting and is refused. No entry ends in "@main", so every callback ran off the main
// queue.
TEST(SimUserNotificationCenterTest, AnswersOffTheMainQueueAndADecisionSetsTheStatus) {
  SimDevice device;
  auto& centre = device.sim<SimUserNotificationCenter>();
  std::vector<std::string> answers;
  auto note = [&](std::string what) {
    // The "@main" suffix marks a callback that ran on the main queue, so an expected entry without
    // it proves the callback ran elsewhere.
    answers.push_back(what + (device.mainQueue().runsTasksInCurrentSequence() ? "@main" : ""));
  };
  UserNotificationCenter::current().requestAuthorization(7, [&](bool granted, auto error) {
    note(std::string(granted ? "granted" : "declined") + (error ? "+error" : ""));
  });
  UserNotificationCenter::current().requestAuthorization(
      7, [&](bool, auto error) { note(error ? error->localizedDescription : "none"); });
  // Running the device until it is idle shows that nothing answers a request on its own.
  device.runUntilIdle();
  EXPECT_TRUE(answers.empty()) << "requests wait for the user";
  ASSERT_TRUE(centre.answerAuthorizationRequest(false, std::nullopt));
  // An error leaves the status as the decision before it set it.
  ASSERT_TRUE(centre.answerAuthorizationRequest(true, Error{"UN", 1, "busy"}));
  EXPECT_FALSE(centre.answerAuthorizationRequest(true, std::nullopt));
  // The settings are read after both answers, so the status reflects the decline rather than the
  // grant that came with an error.
  UserNotificationCenter::current().getNotificationSettings(
      [&](NotificationSettings s) { note("status " + std::to_string(s.authorizationStatus)); });
  device.runUntilIdle();
  EXPECT_EQ(answers, (std::vector<std::string>{"declined", "busy", "status 1"}));
}

// A response is refused until the notification has been added and the device has run, and is then
// accepted even though nothing was shown.
TEST(SimUserNotificationCenterTest, ResponsesNeedADeliveredNotification) {
  SimDevice device;
  auto& centre = device.sim<SimUserNotificationCenter>();
  // Nothing named "n1" has been delivered yet, so the response is refused.
  EXPECT_FALSE(centre.respond("n1", kNotificationDefaultActionIdentifier));
  UserNotificationCenter::current().add({"n1", {"t", "", "b", {}, {}}});
  device.runUntilIdle();
  ASSERT_EQ(centre.presented().size(), 1u);
  EXPECT_EQ(centre.presented()[0].options, 0u) << "no delegate: nothing is shown";
  EXPECT_TRUE(centre.respond("n1", kNotificationDefaultActionIdentifier));
}

}  // namespace
}  // namespace tv::platform
