// The in-scene review request. The simulated device records each request with its
// scene; the desktop has no app store to ask, so its face only says so.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/device.h"
#include "platform/ui/scene.h"

namespace tv::platform {

class StoreReview : public Service {
 public:
  static StoreReview& current();
  static std::unique_ptr<StoreReview> Create(Device& device);

  virtual void requestReview(const std::shared_ptr<Scene>& windowScene) = 0;
};

class SimStoreReview final : public StoreReview {
 public:
  using Interface = StoreReview;

  void requestReview(const std::shared_ptr<Scene>& windowScene) override {
    requests_.push_back(windowScene);
  }
  // The scene of every request, in order.
  const std::vector<std::shared_ptr<Scene>>& requests() const { return requests_; }

 private:
  std::vector<std::shared_ptr<Scene>> requests_;
};

}  // namespace tv::platform
