// View animations: a block of view changes that starts after a delay and takes a
// duration, on the device's main queue and clock (virtual on the simulated device).
// The block's changes are applied when the animation starts; a view that a window
// system shows (an `AnimatedView`) shows the transition from the values before, the
// others change at once. The completion learns whether the animation ran to its end.
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/device.h"

namespace tv::platform {

// A view whose window-system face shows an animation's changes to it as a transition
// over the animation's duration: told just before each block runs, and just after.
class AnimatedView {
 public:
  virtual ~AnimatedView() = default;
  virtual void willAnimate() = 0;
  virtual void didAnimate(double duration) = 0;
};

class ViewAnimator : public Service {
 public:
  using Animations = std::function<void()>;
  using Completion = std::function<void(bool finished)>;

  static ViewAnimator& current();
  static std::unique_ptr<ViewAnimator> Create(Device& device);
  explicit ViewAnimator(Device& device) : device_(device) {}

  // The block (and the completion) are held until the animation ends.
  void animate(double duration, double delay, Animations animations, Completion completion = {});

  // Tells `view` of every animation that starts from now on, while it lives.
  void addAnimatedView(std::weak_ptr<AnimatedView> view);

  // Animations started and not yet ended.
  int runningCount() const { return running_; }
  // Animations waiting for their delay to pass.
  int waitingCount() const { return waiting_; }

 private:
  void run(double duration, const Animations& animations);

  Device& device_;
  int running_ = 0;
  int waiting_ = 0;
  std::vector<std::weak_ptr<AnimatedView>> animatedViews_;
};

}  // namespace tv::platform
