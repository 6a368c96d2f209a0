#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "platform/application/application.h"
#include "platform/core/application_notifications.h"
#include "platform/core/notification_center.h"

namespace tv::platform {
namespace {

// Low Power Mode is the desktop's power-saver profile, as GLib's power-profile
// monitor reports it; its changes arrive on the GLib main context, the main queue.
class LinuxApplication final : public Application {
 public:
  LinuxApplication() : monitor_(g_power_profile_monitor_dup_default()) {
    if (monitor_)
      handler_ = g_signal_connect(monitor_, "notify::power-saver-enabled",
                                  G_CALLBACK(&LinuxApplication::OnPowerSaver), nullptr);
  }
  ~LinuxApplication() override {
    if (monitor_) {
      g_signal_handler_disconnect(monitor_, handler_);
      g_object_unref(monitor_);
    }
  }

  bool isLowPowerModeEnabled() const override {
    return monitor_ && g_power_profile_monitor_get_power_saver_enabled(monitor_);
  }

  void exit(int status) override {
    std::fflush(nullptr);
    std::exit(status);
  }

 private:
  static void OnPowerSaver(GObject*, GParamSpec*, gpointer) {
    NotificationCenter::defaultCenter().post(kProcessInfoPowerStateDidChangeNotification);
  }

  GPowerProfileMonitor* monitor_;
  gulong handler_ = 0;
};

}  // namespace

std::unique_ptr<Application> Application::CreateLinux(Device&) {
  return std::make_unique<LinuxApplication>();
}

}  // namespace tv::platform
