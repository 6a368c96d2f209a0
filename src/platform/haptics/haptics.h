// Haptic feedback: the hardware's capability, fixed for the device's life, and the three
// feedback generators, each made, fired once and let go on the main thread. A
// generator plays through the device's `Haptics` stand-in, which on the simulated
// device records every feedback in the order it was played, and on Linux hands it to
// feedbackd where that service runs.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/device.h"

namespace tv::platform {

// Raw values as the platform numbers them.
enum class ImpactFeedbackStyle { kLight = 0, kMedium = 1, kHeavy = 2, kSoft = 3, kRigid = 4 };
enum class NotificationFeedbackType { kSuccess = 0, kWarning = 1, kError = 2 };

struct Feedback {
  enum class Kind { kSelection, kImpact, kNotification };
  Kind kind = Kind::kSelection;
  // The impact style or notification type's raw value; 0 for a selection.
  int value = 0;
  bool operator==(const Feedback&) const = default;
};

class Haptics : public Service {
 public:
  static Haptics& current();
  static std::unique_ptr<Haptics> Create(Device& device);

  // Whether the hardware can play haptics at all. Any thread; never changes.
  virtual bool supportsHaptics() const = 0;
  // Plays one feedback. Main thread.
  virtual void play(const Feedback& feedback) = 0;

 protected:
  // feedbackd's face where libfeedback is built in; otherwise one without haptics.
  static std::unique_ptr<Haptics> CreateLinux(Device& device);
};

// The generators. Main thread only.
class SelectionFeedbackGenerator {
 public:
  void selectionChanged();
};

class ImpactFeedbackGenerator {
 public:
  explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style) : style_(style) {}
  void impactOccurred();

 private:
  ImpactFeedbackStyle style_;
};

class NotificationFeedbackGenerator {
 public:
  void notificationOccurred(NotificationFeedbackType type);
};

// The simulated face: hardware with haptics unless set otherwise before first use;
// records what plays.
class SimHaptics final : public Haptics {
 public:
  using Interface = Haptics;

  bool supportsHaptics() const override { return supports_; }
  void play(const Feedback& feedback) override { played_.push_back(feedback); }

  // The hardware's answer; a device's hardware does not change, so set it before
  // anything asks.
  void setSupportsHaptics(bool supports) { supports_ = supports; }
  const std::vector<Feedback>& played() const { return played_; }

 private:
  bool supports_ = true;
  std::vector<Feedback> played_;
};

}  // namespace tv::platform
