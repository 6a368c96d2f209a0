/*
 * Implements the "Haptics" bridge plug-in. The constructor asks the platform once whether the
 * device supports haptics and keeps the answer in a const flag. checkSupport resolves that flag.
 * Each of the five feedback methods wraps a freshly built platform generator in a task and hands
 * it to performFeedback. performFeedback drops the task when the flag is false and otherwise
 * queues it on the main dispatch queue. The feedback methods never settle their call, matching
 * their kNone return type.
 */
#include "plugins/device/haptics_plugin.h"

#include "platform/core/dispatch.h"
#include "platform/haptics/haptics.h"

namespace tv::plugins {

using platform::ImpactFeedbackGenerator;
using platform::ImpactFeedbackStyle;
using platform::NotificationFeedbackGenerator;
using platform::NotificationFeedbackType;
using runtime::CallPtr;
using runtime::ReturnType;

// Support is read only here, so the flag keeps this first answer for the plug-in's whole life.
HapticsPlugin::HapticsPlugin()
    : BridgePlugin("HapticsPlugin", "Haptics"),
      isSupported_(platform::Haptics::current().supportsHaptics()) {}

std::vector<runtime::PluginMethod> HapticsPlugin::pluginMethods() const {
  return {
      method("checkSupport", ReturnType::kPromise, &HapticsPlugin::checkSupport),
      method("tick", ReturnType::kNone, &HapticsPlugin::tick),
      method("soft", ReturnType::kNone, &HapticsPlugin::soft),
      method("hard", ReturnType::kNone, &HapticsPlugin::hard),
      method("error", ReturnType::kNone, &HapticsPlugin::error),
      method("success", ReturnType::kNone, &HapticsPlugin::success),
  };
}

void HapticsPlugin::checkSupport(CallPtr call) {
  call->resolve({{"isSupported", isSupported_}});
}

void HapticsPlugin::tick(CallPtr) {
  performFeedback([] { platform::SelectionFeedbackGenerator().selectionChanged(); });
}

void HapticsPlugin::soft(CallPtr) {
  performFeedback([] { ImpactFeedbackGenerator(ImpactFeedbackStyle::kLight).impactOccurred(); });
}

void HapticsPlugin::hard(CallPtr) {
  performFeedback([] { ImpactFeedbackGenerator(ImpactFeedbackStyle::kHeavy).impactOccurred(); });
}

void HapticsPlugin::error(CallPtr) {
  performFeedback([] {
    NotificationFeedbackGenerator().notificationOccurred(NotificationFeedbackType::kError);
  });
}

void HapticsPlugin::success(CallPtr) {
  performFeedback([] {
    NotificationFeedbackGenerator().notificationOccurred(NotificationFeedbackType::kSuccess);
  });
}

void HapticsPlugin::performFeedback(platform::Task action) const {
  if (!isSupported_)
    return;
  // Each generator is built inside the task, so it is created and fired on the main queue rather
  // than on the call queue.
  platform::DispatchQueue::main().async(std::move(action));
}

}  // namespace tv::plugins
