/*
 * Supplies the Linux opener for builds without a desktop opener. It opens nothing, logs each
 * request to stderr, and still reports failure through the shared main-queue answer so that
 * callers get their completion.
 */
#include <iostream>

#include "platform/core/text.h"
#include "platform/url_opener/url_opener.h"

namespace tv::platform {
namespace {

class AbsentURLOpener final : public URLOpener {
 public:
  explicit AbsentURLOpener(Device& device) : URLOpener(device) {}
  void open(const std::string& url, Completion completion) override {
    std::cerr << "tessavine: cannot open " << BoundedForLog(url)
              << ": this build has no desktop opener\n";
    answer(std::move(completion), false);
  }
  bool canOpenURL(const std::string&) const override { return false; }
};

}  // namespace

std::unique_ptr<URLOpener> URLOpener::CreateLinux(Device& device) {
  return std::make_unique<AbsentURLOpener>(device);
}

}  // namespace tv::platform
