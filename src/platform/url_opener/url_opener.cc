/*
 * Picks the simulated or the Linux opener by the device's face and gives every opener one way to
 * report results on the main queue. The simulated opener records each URL and answers with the
 * outcome set on it.
 */
#include "platform/url_opener/url_opener.h"

namespace tv::platform {

URLOpener& URLOpener::current() {
  return Device::current().get<URLOpener>();
}

std::unique_ptr<URLOpener> URLOpener::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimURLOpener>(device);
  return CreateLinux(device);
}

void URLOpener::answer(Completion completion, bool opened) {
  if (completion)
    device_.mainQueue().postTask(
        [completion = std::move(completion), opened] { completion(opened); });
}

void SimURLOpener::open(const std::string& url, Completion completion) {
  opened_.push_back(url);
  answer(std::move(completion), opens_);
}

}  // namespace tv::platform
