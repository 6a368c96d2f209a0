// The Linux device of a real web view test: a data directory of its own (removed at
// the end) and the test app's web context as the device's web-view provider.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux_device/linux_device.h"
#include "platform/web_view/webkit/web_view_webkit.h"

namespace tv::testing {

class TestAppDevice {
 public:
  explicit TestAppDevice(const std::string& name,
                         std::function<void(std::string_view)> log = nullptr)
      : dataDir_(std::filesystem::temp_directory_path() /
                 (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dataDir_);
    setenv("TESSAVINE_DATA_DIR", dataDir_.c_str(), 1);
    device_ = std::make_unique<platform::LinuxDevice>();
    platform::WebKitViewProvider::Options options;
    options.folder = platform::AppFolder::Open(std::string(TV_SOURCE_DIR) +
                                               "/tests/platform/web_view/webkit/app");
    options.log = std::move(log);
    provider_ = &static_cast<platform::WebKitViewProvider&>(device_->set<platform::WebViewProvider>(
        std::make_unique<platform::WebKitViewProvider>(std::move(options))));
  }
  ~TestAppDevice() {
    device_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  platform::WebKitViewProvider& provider() { return *provider_; }

 private:
  std::filesystem::path dataDir_;
  std::unique_ptr<platform::LinuxDevice> device_;
  platform::WebKitViewProvider* provider_;  // owned by the device
};

}  // namespace tv::testing
