#include "platform/core/dispatch.h"

#include "platform/core/device.h"

namespace tv::platform {

void DispatchWorkItem::perform() {
  if (!cancelled_ && block_)
    block_();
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
  if (!item)
    return;
  runner_->postDelayedTask(seconds, [item = std::move(item)] { item->perform(); });
}

}  // namespace tv::platform
