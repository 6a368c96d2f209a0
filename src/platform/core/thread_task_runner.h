// A serial queue with a worker thread of its own: the Linux device's call queue.
// Tasks run one at a time on that thread, by due time and, for the same due time, in
// post order. While posts come less than a millisecond apart, the worker waits for the
// next one awake for up to a millisecond instead of sleeping, which keeps a page's
// burst of calls from paying a thread wake-up each. Destroying the runner stops the thread after
// the running task; tasks not yet run are destroyed unrun (on the destroying thread).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/core/task_runner.h"

namespace tv::platform {

class ThreadTaskRunner final : public TaskRunner {
 public:
  ThreadTaskRunner();
  ~ThreadTaskRunner() override;
  ThreadTaskRunner(const ThreadTaskRunner&) = delete;
  ThreadTaskRunner& operator=(const ThreadTaskRunner&) = delete;

  void postTask(Task task) override;
  void postDelayedTask(double delaySeconds, Task task) override;
  bool runsTasksInCurrentSequence() const override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Clock::time_point due;
    std::uint64_t seq;
    Task task;
  };
  struct Later {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };

  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Pending, std::vector<Pending>, Later> schedule_;
  std::uint64_t seq_ = 0;
  std::atomic<std::uint64_t> posts_{0};  // also read without the mutex
  bool stopping_ = false;
  // When the last post came, and how long after the one before it.
  static constexpr Clock::duration kStayAwake = std::chrono::milliseconds(1);
  Clock::time_point lastPost_;
  Clock::duration lastGap_ = Clock::duration::max();
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace tv::platform
