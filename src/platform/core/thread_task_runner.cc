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
  auto now = Clock::now();
  auto due = now + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(std::max(0.0, delaySeconds)));
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    lastGap_ = now - lastPost_;
    lastPost_ = now;
    schedule_.push(Pending{due, seq_++, std::move(task)});
  }
  // Only once the mutex is free: a watching worker takes it at once instead of sleeping
  // on it until this thread lets go.
  posts_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
}

bool ThreadTaskRunner::runsTasksInCurrentSequence() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void ThreadTaskRunner::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (schedule_.empty()) {
      // A sleeping worker takes tens of microseconds to wake, longer once its core has
      // gone idle: most of a call's round trip. While posts come close together the
      // worker stays awake a little for the next one, watching the post count without
      // the lock so that a poster never waits for it; when posts are sparse it sleeps
      // at once, so an idle page costs nothing.
      if (lastGap_ < kStayAwake) {
        auto until = lastPost_ + kStayAwake;
        std::uint64_t seen = posts_.load(std::memory_order_relaxed);
        lock.unlock();
        // Yielding rather than spinning on a pause hint: a thread the scheduler put on
        // this core (the page's next message on its way, say) runs at once, and a
        // hypervisor sees no pause loop to deschedule this core for.
        while (posts_.load(std::memory_order_acquire) == seen && Clock::now() < until)
          std::this_thread::yield();
        lock.lock();
        if (posts_.load(std::memory_order_relaxed) != seen)
          continue;
      }
      if (schedule_.empty() && !stopping_)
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
