#include "platform/core/sim_device.h"

#include <algorithm>

namespace tv::platform {

class SimDevice::Runner final : public TaskRunner {
 public:
  explicit Runner(SimDevice& device) : device_(device) {}
  void postTask(Task task) override { device_.post(this, 0, std::move(task)); }
  void postDelayedTask(double delay, Task task) override {
    device_.post(this, delay, std::move(task));
  }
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
  while (!pending.empty())
    pending.pop();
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

void SimDevice::post(Runner* runner, double delay, Task task) {
  if (!task)
    return;
  std::lock_guard lock(mutex_);
  double due = now_ + std::max(0.0, delay);
  schedule_.push(Pending{due, seq_++, runner, std::move(task)});
}

bool SimDevice::runNextDueBy(double limit) {
  Pending next;
  {
    std::lock_guard lock(mutex_);
    if (schedule_.empty() || schedule_.top().due > limit)
      return false;
    // priority_queue::top is const; the task is moved out before popping.
    next = std::move(const_cast<Pending&>(schedule_.top()));
    schedule_.pop();
    now_ = std::max(now_, next.due);
  }
  Runner* outer = running_;
  running_ = next.runner;
  next.task();
  running_ = outer;
  return true;
}

std::size_t SimDevice::runUntilIdle() {
  std::size_t count = 0;
  while (runNextDueBy(now()))
    ++count;
  return count;
}

void SimDevice::advanceBy(double seconds) {
  double target = now() + std::max(0.0, seconds);
  while (runNextDueBy(target)) {
  }
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, target);
}

std::size_t SimDevice::fastForwardUntilNoTasksRemain(std::size_t limit) {
  std::size_t count = 0;
  while (count < limit) {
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
  return schedule_.size();
}

std::optional<double> SimDevice::nextPendingTaskDelay() const {
  std::lock_guard lock(mutex_);
  if (schedule_.empty())
    return std::nullopt;
  return std::max(0.0, schedule_.top().due - now_);
}

}  // namespace tv::platform
