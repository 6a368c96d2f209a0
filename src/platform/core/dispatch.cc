/*
 * DispatchQueue forwards to a TaskRunner of the device. DispatchWorkItem keeps its block behind a
 * shared pointer, so perform and cancel may run on different threads.
 */
#include "platform/core/dispatch.h"

#include "platform/core/device.h"

namespace tv::platform {

DispatchWorkItem::DispatchWorkItem(Task block)
    : block_(block ? std::make_shared<const Task>(std::move(block)) : nullptr) {}

void DispatchWorkItem::perform() {
  std::shared_ptr<const Task> block;
  {
    std::lock_guard lock(mutex_);
    // Copying the pointer under the lock keeps the block alive while it runs, even if cancel()
    // clears block_ meanwhile.
    block = block_;
  }
  if (block)
    (*block)();
}

void DispatchWorkItem::cancel() {
  std::shared_ptr<const Task> released;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    released = std::move(block_);
  }
  // The captures die here, outside the lock, so their destructors may use this item.
}

DispatchQueue DispatchQueue::main() {
  return DispatchQueue(Device::current().mainQueue());
}

void DispatchQueue::async(Task block) const {
  runner_->postTask(std::move(block));
}

void DispatchQueue::asyncAfter(double seconds, Task block) const {
  runner_->postDelayedTask(seconds, std::move(block));
}

void DispatchQueue::asyncAfter(double seconds, std::shared_ptr<DispatchWorkItem> item) const {
  // A null work item is ignored rather than posted.
  if (!item)
    return;
  runner_->postCancellableDelayedTask(seconds, std::move(item));
}

}  // namespace tv::platform
