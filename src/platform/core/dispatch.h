// The main dispatch queue and cancellable work items, on the installed device's main
// queue. Delays are in seconds from the device's current time.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/task_runner.h"

namespace tv::platform {

// A unit of work that can be cancelled before it runs. Cancelling one that has
// already run has no effect on what it did. Held by shared pointer: a queue keeps it
// until it runs or, once cancelled, until the queue drops it. Any thread may cancel.
class DispatchWorkItem final : public CancellableTask {
 public:
  explicit DispatchWorkItem(Task block);
  void perform();
  // Releases the block, and what it captured, at once; a perform() under way (even
  // the block cancelling its own item) keeps it until it returns.
  void cancel();
  bool isCancelled() const override { return cancelled_; }

 private:
  void run() override { perform(); }

  std::mutex mutex_;
  std::shared_ptr<const Task> block_;  // guarded by mutex_; null once cancelled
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
