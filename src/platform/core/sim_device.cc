/*
 * Runs both simulated queues from one schedule: a binary heap of pending entries ordered by due
 * time and then post order, each tagged with the runner that posted it. Nothing runs until the
 * test calls runUntilIdle, advanceBy or fastForwardUntilNoTasksRemain. Each of these pops entries
 * through runNextDueBy, which moves the virtual clock to each entry's due time. Cancelled entries
 * are dropped lazily from the heap front, and in occasional full sweeps when posting.
 */
#include "platform/core/sim_device.h"

#include <algorithm>
#include <iterator>

namespace tv::platform {

class SimDevice::Runner final : public TaskRunner {
 public:
  explicit Runner(SimDevice& device) : device_(device) {}
  void postTask(Task task) override { postDelayedTask(0, std::move(task)); }
  void postDelayedTask(double delay, Task task) override {
    if (task)
      device_.post(this, delay, Pending{.task = std::move(task)});
  }
  void postCancellableDelayedTask(double delay, std::shared_ptr<CancellableTask> task) override {
    if (task)
      device_.post(this, delay, Pending{.cancellable = std::move(task)});
  }
  // running_ points at this runner only while runNextDueBy runs one of its entries, so this is
  // true only inside such a task.
  bool runsTasksInCurrentSequence() const override { return device_.running_ == this; }

 private:
  SimDevice& device_;
};

SimDevice::SimDevice()
    : Device(Face::kSimulated),
      main_(std::make_unique<Runner>(*this)),
      call_(std::make_unique<Runner>(*this)) {
  install();
}

SimDevice::~SimDevice() {
  uninstall();
  // Pending closures may hold plug-ins and calls; release them while the stand-ins
  // they refer to still exist.
  decltype(schedule_) pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(schedule_);
  }
  while (!pending.empty()) {
    std::pop_heap(pending.begin(), pending.end(), Later());
    pending.pop_back();
  }
  destroyServices();
}

TaskRunner& SimDevice::mainQueue() {
  return *main_;
}
TaskRunner& SimDevice::callQueue() {
  return *call_;
}

double SimDevice::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void SimDevice::post(Runner* runner, double delay, Pending entry) {
  // dropped is declared before the lock guard, so swept entries are destroyed after the lock is
  // released, even if their captures post again when destroyed.
  std::vector<Pending> dropped;
  std::lock_guard lock(mutex_);
  // Negative delays clamp to zero; for example, now_ 5 with delay -1 gives due 5.
  entry.due = now_ + std::max(0.0, delay);
  // seq breaks ties between equal due times, so entries due together run in the order they were
  // posted.
  entry.seq = seq_++;
  entry.runner = runner;
  schedule_.push_back(std::move(entry));
  std::push_heap(schedule_.begin(), schedule_.end(), Later());
  // A full sweep runs only when the schedule reaches sweepAt_. Afterwards the threshold becomes
  // twice the remaining size, but never less than kMinSweepSize.
  if (schedule_.size() >= sweepAt_) {
    dropCancelledLocked(Sweep::kAll, dropped);
    // Doubling keeps the sweeps' cost constant per post when little is cancelled.
    sweepAt_ = std::max(kMinSweepSize, 2 * schedule_.size());
  }
}

void SimDevice::dropCancelledLocked(Sweep sweep, std::vector<Pending>& dropped) const {
  if (sweep == Sweep::kFront) {
    // Only cancelled entries at the top of the heap are popped here; deeper ones stay until they
    // surface or a full sweep runs.
    while (!schedule_.empty() && schedule_.front().isCancelled()) {
      std::pop_heap(schedule_.begin(), schedule_.end(), Later());
      dropped.push_back(std::move(schedule_.back()));
      schedule_.pop_back();
    }
    return;
  }
  // partition moves live entries to the front but breaks heap order, which is why the heap is
  // rebuilt.
  auto cancelled = std::partition(schedule_.begin(), schedule_.end(),
                                  [](const Pending& entry) { return !entry.isCancelled(); });
  if (cancelled == schedule_.end())
    return;
  std::move(cancelled, schedule_.end(), std::back_inserter(dropped));
  schedule_.erase(cancelled, schedule_.end());
  // (due, seq) is a total order, so the rebuilt heap yields the same sequence.
  std::make_heap(schedule_.begin(), schedule_.end(), Later());
}

bool SimDevice::runNextDueBy(double limit) {
  std::vector<Pending> dropped;
  Pending next;
  {
    std::lock_guard lock(mutex_);
    dropCancelledLocked(Sweep::kFront, dropped);
    // When nothing is due by limit, this returns false without running anything or moving the
    // clock.
    if (schedule_.empty() || schedule_.front().due > limit)
      return false;
    std::pop_heap(schedule_.begin(), schedule_.end(), Later());
    next = std::move(schedule_.back());
    schedule_.pop_back();
    // max keeps the virtual clock from ever moving backwards.
    now_ = std::max(now_, next.due);
  }
  // Saving and restoring running_ lets a task drive the schedule itself; the outer runner is
  // current again when it returns.
  Runner* outer = running_;
  running_ = next.runner;
  if (next.cancellable)
    next.cancellable->run();
  else
    next.task();
  running_ = outer;
  return true;
}

std::size_t SimDevice::runUntilIdle() {
  std::size_t count = 0;
  // now() is read again on each pass, so zero-delay tasks posted by running tasks also run, while
  // later-due tasks are left.
  while (runNextDueBy(now()))
    ++count;
  return count;
}

void SimDevice::advanceBy(double seconds) {
  // Example: at now 10, advanceBy(2) runs everything due by 12 in order, then sets the clock to 12
  // even if the last task ran at 11.
  double target = now() + std::max(0.0, seconds);
  while (runNextDueBy(target)) {
  }
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, target);
}

std::size_t SimDevice::fastForwardUntilNoTasksRemain(std::size_t limit) {
  std::size_t count = 0;
  while (count < limit) {
    // Each step jumps the clock to the next live entry. limit bounds the loop when tasks keep
    // posting new ones.
    auto delay = nextPendingTaskDelay();
    if (!delay)
      break;
    if (!runNextDueBy(now() + *delay))
      break;
    ++count;
  }
  return count;
}

std::size_t SimDevice::pendingTaskCount() const {
  std::lock_guard lock(mutex_);
  // Counts live entries only, including cancelled ones' neighbours deep in the heap that no sweep
  // has reached yet.
  return std::count_if(schedule_.begin(), schedule_.end(),
                       [](const Pending& entry) { return !entry.isCancelled(); });
}

std::optional<double> SimDevice::nextPendingTaskDelay() const {
  std::vector<Pending> dropped;
  std::lock_guard lock(mutex_);
  // Cancelled entries at the front are dropped first, so the delay is that of the next live entry;
  // for example, due 7 at now 4 gives 3.
  dropCancelledLocked(Sweep::kFront, dropped);
  if (schedule_.empty())
    return std::nullopt;
  return std::max(0.0, schedule_.front().due - now_);
}

}  // namespace tv::platform
