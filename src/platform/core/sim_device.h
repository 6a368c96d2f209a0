// The simulated device: a virtual clock and two simulated serial queues (main and call)
// that share one schedule, ordered by (due time, post order). Nothing runs by itself:
// the test or the headless shell drains the queues and moves the clock. Cancelled work
// is skipped as if it had never been posted: it neither runs nor moves the clock nor
// counts, and the schedule drops it. Every stand-in created on this device takes its
// simulated face.
//
// A test fixture keeps a SimDevice as its first member: it installs itself on
// construction and uninstalls on destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/device.h"

namespace tv::platform {

class SimDevice final : public Device {
 public:
  SimDevice();
  ~SimDevice() override;

  TaskRunner& mainQueue() override;
  TaskRunner& callQueue() override;
  double now() const override;

  // Runs every task that is due now, including tasks posted while running, without
  // moving the clock. Returns the number of tasks run.
  std::size_t runUntilIdle();
  // Moves the clock forward by `seconds`, running each task when its due time comes
  // (tasks due at the same time run in the order they were posted).
  void advanceBy(double seconds);
  // Runs every task, moving the clock to each due time; stops after `limit` tasks so
  // that a task that reposts itself forever (a retry loop) cannot hang a test.
  std::size_t fastForwardUntilNoTasksRemain(std::size_t limit = 100000);
  std::size_t pendingTaskCount() const;
  // Delay until the next task is due; absent when nothing is pending.
  std::optional<double> nextPendingTaskDelay() const;

  // The simulated face of a stand-in, for a test to script.
  template <class Sim, class S = typename Sim::Interface>
  Sim& sim() {
    return static_cast<Sim&>(get<S>());
  }

 private:
  class Runner;
  // Either `task` or `cancellable` is set.
  struct Pending {
    double due;
    std::uint64_t seq;
    Runner* runner;
    Task task;
    std::shared_ptr<CancellableTask> cancellable;

    bool isCancelled() const { return cancellable && cancellable->isCancelled(); }
  };
  struct Later {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };

  void post(Runner* runner, double delay, Pending entry);
  bool runNextDueBy(double limit);
  // Moves cancelled entries at the front of the schedule (or, with kAll, anywhere in
  // it) to `dropped`, for the caller to destroy once the lock is released.
  enum class Sweep { kFront, kAll };
  void dropCancelledLocked(Sweep sweep, std::vector<Pending>& dropped) const;

  mutable std::mutex mutex_;
  double now_ = 0;
  std::uint64_t seq_ = 0;
  // A heap on Later. Mutable: dropping cancelled entries changes nothing visible.
  mutable std::vector<Pending> schedule_;
  // Posting at this size sweeps out every cancelled entry, so that work scheduled and
  // cancelled over and over while the clock stands still cannot pile up.
  static constexpr std::size_t kMinSweepSize = 64;
  std::size_t sweepAt_ = kMinSweepSize;
  std::unique_ptr<Runner> main_;
  std::unique_ptr<Runner> call_;
  Runner* running_ = nullptr;
};

}  // namespace tv::platform
