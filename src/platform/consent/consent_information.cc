/*
 * Creates the consent service according to the device face and sends every completion through
 * complete(), which posts it to the device's main queue instead of calling it inline. The Linux
 * face answers each update at once with success. The simulated face records the parameters and
 * queues completions in arrival order; finishPendingUpdate takes the oldest and hands it to
 * complete().
 */
#include "platform/consent/consent_information.h"

namespace tv::platform {
namespace {

// No consent service runs on a Linux desktop: there is nothing to refresh, and without
// an ad network no ad may be requested.
class LinuxConsentInformation final : public ConsentInformation {
 public:
  explicit LinuxConsentInformation(Device& device) : ConsentInformation(device) {}
  void requestConsentInfoUpdate(const ConsentRequestParameters&, Completion completion) override {
    // Even this immediate answer is posted, so a completion never runs inside
    // requestConsentInfoUpdate itself.
    complete(std::move(completion), std::nullopt);
  }
  bool canRequestAds() const override { return false; }
};

}  // namespace

ConsentInformation& ConsentInformation::sharedInstance() {
  return Device::current().get<ConsentInformation>();
}

std::unique_ptr<ConsentInformation> ConsentInformation::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimConsentInformation>(device);
  return std::make_unique<LinuxConsentInformation>(device);
}

void ConsentInformation::complete(Completion completion, std::optional<Error> error) {
  // A null completion is dropped. Otherwise the completion and the error are moved into the task,
  // which runs later on the main queue.
  if (completion)
    device_.mainQueue().postTask(
        [completion = std::move(completion), error = std::move(error)] { completion(error); });
}

void SimConsentInformation::requestConsentInfoUpdate(const ConsentRequestParameters& parameters,
                                                     Completion completion) {
  std::lock_guard lock(mutex_);
  requests_.push_back(parameters);
  pending_.push_back(std::move(completion));
}

bool SimConsentInformation::canRequestAds() const {
  std::lock_guard lock(mutex_);
  return canRequestAds_;
}

void SimConsentInformation::setCanRequestAds(bool canRequestAds) {
  std::lock_guard lock(mutex_);
  canRequestAds_ = canRequestAds;
}

bool SimConsentInformation::finishPendingUpdate(std::optional<Error> error) {
  // The completion is taken out under the lock and posted after the lock is released, so mutex_ is
  // never held while the main queue is touched.
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    // When no update is waiting, this returns false and posts nothing.
    if (pending_.empty())
      return false;
    completion = std::move(pending_.front());
    pending_.pop_front();
  }
  complete(std::move(completion), std::move(error));
  return true;
}

std::size_t SimConsentInformation::pendingUpdateCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::vector<ConsentRequestParameters> SimConsentInformation::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace tv::platform
