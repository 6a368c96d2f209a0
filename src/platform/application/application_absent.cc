#include <cstdio>
#include <cstdlib>

#include "platform/application/application.h"

namespace tv::platform {
namespace {

// Without GIO there is no power-profile monitor: Low Power Mode reads as off.
class PlainApplication final : public Application {
 public:
  bool isLowPowerModeEnabled() const override { return false; }
  void exit(int status) override {
    std::fflush(nullptr);
    std::exit(status);
  }
};

}  // namespace

std::unique_ptr<Application> Application::CreateLinux(Device&) {
  return std::make_unique<PlainApplication>();
}

}  // namespace tv::platform
