/*
 * Tests the NotificationCenter default center while a fresh SimDevice is installed for each test.
 * They cover synchronous delivery with an object and userInfo, removal by observer address, block
 * observers bound to a dispatch queue, and removal during a post. Observers are keyed by the
 * address passed in, so any object's address serves as a key.
 */
#include "platform/core/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/sim_device.h"

namespace tv::platform {
namespace {

class NotificationCenterTest : public ::testing::Test {
 protected:
  SimDevice device;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::vector<std::string> seen;
};

TEST_F(NotificationCenterTest, PostsSynchronouslyWithObjectAndUserInfo) {
  int observer = 0;
  // The block reads the object as std::string, so the post below passes a std::string rather than
  // a literal for any_cast to succeed.
  center.addObserver(&observer, "token", [&](const Notification& n) {
    seen.push_back(n.name + ":" + std::any_cast<std::string>(n.object) + ":" +
                   *n.userInfo->at("k").asString());
  });
  center.post("token", std::string("obj"), Dictionary{{"k", "v"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"token:obj:v"}));
  center.post("other");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(NotificationCenterTest, RemovingAnObserverRemovesAllItsRegistrations) {
  int a = 0, b = 0;
  center.addObserver(&a, "x", [&](const Notification&) { seen.push_back("a1"); });
  center.addObserver(&a, "y", [&](const Notification&) { seen.push_back("a2"); });
  center.addObserver(&b, "x", [&](const Notification&) { seen.push_back("b"); });
  // Removal by address drops both of a's registrations, for "x" and for "y", and leaves b's in
  // place.
  center.removeObserver(&a);
  center.post("x");
  center.post("y");
  EXPECT_EQ(seen, (std::vector<std::string>{"b"}));
}

TEST_F(NotificationCenterTest, BlockObserverOnAQueueRunsThereAndStopsAfterItsTokenIsRemoved) {
  // This form returns a token to remove it by and delivers on the given queue.
  auto token = center.addObserver("power", &device.mainQueue(),
                                  [&](const Notification&) { seen.push_back("block"); });
  center.post("power");  // posted from outside the main queue: delivered when it runs
  EXPECT_TRUE(seen.empty());
  device.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u);

  // Posted from the main queue itself: delivered before post returns.
  device.mainQueue().postTask([&] {
    center.post("power");
    seen.push_back("after post");
  });
  device.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"block", "block", "after post"}));

  center.post("power");
  // Removing the token after the post but before the queue runs also cancels that pending
  // delivery.
  center.removeObserver(token);
  device.runUntilIdle();  // the delivery already queued is skipped too
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(center.observerCount("power"), 0u);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledByThatPost) {
  int a = 0, b = 0;
  center.addObserver(&a, "n", [&](const Notification&) {
    seen.push_back("a");
    // b was registered after a and is removed within the same post, so this post skips it.
    center.removeObserver(&b);
  });
  center.addObserver(&b, "n", [&](const Notification&) { seen.push_back("b"); });
  center.post("n");
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace tv::platform
