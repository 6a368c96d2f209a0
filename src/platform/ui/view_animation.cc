/*
 * Runs a block of view changes after a delay on the device's main queue and tells each registered
 * AnimatedView that is still alive before and after the block. It then posts the completion once
 * the duration has passed, and the waiting and running counters move as each stage passes.
 */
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
  // The queue is captured so the second stage can be posted from inside the first. The completion
  // therefore fires after the delay plus the duration, e.g. 0.5 + 0.3 = 0.8 seconds of queue time.
  queue.postDelayedTask(delay, [this, duration, &queue, animations = std::move(animations),
                                completion = std::move(completion)]() mutable {
    --waiting_;
    ++running_;
    run(duration, animations);
    queue.postDelayedTask(
        duration, [this, animations = std::move(animations), completion = std::move(completion)] {
          --running_;
          if (completion)
            completion(true);
        });
  });
}

void ViewAnimator::addAnimatedView(std::weak_ptr<AnimatedView> view) {
  std::erase_if(animatedViews_, [](const auto& v) { return v.expired(); });
  animatedViews_.push_back(std::move(view));
}

void ViewAnimator::run(double duration, const Animations& animations) {
  // Held for the block's length: a view may go while the block runs.
  std::vector<std::shared_ptr<AnimatedView>> views;
  for (const auto& weak : animatedViews_)
    if (auto view = weak.lock())
      views.push_back(std::move(view));
  for (const auto& view : views)
    view->willAnimate();
  if (animations)
    animations();
  for (const auto& view : views)
    view->didAnimate(duration);
}

}  // namespace tv::platform
