// Location services where this build has no D-Bus client: off, every location request
// refused with a clear message, no headings.
#include "platform/location/location_manager.h"

namespace tv::platform {
namespace {

// Each location request fails, while authorization requests, accuracy settings and heading calls
// do nothing, so no heading is ever reported.
class AbsentLocationManager final : public LocationManager {
 public:
  explicit AbsentLocationManager(LocationServices& services) : LocationManager(services) {}
  void requestWhenInUseAuthorization() override {}
  void requestLocation() override {
    // The error uses the location-unknown code, not the denial code, so callers see services that
    // are absent rather than refused.
    deliverFailure(Error{kLocationErrorDomain, kLocationErrorLocationUnknown,
                         "Location services are not available: this build has no D-Bus client"});
  }
  void setDesiredAccuracy(double) override {}
  void startUpdatingHeading() override {}
  void stopUpdatingHeading() override {}
};

class AbsentLocationServices final : public LocationServices {
 public:
  explicit AbsentLocationServices(Device& device) : LocationServices(device) {}
  bool locationServicesEnabled() override { return false; }
  // Reports allowed-when-in-use even though services are off, so callers must check
  // locationServicesEnabled to learn there is no service.
  AuthorizationStatus authorizationStatus() override {
    return kAuthorizationStatusAuthorizedWhenInUse;
  }
  std::shared_ptr<LocationManager> makeManager() override {
    return std::make_shared<AbsentLocationManager>(*this);
  }
};

}  // namespace

// The time limit is ignored here.
std::unique_ptr<LocationServices> LocationServices::CreateLinux(Device& device, double) {
  return std::make_unique<AbsentLocationServices>(device);
}

}  // namespace tv::platform
