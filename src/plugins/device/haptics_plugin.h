// "Haptics": five kinds of haptic feedback (a selection tick, a light and a heavy
// impact, an error and a success notification) and whether the hardware has haptics.
// The hardware is asked once, when the plug-in is made. Each feedback method returns
// no answer and, on hardware with haptics, plays its feedback on the main queue with a
// generator of its own; elsewhere it does nothing. Methods run on the call queue.
#pragma once

#include "platform/core/task_runner.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class HapticsPlugin : public runtime::BridgePlugin {
 public:
  HapticsPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  void checkSupport(runtime::CallPtr call);
  virtual void tick(runtime::CallPtr call);
  virtual void soft(runtime::CallPtr call);
  virtual void hard(runtime::CallPtr call);
  virtual void error(runtime::CallPtr call);
  virtual void success(runtime::CallPtr call);

 private:
  // Dispatches `action` to the main queue when the hardware has haptics.
  void performFeedback(platform::Task action) const;

  const bool isSupported_;
};

}  // namespace tv::plugins
