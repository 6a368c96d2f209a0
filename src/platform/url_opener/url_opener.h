// Opening a URL outside the app (the application's openURL): the desktop's opener on
// Linux, a record on the simulated device. The app's own settings page has the URL
// `kOpenSettingsURLString`; the desktop has no such page, so Linux refuses it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/device.h"

namespace tv::platform {

class URLOpener : public Service {
 public:
  static constexpr char kOpenSettingsURLString[] = "app-settings:";

  // Main thread. `completion`, when given, learns whether the URL was opened; it runs on
  // the main queue after open() returns.
  using Completion = std::function<void(bool opened)>;

  static URLOpener& current();
  static std::unique_ptr<URLOpener> Create(Device& device);

  virtual void open(const std::string& url, Completion completion = {}) = 0;
  // Whether open() would hand `url` to something that opens it. Main thread.
  virtual bool canOpenURL(const std::string& url) const = 0;

 protected:
  explicit URLOpener(Device& device) : device_(device) {}
  // The desktop's face where GIO is built in; otherwise one that opens nothing.
  static std::unique_ptr<URLOpener> CreateLinux(Device& device);
  // Runs `completion(opened)` on the main queue.
  void answer(Completion completion, bool opened);

 private:
  Device& device_;
};

// The simulated face: records every URL it is asked to open and answers `opens()`.
class SimURLOpener final : public URLOpener {
 public:
  using Interface = URLOpener;
  explicit SimURLOpener(Device& device) : URLOpener(device) {}

  void open(const std::string& url, Completion completion) override;
  bool canOpenURL(const std::string&) const override { return canOpen_; }

  const std::vector<std::string>& opened() const { return opened_; }
  void setOpens(bool opens) { opens_ = opens; }
  void setCanOpen(bool canOpen) { canOpen_ = canOpen; }

 private:
  std::vector<std::string> opened_;
  bool opens_ = true;
  bool canOpen_ = true;
};

}  // namespace tv::platform
