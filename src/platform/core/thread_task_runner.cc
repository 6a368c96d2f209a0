#include "platform/core/thread_task_runner.h"

#include <algorithm>
#include <chrono>

namespace tv::platform {

ThreadTaskRunner::ThreadTaskRunner() : thread_([this] { loop(); }) {}

ThreadTaskRunner::~ThreadTaskRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // Closures may own objects whose destructors post again; drop them outside the lock.
  decltype(schedule_) unrun;
  {
    std::lock_guard lock(mutex_);
    unrun.swap(schedule_);
  }
}

void ThreadTaskRunner::postTask(Task task) {
  postDelayedTask(0, std::move(task));
}

void ThreadTaskRunner::postDelayedTask(double delaySeconds, Task task) {
  if (!task)
    return;
  auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(std::max(0.0, delaySeconds)));
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    schedule_.push(Pending{due, seq_++, std::move(task)});
  }
  wake_.notify_one();
}

bool ThreadTaskRunner::runsTasksInCurrentSequence() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void ThreadTaskRunner::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (schedule_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = schedule_.top().due;
    if (due > Clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    // priority_queue::top is const; the task is moved out before popping.
    Task task = std::move(const_cast<Pending&>(schedule_.top()).task);
    schedule_.pop();
    lock.unlock();
    task();
    task = nullptr;  // the closure's captures go before the lock is taken again
    lock.lock();
  }
}

}  // namespace tv::platform
