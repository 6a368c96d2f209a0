/*
 * Picks the device's Haptics face: the recorder when simulated, the Linux one otherwise. Each
 * generator fires one Feedback through the current device's Haptics, carrying its style or type as
 * the raw value.
 */
#include "platform/haptics/haptics.h"

namespace tv::platform {

Haptics& Haptics::current() {
  return Device::current().get<Haptics>();
}

std::unique_ptr<Haptics> Haptics::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimHaptics>();
  return CreateLinux(device);
}

void SelectionFeedbackGenerator::selectionChanged() {
  Haptics::current().play({Feedback::Kind::kSelection, 0});
}

void ImpactFeedbackGenerator::impactOccurred() {
  Haptics::current().play({Feedback::Kind::kImpact, static_cast<int>(style_)});
}

void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType type) {
  Haptics::current().play({Feedback::Kind::kNotification, static_cast<int>(type)});
}

}  // namespace tv::platform
