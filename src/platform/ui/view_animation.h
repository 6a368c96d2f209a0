// View animations: a block of view changes that starts after a delay and takes a
// duration, on the device's main queue and clock (virtual on the simulated device).
// The block's changes are applied when the animation starts; the window system shows
// the transition from the values before. The completion learns whether the animation
// ran to its end. Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/device.h"

namespace tv::platform {

class ViewAnimator : public Service {
 public:
  using Animations = std::function<void()>;
  using Completion = std::function<void(bool finished)>;

  static ViewAnimator& current();
  static std::unique_ptr<ViewAnimator> Create(Device& device);
  explicit ViewAnimator(Device& device) : device_(device) {}

  // The block (and the completion) are held until the animation ends.
  void animate(double duration, double delay, Animations animations, Completion completion = {});

  // Animations started and not yet ended.
  int runningCount() const { return running_; }
  // Animations waiting for their delay to pass.
  int waitingCount() const { return waiting_; }

 private:
  Device& device_;
  int running_ = 0;
  int waiting_ = 0;
};

}  // namespace tv::platform
