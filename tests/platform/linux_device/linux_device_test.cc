/*
 * Runs LinuxDevice's queues on the real GLib main loop. Work posted through DispatchQueue::main()
 * is checked against device.mainQueue(), so the global main queue must reach the device made in
 * each test. spinMainLoopUntil turns the default context until its condition holds, and tests
 * assert on its result. The file covers the main queue's order across posting threads, delayed and
 * cancelled work, and the call queue as one worker thread. It also covers wakeups for answers from
 * that worker, dropping pending work with the device, and the runtime Bridge answering on these
 * queues.
 */
#include "platform/linux_device/linux_device.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/dispatch.h"
#include "runtime/bridge.h"
#include "support/main_loop.h"

namespace tv::platform {
namespace {

using tv::testing::spinMainLoopUntil;

TEST(LinuxDeviceTest, MainQueueRunsOnTheLoopInPostOrderFromAnyThread) {
  LinuxDevice device;
  std::vector<int> order;  // touched on the main thread only
  std::atomic<bool> offMain{false};
  constexpr int kPerThread = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    // Each value encodes its poster and position: thread t posts t*200 to t*200+199, so v /
    // kPerThread recovers t.
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        DispatchQueue::main().async([&, t, i] {
          if (!device.mainQueue().runsTasksInCurrentSequence())
            offMain = true;
          order.push_back(t * kPerThread + i);
        });
      }
    });
  }
  for (auto& p : posters)
    p.join();
  // Three posters of 200 tasks each: all 600 must arrive.
  ASSERT_TRUE(spinMainLoopUntil([&] { return order.size() == 3 * kPerThread; }));
  EXPECT_FALSE(offMain);
  // Each poster's tasks keep their order.
  std::vector<int> last(3, -1);
  // Threads may interleave, but per thread values must rise. For example, 205 may follow 17, but
  // 204 may not follow 205.
  for (int v : order) {
    int t = v / kPerThread;
    EXPECT_GT(v, last[t]);
    last[t] = v;
  }
}

TEST(LinuxDeviceTest, DelayedWorkRunsOnTheLoopAfterItsDelayAndCancelledWorkNever) {
  LinuxDevice device;
  std::vector<std::string> ran;
  // Times are in seconds, as the 0.05 and 0.06 delays compared against now() show.
  double start = device.now();
  double firedAt = 0;
  auto cancelled = std::make_shared<DispatchWorkItem>([&] { ran.push_back("cancelled"); });
  DispatchQueue::main().asyncAfter(0.05, cancelled);
  DispatchQueue::main().asyncAfter(0.06, [&] {
    firedAt = device.now();
    ran.push_back("late");
  });
  DispatchQueue::main().async([&] { ran.push_back("now"); });
  // Cancelled after scheduling and before the loop turns, so its timer exists but its work must
  // not run.
  cancelled->cancel();
  ASSERT_TRUE(spinMainLoopUntil([&] { return ran.size() == 2; }));
  // "now" has no delay, so it comes before "late".
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "late"}));
  EXPECT_GE(firedAt - start, 0.06);
}

// A debounced task rescheduled on every write cancels the one before: the cancelled
// ones must not each keep a timer until their time, while live ones still run.
TEST(LinuxDeviceTest, TimersOfCancelledWorkDoNotPileUp) {
  LinuxDevice device;
  bool ran = false;
  // A live 0.05 s item must still run among the 100,000 cancelled ones.
  DispatchQueue::main().asyncAfter(0.05, std::make_shared<DispatchWorkItem>([&] { ran = true; }));
  auto later = std::make_shared<DispatchWorkItem>([] {});
  // A live item an hour away stays pending during the check and is cancelled at the end, so it
  // cannot run later in the process.
  DispatchQueue::main().asyncAfter(3600, later);
  for (int i = 0; i < 100'000; ++i) {
    auto item = std::make_shared<DispatchWorkItem>([] {});
    DispatchQueue::main().asyncAfter(3600, item);
    item->cancel();
  }
  // Had each cancelled item kept its timer until its hour passed, about 100,000 would be pending
  // here; fewer than 1,000 shows they are released.
  EXPECT_LT(device.pendingDelayedTasks(), 1'000u);
  ASSERT_TRUE(spinMainLoopUntil([&] { return ran; }));
  later->cancel();
}

TEST(LinuxDeviceTest, CallQueueIsOneThreadOfItsOwnRunningOneTaskAtATime) {
  LinuxDevice device;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false}, wrongThread{false};
  std::thread::id worker;
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) {
    device.callQueue().postTask([&, i] {
      // fetch_add returns the previous count, so a non-zero value means another task is still
      // inside.
      if (running.fetch_add(1) != 0)
        overlapped = true;
      if (!device.callQueue().runsTasksInCurrentSequence())
        wrongThread = true;
      {
        std::lock_guard lock(mutex);
        // The first task records the worker; later tasks compare against it under the same mutex.
        if (i == 0)
          worker = std::this_thread::get_id();
        if (worker != std::this_thread::get_id())
          wrongThread = true;
        order.push_back(i);
      }
      running.fetch_sub(1);
      // Completion is counted on the main queue, so the test's loop sees every task done before it
      // reads `order`.
      device.mainQueue().postTask([&] { ++done; });
    });
  }
  ASSERT_TRUE(spinMainLoopUntil([&] { return done == 100; }));
  std::lock_guard lock(mutex);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(wrongThread);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(order[i], i);
}

// After handing work to the call queue the main loop stays awake a while instead of
// sleeping; an answer that comes back before, at or after the end of that while must
// wake it all the same.
TEST(LinuxDeviceTest, AnswersFromTheCallQueueReachTheMainLoopWhateverTheirDelay) {
  LinuxDevice device;
  for (int i = 0; i < 150; ++i) {
    bool answered = false;                           // main thread only
    // i runs 0 to 149, so delays step by 15 µs from 0 up to 2235 µs.
    auto delay = std::chrono::microseconds(i * 15);  // 0 to 2.2 ms
    // Each round waits for the full main to call to main chain before the next starts, so each
    // delay is tested on its own.
    device.mainQueue().postTask([&] {
      device.callQueue().postTask([&] {
        std::this_thread::sleep_for(delay);  // the call's own work
        device.mainQueue().postTask([&] { answered = true; });
      });
    });
    ASSERT_TRUE(spinMainLoopUntil([&] { return answered; }, 5)) << "delay " << delay.count();
  }
}

TEST(LinuxDeviceTest, PendingWorkIsDroppedUnrunWhenTheDeviceGoes) {
  // Every task holds a copy of this pointer; a use count of 1 afterwards proves the tasks were
  // destroyed, not merely left unrun.
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    LinuxDevice device;
    device.mainQueue().postTask([ran] { ++*ran; });
    device.mainQueue().postDelayedTask(0.01, [ran] { ++*ran; });
    device.callQueue().postDelayedTask(60, [ran] { ++*ran; });
  }
  // Nothing of the gone device may run when the loop turns again.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(*ran, 0);
  EXPECT_EQ(ran.use_count(), 1);
}

// Serves a single promise method, "echo", which resolves with the call's own options. When "emit"
// is true, it first emits a retained "ping" event carrying those options.
class EchoPlugin : public runtime::BridgePlugin {
 public:
  EchoPlugin() : BridgePlugin("EchoPlugin", "Echo") {}
  std::vector<runtime::PluginMethod> pluginMethods() const override {
    return {method("echo", runtime::ReturnType::kPromise, &EchoPlugin::echo)};
  }
  void echo(runtime::CallPtr call) {
    if (call->getBool("emit").value_or(false))
      emitEvent("ping", call->options(), runtime::RetainUntilConsumed::kYes);
    call->resolve(call->options());
  }
};

TEST(LinuxDeviceTest, BridgeOnRealQueuesAnswersEveryCallOnTheMainThread) {
  LinuxDevice device;
  std::vector<nlohmann::json> received;
  bool offMain = false;
  auto bridge = runtime::Bridge::Create({{}, {}, [&](std::string_view line) {
                                           if (!device.mainQueue().runsTasksInCurrentSequence())
                                             offMain = true;
                                           received.push_back(nlohmann::json::parse(line));
                                         }});
  bridge->registerPlugin(std::make_shared<EchoPlugin>());
  constexpr int kPerThread = 50;
  std::vector<std::thread> pages;
  for (int t = 0; t < 4; ++t) {
    pages.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Ids run 0 to 199, one per call, across the four threads.
        nlohmann::json call = {{"id", std::to_string(t * kPerThread + i)},
                               {"plugin", "Echo"},
                               {"method", "echo"},
                               {"options", {{"n", i}, {"emit", i % 10 == 0}}}};
        bridge->receive(call.dump());
      }
    });
  }
  for (auto& p : pages)
    p.join();
  // The listener is added only after every echo call. The ping events count is then expected, so
  // the retained events must reach the sink once someone listens.
  bridge->receive(
      R"({"id":"listen","plugin":"Echo","method":"addListener","options":{"eventName":"ping"}})");
  // 200 echo answers plus the one answering addListener.
  constexpr std::size_t kAnswers = 4 * kPerThread + 1;
  // Calls with i % 10 == 0 emit: i = 0, 10, 20, 30, 40 on each of four threads, 20 events.
  constexpr std::size_t kEvents = 4 * kPerThread / 10;
  ASSERT_TRUE(spinMainLoopUntil([&] { return received.size() == kAnswers + kEvents; }));
  EXPECT_FALSE(offMain);
  std::size_t answers = 0, events = 0;
  for (const auto& m : received) {
    // A message carrying "event" is an event; everything else is an answer and must have "ok"
    // true.
    if (m.contains("event")) {
      ++events;
    } else {
      ++answers;
      EXPECT_TRUE(m["ok"].get<bool>()) << m.dump();
    }
  }
  EXPECT_EQ(answers, kAnswers);
  EXPECT_EQ(events, kEvents);
}

}  // namespace
}  // namespace tv::platform
