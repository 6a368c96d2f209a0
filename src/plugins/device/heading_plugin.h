// "Heading": the compass's true heading, sent as the event "change" ({"heading":
// degrees}, kept until a listener takes it) while the web application has switched
// reports on with `enable` (until `disable`). Reports pause while the app is in the
// background and resume when it returns to the foreground.
//
// Threads: `enable` and `disable` run on the call queue and only dispatch; the enabled
// flag, the manager's start and stop, the application notifications and the heading
// reports are handled on the main queue.
#pragma once

#include <memory>
#include <vector>

#include "platform/location/location_manager.h"
#include "runtime/bridge_plugin.h"

namespace tv::platform {
class NotificationCenter;
}

namespace tv::plugins {

class HeadingPlugin : public runtime::BridgePlugin, public platform::LocationManagerDelegate {
 public:
  static constexpr double kHeadingFilterDegrees = 5.0;

  // Makes the plug-in's own location manager: on the main queue.
  HeadingPlugin();
  ~HeadingPlugin() override;
  std::vector<runtime::PluginMethod> pluginMethods() const override;
  void pluginDidLoad() override;

  void enable(runtime::CallPtr call);
  void disable(runtime::CallPtr call);
  void locationManagerDidUpdateHeading(platform::LocationManager& manager,
                                       const platform::Heading& heading) override;

  // Main queue.
  void appDidEnterBackground();
  void appWillEnterForeground();
  bool isEnabled() const { return isEnabled_; }

 private:
  void setEnabled(bool enabled);

  std::shared_ptr<platform::LocationManager> locationManager_;
  bool isEnabled_ = false;
  platform::NotificationCenter* center_ = nullptr;  // not owned; set by the load step
};

}  // namespace tv::plugins
