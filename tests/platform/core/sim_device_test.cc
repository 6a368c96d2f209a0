/*
 * Tests SimDevice's simulated clock and its main and call queues, reached through DispatchQueue
 * and DispatchWorkItem. They cover run order, how delays are counted, cancellation,
 * fast-forwarding, current-sequence checks and lookup of the installed device. Time moves only
 * through advanceBy or fastForwardUntilNoTasksRemain, while runUntilIdle drains only the work that
 * is due now. Each test builds its own SimDevice, which serves DispatchQueue::main() and
 * UserDefaults while it lives.
 */
#include "platform/core/sim_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/user_defaults/user_defaults.h"

namespace tv::platform {
namespace {

TEST(SimDeviceTest, RunsDueWorkInDueTimeThenPostOrderAcrossBothQueues) {
  SimDevice device;
  std::vector<std::string> ran;
  auto main = DispatchQueue::main();
  main.asyncAfter(2.0, [&] { ran.push_back("main+2"); });
  device.callQueue().postDelayedTask(1.0, [&] { ran.push_back("call+1"); });
  main.asyncAfter(1.0, [&] { ran.push_back("main+1"); });
  main.async([&] {
    ran.push_back("main+0");
    // Posted while running: due now, runs in the same drain.
    device.callQueue().postTask([&] { ran.push_back("call+0 (nested)"); });
  });

  // Returns the number of tasks run: main+0 and the nested call task; delayed work waits, and
  // now() stays at 0.
  EXPECT_EQ(device.runUntilIdle(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"main+0", "call+0 (nested)"}));
  EXPECT_EQ(device.now(), 0.0);

  // At 1.0 both one-second tasks are due; they run in post order across queues, call+1 before
  // main+1, and main+2 is then 1.0 away.
  device.advanceBy(1.0);
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "call+1");
  EXPECT_EQ(ran[3], "main+1");
  EXPECT_EQ(device.nextPendingTaskDelay(), 1.0);

  device.advanceBy(0.5);
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_DOUBLE_EQ(device.now(), 1.5);
  device.advanceBy(0.5);
  EXPECT_EQ(ran.back(), "main+2");
  EXPECT_EQ(device.pendingTaskCount(), 0u);
}

TEST(SimDeviceTest, DelayedWorkPostedByATaskCountsFromThatTasksDueTime) {
  SimDevice device;
  std::vector<double> at;
  DispatchQueue::main().asyncAfter(1.0, [&] {
    at.push_back(device.now());
    DispatchQueue::main().asyncAfter(1.0, [&] { at.push_back(device.now()); });
  });
  // The inner task, posted at 1.0, is due at 2.0 and runs within the same advance; the clock still
  // ends at the full 5.0.
  device.advanceBy(5.0);
  EXPECT_EQ(at, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(device.now(), 5.0);
}

TEST(SimDeviceTest, CancelledWorkItemDoesNotRunAndCancelAfterRunChangesNothing) {
  SimDevice device;
  int runs = 0;
  auto first = std::make_shared<DispatchWorkItem>([&] { ++runs; });
  auto second = std::make_shared<DispatchWorkItem>([&] { runs += 10; });
  DispatchQueue::main().asyncAfter(1.0, first);
  DispatchQueue::main().asyncAfter(1.0, second);
  // Cancelled before it is due, `first` never runs; `second` adds 10, and cancelling it after it
  // has run changes nothing.
  first->cancel();
  device.advanceBy(1.0);
  EXPECT_EQ(runs, 10);
  second->cancel();
  EXPECT_TRUE(second->isCancelled());
  EXPECT_EQ(runs, 10);

  // Cancelled work is not waited for: it neither counts nor moves the clock.
  auto late = std::make_shared<DispatchWorkItem>([&] { runs += 100; });
  DispatchQueue::main().asyncAfter(5.0, late);
  late->cancel();
  EXPECT_EQ(device.pendingTaskCount(), 0u);
  EXPECT_EQ(device.nextPendingTaskDelay(), std::nullopt);
  // `late` was due at 1.0 + 5.0 = 6.0, but once cancelled the fast-forward runs nothing and leaves
  // the clock at 1.0.
  EXPECT_EQ(device.fastForwardUntilNoTasksRemain(), 0u);
  EXPECT_EQ(device.now(), 1.0);
  EXPECT_EQ(runs, 10);
}

// The pattern of a debounced synchronisation: each call cancels the previous item and
// schedules a new one, while the clock does not move.
TEST(SimDeviceTest, CancelledWorkItemsDoNotPileUpWhileTheClockStandsStill) {
  SimDevice device;
  constexpr int kItems = 100000;
  std::vector<std::weak_ptr<DispatchWorkItem>> items;
  items.reserve(kItems);
  std::shared_ptr<DispatchWorkItem> last;
  int runs = 0;
  for (int i = 0; i < kItems; ++i) {
    // As a debouncer does, each new item cancels the previous one; all are due at 1.0 because the
    // clock never moves.
    if (last)
      last->cancel();
    last = std::make_shared<DispatchWorkItem>([&runs, i] { runs += i; });
    items.push_back(last);
    DispatchQueue::main().asyncAfter(1.0, last);
  }
  // Most cancelled items are gone already: the schedule no longer holds them.
  auto held =
      std::count_if(items.begin(), items.end(), [](const auto& item) { return !item.expired(); });
  // Fewer than 1000 of the 100000 cancelled items may still be alive, so cancelled entries are
  // released without the clock moving.
  EXPECT_LT(held, 1000);
  EXPECT_EQ(device.pendingTaskCount(), 1u);
  EXPECT_EQ(device.nextPendingTaskDelay(), 1.0);

  device.advanceBy(0.5);
  EXPECT_EQ(runs, 0);
  device.advanceBy(0.5);
  // Only the last item, i = kItems - 1 = 99999, runs, so `runs` ends at 99999.
  EXPECT_EQ(runs, kItems - 1);
  EXPECT_EQ(device.pendingTaskCount(), 0u);
}

TEST(SimDeviceTest, CancellingAWorkItemReleasesWhatItsBlockCapturedAtOnce) {
  SimDevice device;
  auto captured = std::make_shared<int>(1);
  std::weak_ptr<int> watch = captured;
  auto item = std::make_shared<DispatchWorkItem>([captured = std::move(captured)] {});
  DispatchQueue::main().asyncAfter(60, item);
  EXPECT_FALSE(watch.expired());
  item->cancel();
  // Cancelling drops the block at once, so its capture's last owner goes away while the item is
  // still scheduled 60 s ahead.
  EXPECT_TRUE(watch.expired());

  // A block that cancels its own item while it runs keeps its captures until it ends.
  auto self = std::make_shared<std::shared_ptr<DispatchWorkItem>>();
  auto value = std::make_shared<int>(7);
  int seen = 0;
  *self = std::make_shared<DispatchWorkItem>([self, value, &seen] {
    (*self)->cancel();
    seen = *value;
  });
  // After value.reset() the block is the value's only owner; it cancels itself and still reads 7.
  DispatchQueue::main().asyncAfter(0, *self);
  value.reset();
  device.runUntilIdle();
  EXPECT_EQ(seen, 7);
  // Breaks the cycle between the item and the self pointer its block captured.
  self->reset();
}

TEST(SimDeviceTest, FastForwardStopsAtTheLimitForWorkThatRepostsForever) {
  SimDevice device;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    DispatchQueue::main().asyncAfter(60, again);
  };
  DispatchQueue::main().async(again);
  // The limit of 5 stops a schedule that never empties: runs at 0, 60, 120, 180 and 240 leave the
  // clock at 240.
  EXPECT_EQ(device.fastForwardUntilNoTasksRemain(5), 5u);
  EXPECT_EQ(runs, 5);
  EXPECT_DOUBLE_EQ(device.now(), 240.0);
}

TEST(SimDeviceTest, QueuesKnowWhetherTheyAreRunning) {
  SimDevice device;
  bool mainOnMain = false, callOnMain = true;
  DispatchQueue::main().async([&] {
    // Only the queue running the task reports true; outside any task the main queue reports false.
    mainOnMain = device.mainQueue().runsTasksInCurrentSequence();
    callOnMain = device.callQueue().runsTasksInCurrentSequence();
  });
  device.runUntilIdle();
  EXPECT_TRUE(mainOnMain);
  EXPECT_FALSE(callOnMain);
  EXPECT_FALSE(device.mainQueue().runsTasksInCurrentSequence());
}

TEST(SimDeviceTest, AccessorsResolveToTheInstalledDeviceAndAFreshOneStartsEmpty) {
  {
    SimDevice device;
    UserDefaults::standardUserDefaults().setObject(Value("x"), "k");
    {
      // A nested device takes over, with empty user defaults of its own.
      SimDevice inner;
      EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey("k"));
    }
    // The outer device is current again once the inner one is gone.
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("k"), "x");
  }
  // Once every device is gone, none is current.
  EXPECT_EQ(Device::currentOrNull(), nullptr);
}

TEST(SimDeviceTest, PendingClosuresAreReleasedWithTheDevice) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  {
    SimDevice device;
    // Destroying the device frees the pending closure and, with it, the closure's capture.
    DispatchQueue::main().asyncAfter(10, [held = std::move(held)] {});
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tv::platform
