#include "platform/haptics/haptics.h"

namespace tv::platform {
namespace {

// Built without libfeedback: the desktop plays no haptics.
class AbsentHaptics final : public Haptics {
 public:
  bool supportsHaptics() const override { return false; }
  void play(const Feedback&) override {}
};

}  // namespace

std::unique_ptr<Haptics> Haptics::CreateLinux(Device&) {
  return std::make_unique<AbsentHaptics>();
}

}  // namespace tv::platform
