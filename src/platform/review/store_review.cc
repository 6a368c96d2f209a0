/*
 * Chooses the review face by device: the simulated device gets the recording face, and any other
 * device gets a desktop face that only writes a notice to standard error.
 */
#include "platform/review/store_review.h"

#include <iostream>

namespace tv::platform {
namespace {

class DesktopStoreReview final : public StoreReview {
 public:
  void requestReview(const std::shared_ptr<Scene>&) override {
    // told_ makes the notice appear once per instance; later requests are ignored without output.
    if (told_)
      return;
    told_ = true;
    std::cerr << "tessavine: review requests are not available: the desktop has no app store\n";
  }

 private:
  bool told_ = false;
};

}  // namespace

StoreReview& StoreReview::current() {
  return Device::current().get<StoreReview>();
}

std::unique_ptr<StoreReview> StoreReview::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimStoreReview>();
  return std::make_unique<DesktopStoreReview>();
}

}  // namespace tv::platform
