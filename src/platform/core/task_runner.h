// A serial queue of work: tasks posted to one runner run one at a time, in the order
// of their due time and, for the same due time, in the order they were posted.
#pragma once

#include <functional>

namespace tv::platform {

using Task = std::function<void()>;

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Safe to call from any thread.
  virtual void postTask(Task task) = 0;
  virtual void postDelayedTask(double delaySeconds, Task task) = 0;
  // True while a task of this runner is running on the calling thread.
  virtual bool runsTasksInCurrentSequence() const = 0;
};

}  // namespace tv::platform
