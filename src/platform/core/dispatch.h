// The main dispatch queue and cancellable work items, on the installed device's main
// queue. Delays are in seconds from the device's current time.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/core/task_runner.h"

namespace tv::platform {

// A unit of work that can be cancelled before it runs. Cancelling one that has
// already run has no effect. Held by shared pointer: the queue keeps it until it runs.
class DispatchWorkItem {
 public:
  explicit DispatchWorkItem(Task block) : block_(std::move(block)) {}
  void perform();
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

 private:
  Task block_;
  std::atomic<bool> cancelled_{false};
};

class DispatchQueue {
 public:
  explicit DispatchQueue(TaskRunner& runner) : runner_(&runner) {}
  // The installed device's main queue.
  static DispatchQueue main();

  void async(Task block) const;
  void asyncAfter(double seconds, Task block) const;
  void asyncAfter(double seconds, std::shared_ptr<DispatchWorkItem> item) const;
  bool isCurrent() const { return runner_->runsTasksInCurrentSequence(); }

 private:
  TaskRunner* runner_;  // not owned; lives as long as the device
};

}  // namespace tv::platform
