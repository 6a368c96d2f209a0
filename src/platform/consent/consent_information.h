// The consent kit: the user's consent information for advertising, refreshed by an
// update, and the answer whether ads may be requested. The simulated face keeps each
// update waiting until the test (or a control line) answers it; the Linux face has no
// consent service to ask, so its updates succeed at once and ads may not be requested.
//
// Threads: `requestConsentInfoUpdate` and `canRequestAds` may be called from any
// thread; the completion runs on the main queue, exactly once per update.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/error.h"

namespace tv::platform {

struct ConsentRequestParameters {
  bool tagForUnderAgeOfConsent = false;
};

class ConsentInformation : public Service {
 public:
  using Completion = std::function<void(std::optional<Error> error)>;

  // The device's shared consent information.
  static ConsentInformation& sharedInstance();
  static std::unique_ptr<ConsentInformation> Create(Device& device);

  virtual void requestConsentInfoUpdate(const ConsentRequestParameters& parameters,
                                        Completion completion) = 0;
  virtual bool canRequestAds() const = 0;

 protected:
  explicit ConsentInformation(Device& device) : device_(device) {}
  // Runs `completion(error)` on the main queue.
  void complete(Completion completion, std::optional<Error> error);

 private:
  Device& device_;
};

// The simulated face: records the parameters of every update and keeps the update
// waiting until `finishPendingUpdate` answers it, oldest first.
class SimConsentInformation final : public ConsentInformation {
 public:
  using Interface = ConsentInformation;
  explicit SimConsentInformation(Device& device) : ConsentInformation(device) {}

  void requestConsentInfoUpdate(const ConsentRequestParameters& parameters,
                                Completion completion) override;
  bool canRequestAds() const override;

  void setCanRequestAds(bool canRequestAds);
  // Completes the oldest waiting update with `error` (none: success); false when no
  // update is waiting.
  bool finishPendingUpdate(std::optional<Error> error = std::nullopt);
  std::size_t pendingUpdateCount() const;
  std::vector<ConsentRequestParameters> requests() const;

 private:
  mutable std::mutex mutex_;
  bool canRequestAds_ = false;
  std::vector<ConsentRequestParameters> requests_;
  std::deque<Completion> pending_;
};

}  // namespace tv::platform
