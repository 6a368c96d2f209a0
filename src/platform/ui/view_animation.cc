#include "platform/ui/view_animation.h"

namespace tv::platform {

ViewAnimator& ViewAnimator::current() {
  return Device::current().get<ViewAnimator>();
}

std::unique_ptr<ViewAnimator> ViewAnimator::Create(Device& device) {
  return std::make_unique<ViewAnimator>(device);
}

void ViewAnimator::animate(double duration,
                           double delay,
                           Animations animations,
                           Completion completion) {
  ++waiting_;
  auto& queue = device_.mainQueue();
  queue.postDelayedTask(delay, [this, duration, &queue, animations = std::move(animations),
                                completion = std::move(completion)]() mutable {
    --waiting_;
    ++running_;
    if (animations)
      animations();
    queue.postDelayedTask(
        duration, [this, animations = std::move(animations), completion = std::move(completion)] {
          --running_;
          if (completion)
            completion(true);
        });
  });
}

}  // namespace tv::platform
