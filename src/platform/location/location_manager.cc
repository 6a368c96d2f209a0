/*
 * Implements the manager machinery shared by every face, and the simulated face of location
 * services. Every delegate answer goes through deliver, which posts a task to the device's main
 * queue; when that task runs, it checks again that the manager and its weakly held delegate still
 * exist. The simulated services keep weak references to the managers they made, plus one
 * device-wide status and prompt flag. Test calls such as reportLocations reach only the managers
 * whose flags say they are waiting. Each simulated manager logs every request it is sent, and a
 * location request is one-shot: answering it clears it.
 */
#include "platform/location/location_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tv::platform {
namespace {

// The smaller angle between two directions, in degrees.
double angleBetween(double a, double b) {
  // fmod of the absolute difference lies in [0, 360), and anything past 180 is measured the other
  // way round: 350 and 10 give d = 340, so the result is 20.
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// Both refusals carry the denied code; only the message tells whether services are off or the app
// is denied or restricted.
Error refusal(bool servicesOn) {
  return Error{
      kLocationErrorDomain, kLocationErrorDenied,
      servicesOn ? "The app is not allowed to use location services" : "Location services are off"};
}

}  // namespace

// Manager base.

LocationManager::LocationManager(LocationServices& services) : services_(services) {}

LocationManager::~LocationManager() = default;

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

AuthorizationStatus LocationManager::authorizationStatus() const {
  return services_.authorizationStatus();
}

// The filter is stored under the lock, but the face hook runs after the lock is released, so an
// override may take its own locks freely.
void LocationManager::setHeadingFilter(double degrees) {
  {
    std::lock_guard lock(mutex_);
    headingFilter_ = degrees;
  }
  headingFilterChanged(degrees);
}

void LocationManager::deliver(
    std::function<void(LocationManagerDelegate&, LocationManager&)> callback) {
  // The task holds only a weak pointer, so a queued answer neither keeps the manager alive nor
  // runs once it is destroyed. The delegate is locked under the mutex but called outside it, so a
  // callback may call back into the manager without deadlocking.
  services_.device().mainQueue().postTask(
      [weak = weak_from_this(), callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self)
          return;
        std::shared_ptr<LocationManagerDelegate> delegate;
        {
          std::lock_guard lock(self->mutex_);
          delegate = self->delegate_.lock();
        }
        if (delegate)
          callback(*delegate, *self);
      });
}

void LocationManager::deliverLocations(std::vector<Location> locations) {
  deliver([locations = std::move(locations)](LocationManagerDelegate& d, LocationManager& m) {
    d.locationManagerDidUpdateLocations(m, locations);
  });
}

void LocationManager::deliverFailure(Error error) {
  deliver([error = std::move(error)](LocationManagerDelegate& d, LocationManager& m) {
    d.locationManagerDidFailWithError(m, error);
  });
}

void LocationManager::deliverAuthorizationStatus(AuthorizationStatus status) {
  deliver([status](LocationManagerDelegate& d, LocationManager& m) {
    d.locationManagerDidChangeAuthorizationStatus(m, status);
  });
}

void LocationManager::deliverHeading(const Heading& heading) {
  {
    std::lock_guard lock(mutex_);
    // True heading is preferred and a negative one falls back to magnetic. When both are negative,
    // the report bypasses the filter: it is delivered and lastHeading_ is left as it was.
    double direction = heading.trueHeading >= 0 ? heading.trueHeading : heading.magneticHeading;
    if (direction >= 0) {
      // A negative filter (kHeadingFilterNone) passes everything, and the first report after a
      // reset always passes. Example: with filter 1 and last 359.5, a report of 0.2 is 0.7 away,
      // so it is dropped and 359.5 stays the reference.
      if (lastHeading_ && headingFilter_ >= 0 &&
          angleBetween(direction, *lastHeading_) < headingFilter_)
        return;
      lastHeading_ = direction;
    }
  }
  deliver([heading](LocationManagerDelegate& d, LocationManager& m) {
    d.locationManagerDidUpdateHeading(m, heading);
  });
}

void LocationManager::resetHeadingFilter() {
  std::lock_guard lock(mutex_);
  lastHeading_.reset();
}

// Services.

LocationServices& LocationServices::current() {
  return Device::current().get<LocationServices>();
}

std::unique_ptr<LocationServices> LocationServices::Create(Device& device) {
  // Only the simulated face gets the simulated services; any other face gets the Linux ones.
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimLocationServices>(device);
  return CreateLinux(device);
}

LocationServices::~LocationServices() = default;

// Simulated face.

bool SimLocationServices::locationServicesEnabled() {
  std::lock_guard lock(mutex_);
  return enabled_;
}

AuthorizationStatus SimLocationServices::authorizationStatus() {
  std::lock_guard lock(mutex_);
  return status_;
}

std::shared_ptr<LocationManager> SimLocationServices::makeManager() {
  // The manager is built before the lock is taken, and dead entries are swept on each new manager
  // so the list does not keep expired pointers.
  auto manager = std::make_shared<SimLocationManager>(*this);
  std::lock_guard lock(mutex_);
  std::erase_if(managers_, [](const auto& m) { return m.expired(); });
  managers_.push_back(manager);
  return manager;
}

void SimLocationServices::setLocationServicesEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

void SimLocationServices::setAuthorizationStatus(AuthorizationStatus status) {
  {
    std::lock_guard lock(mutex_);
    // An unchanged status returns early, so delegates hear only real changes. Any change, even one
    // a test sets directly, withdraws a waiting prompt.
    if (status_ == status)
      return;
    status_ = status;
    prompt_ = false;
  }
  // Managers are told through a snapshot taken by managers(), so delegates are reached with the
  // services lock released.
  for (auto& manager : managers())
    manager->authorizationStatusChanged(status);
}

bool SimLocationServices::promptShown() const {
  std::lock_guard lock(mutex_);
  return prompt_;
}

bool SimLocationServices::answerPrompt(bool allow) {
  if (!promptShown())
    return false;
  // Allowing grants when-in-use authorisation, never always.
  setAuthorizationStatus(allow ? kAuthorizationStatusAuthorizedWhenInUse
                               : kAuthorizationStatusDenied);
  return true;
}

void SimLocationServices::promptRequested() {
  std::lock_guard lock(mutex_);
  // A prompt appears only while the status is not determined; asking again after the user answered
  // changes nothing.
  if (status_ == kAuthorizationStatusNotDetermined)
    prompt_ = true;
}

std::size_t SimLocationServices::forEachManager(
    bool (SimLocationManager::*takes)(),
    const std::function<void(SimLocationManager&)>& send) {
  std::size_t reached = 0;
  for (auto& manager : managers()) {
    // takes runs on each live manager, oldest first. For location requests it also consumes the
    // request, so a second report reaches no manager until the app asks again.
    if (((*manager).*takes)()) {
      send(*manager);
      ++reached;
    }
  }
  return reached;
}

std::size_t SimLocationServices::reportLocations(const std::vector<Location>& locations) {
  return forEachManager(&SimLocationManager::takeLocationRequest,
                        [&](SimLocationManager& m) { m.locations(locations); });
}

std::size_t SimLocationServices::reportFailure(const Error& error) {
  return forEachManager(&SimLocationManager::takeLocationRequest,
                        [&](SimLocationManager& m) { m.failure(error); });
}

std::size_t SimLocationServices::reportHeading(const Heading& heading) {
  return forEachManager(&SimLocationManager::runsHeadingUpdates,
                        [&](SimLocationManager& m) { m.heading(heading); });
}

std::vector<std::shared_ptr<SimLocationManager>> SimLocationServices::managers() const {
  std::vector<std::shared_ptr<SimLocationManager>> out;
  // Strong references are collected under the lock, so callers loop with the lock released and no
  // manager can vanish mid-loop.
  std::lock_guard lock(mutex_);
  for (const auto& weak : managers_)
    if (auto manager = weak.lock())
      out.push_back(std::move(manager));
  return out;
}

void SimLocationManager::record(Request request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
}

void SimLocationManager::requestWhenInUseAuthorization() {
  record({Request::Kind::kRequestWhenInUseAuthorization});
  sim().promptRequested();
}

void SimLocationManager::requestLocation() {
  record({Request::Kind::kRequestLocation});
  // Refused at once, as the platform does, when the answer can only be no.
  bool on = sim().locationServicesEnabled();
  AuthorizationStatus status = sim().authorizationStatus();
  // A not-determined status is not refused: the request stays outstanding until a test reports an
  // answer.
  if (!on || status == kAuthorizationStatusDenied || status == kAuthorizationStatusRestricted) {
    deliverFailure(refusal(on));
    return;
  }
  std::lock_guard lock(mutex_);
  // The flag is a bool, so a second request before an answer merges with the first and one report
  // answers both.
  locationRequested_ = true;
}

void SimLocationManager::setDesiredAccuracy(double metres) {
  record({Request::Kind::kSetDesiredAccuracy, metres});
  std::lock_guard lock(mutex_);
  desiredAccuracy_ = metres;
}

void SimLocationManager::headingFilterChanged(double degrees) {
  record({Request::Kind::kSetHeadingFilter, degrees});
}

void SimLocationManager::startUpdatingHeading() {
  record({Request::Kind::kStartUpdatingHeading});
  // Each start forgets the last heading, so the first report after it passes the filter whatever
  // its direction.
  resetHeadingFilter();
  std::lock_guard lock(mutex_);
  updatingHeading_ = true;
}

void SimLocationManager::stopUpdatingHeading() {
  record({Request::Kind::kStopUpdatingHeading});
  std::lock_guard lock(mutex_);
  updatingHeading_ = false;
}

std::vector<SimLocationManager::Request> SimLocationManager::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t SimLocationManager::count(Request::Kind kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      requests_.begin(), requests_.end(), [kind](const Request& r) { return r.kind == kind; }));
}

bool SimLocationManager::locationRequested() const {
  std::lock_guard lock(mutex_);
  return locationRequested_;
}

bool SimLocationManager::updatingHeading() const {
  std::lock_guard lock(mutex_);
  return updatingHeading_;
}

std::optional<double> SimLocationManager::desiredAccuracy() const {
  std::lock_guard lock(mutex_);
  return desiredAccuracy_;
}

bool SimLocationManager::runsHeadingUpdates() {
  // Unlike takeLocationRequest, this only reads the flag, so every report reaches every manager
  // that runs heading updates until it is stopped.
  return updatingHeading();
}

bool SimLocationManager::takeLocationRequest() {
  std::lock_guard lock(mutex_);
  // std::exchange returns the old flag and clears it in one locked step, so each outstanding
  // request is answered once.
  return std::exchange(locationRequested_, false);
}

}  // namespace tv::platform
