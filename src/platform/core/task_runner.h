// A serial queue of work: tasks posted to one runner run one at a time, in the order
// of their due time and, for the same due time, in the order they were posted.
#pragma once

#include <functional>
#include <memory>

namespace tv::platform {

using Task = std::function<void()>;

// Work that may be cancelled before it runs. Once cancelled it holds nothing but
// itself, and run() does nothing.
class CancellableTask {
 public:
  virtual ~CancellableTask() = default;
  virtual void run() = 0;
  // Safe to call from any thread.
  virtual bool isCancelled() const = 0;
};

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Safe to call from any thread.
  virtual void postTask(Task task) = 0;
  virtual void postDelayedTask(double delaySeconds, Task task) = 0;
  // Like postDelayedTask. A runner that can may drop the entry as soon as the task is
  // cancelled; by default the entry stays queued until its due time.
  virtual void postCancellableDelayedTask(double delaySeconds,
                                          std::shared_ptr<CancellableTask> task) {
    if (task)
      postDelayedTask(delaySeconds, [task = std::move(task)] { task->run(); });
  }
  // True while a task of this runner is running on the calling thread.
  virtual bool runsTasksInCurrentSequence() const = 0;
};

}  // namespace tv::platform
