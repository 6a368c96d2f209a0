// The simulated device: a virtual clock and two simulated serial queues (main and call)
// that share one schedule, ordered by (due time, post order). Nothing runs by itself:
// the test or the headless shell drains the queues and moves the clock. Every
// stand-in created on this device takes its simulated face.
//
// A test fixture keeps a SimDevice as its first member: it installs itself on
// construction and uninstalls on destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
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
  struct Pending {
    double due;
    std::uint64_t seq;
    Runner* runner;
    Task task;
  };
  struct Later {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };

  void post(Runner* runner, double delay, Task task);
  bool runNextDueBy(double limit);

  mutable std::mutex mutex_;
  double now_ = 0;
  std::uint64_t seq_ = 0;
  std::priority_queue<Pending, std::vector<Pending>, Later> schedule_;
  std::unique_ptr<Runner> main_;
  std::unique_ptr<Runner> call_;
  Runner* running_ = nullptr;
};

}  // namespace tv::platform
