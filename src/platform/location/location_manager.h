// Location and compass heading: the device's location services and the location
// managers an app makes to ask them for one position, for the user's permission and
// for heading reports.
//
// `LocationServices` is the device-wide part: whether location services are on, the
// app's authorisation status (shared by all of the app's managers) and the making of
// managers. A `LocationManager` belongs to whoever made it; its delegate is held
// weakly and told of every answer on the main queue.
//
// Threads: make managers and send them requests on the main queue. The two queries
// (`locationServicesEnabled`, `authorizationStatus`) may be read from any thread.
// Delegate callbacks always run on the main queue, after the request that led to them
// has returned, and never after the manager is gone.
//
// Faces: the simulated face records every request sent to each manager and answers
// only what a test (or a control line) reports, except that a location request is
// refused at once while location services are off or the app is denied or restricted.
// The Linux face asks the desktop's location service (GeoClue2) and the compass of
// iio-sensor-proxy, both on the system bus; without them location services read as off,
// a location request fails with a clear message and no heading is reported. A request
// the desktop finds no position for in time fails too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/error.h"

namespace tv::platform {

// The app's permission to use location services. Values outside 0-4 may be reported by
// a newer platform and must be handled by readers.
using AuthorizationStatus = std::int32_t;
inline constexpr AuthorizationStatus kAuthorizationStatusNotDetermined = 0;
inline constexpr AuthorizationStatus kAuthorizationStatusRestricted = 1;
inline constexpr AuthorizationStatus kAuthorizationStatusDenied = 2;
inline constexpr AuthorizationStatus kAuthorizationStatusAuthorizedAlways = 3;
inline constexpr AuthorizationStatus kAuthorizationStatusAuthorizedWhenInUse = 4;

// Desired accuracies, in metres.
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyThreeKilometers = 3000;
// A heading filter that lets every report through.
inline constexpr double kHeadingFilterNone = -1;

// Errors of location requests.
inline constexpr char kLocationErrorDomain[] = "LocationError";
inline constexpr std::int64_t kLocationErrorLocationUnknown = 0;
inline constexpr std::int64_t kLocationErrorDenied = 1;

struct Coordinate {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  bool operator==(const Coordinate&) const = default;
};

struct Location {
  Coordinate coordinate;
  double horizontalAccuracy = 0;  // metres
  bool operator==(const Location&) const = default;
};

struct Heading {
  double trueHeading = -1;      // degrees from true north; negative when unknown
  double magneticHeading = -1;  // degrees from magnetic north; negative when unknown
};

class LocationManager;

// Told of a manager's answers, on the main queue. Every callback has a default that
// ignores it.
class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  // One answer to `requestLocation`; the list may be empty.
  virtual void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>&) {}
  // The other answer to `requestLocation`.
  virtual void locationManagerDidFailWithError(LocationManager&, const Error&) {}
  // The app's authorisation status changed (after the user answered the prompt, or in
  // the settings).
  virtual void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus) {}
  // A heading report while heading updates run, once it moved by the heading filter.
  virtual void locationManagerDidUpdateHeading(LocationManager&, const Heading&) {}
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
 public:
  virtual ~LocationManager();
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  // Held weakly, as the delegate usually owns the manager. Any thread.
  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);

  // The app's status, as `LocationServices::authorizationStatus`. Any thread.
  AuthorizationStatus authorizationStatus() const;

  // Asks the user for permission while in use when the status is not determined; the
  // answer comes as a status change. Otherwise nothing happens.
  virtual void requestWhenInUseAuthorization() = 0;
  // Asks for one position: answered by exactly one report or one failure.
  virtual void requestLocation() = 0;
  virtual void setDesiredAccuracy(double metres) = 0;
  // Headings are reported once they moved by at least `degrees` from the last one
  // reported (kHeadingFilterNone: every one).
  void setHeadingFilter(double degrees);
  virtual void startUpdatingHeading() = 0;
  virtual void stopUpdatingHeading() = 0;

 protected:
  explicit LocationManager(class LocationServices& services);

  // Tell the delegate on the main queue, unless the manager or its delegate is gone by
  // then. Any thread.
  void deliverLocations(std::vector<Location> locations);
  void deliverFailure(Error error);
  void deliverAuthorizationStatus(AuthorizationStatus status);
  // Applies the heading filter, then delivers. Any thread.
  void deliverHeading(const Heading& heading);
  // Forgets the last heading reported, so the next one passes the filter.
  void resetHeadingFilter();
  // Tells the face of a new filter (the simulated face records it).
  virtual void headingFilterChanged(double /*degrees*/) {}

  LocationServices& services() const { return services_; }

 private:
  void deliver(std::function<void(LocationManagerDelegate&, LocationManager&)> callback);

  LocationServices& services_;
  mutable std::mutex mutex_;
  std::weak_ptr<LocationManagerDelegate> delegate_;
  double headingFilter_ = 1;
  std::optional<double> lastHeading_;
};

class LocationServices : public Service {
 public:
  static LocationServices& current();
  static std::unique_ptr<LocationServices> Create(Device& device);
  // The Linux face whatever the device's face (its own tests use it). A location request
  // that finds no position within `positionTimeLimit` seconds fails.
  static constexpr double kPositionTimeLimit = 20;
  static std::unique_ptr<LocationServices> CreateLinux(
      Device& device,
      double positionTimeLimit = kPositionTimeLimit);
  ~LocationServices() override;

  // False when the device's location services are off. Any thread.
  virtual bool locationServicesEnabled() = 0;
  virtual AuthorizationStatus authorizationStatus() = 0;
  // A new manager; its delegate callbacks run on the main queue. Main queue.
  virtual std::shared_ptr<LocationManager> makeManager() = 0;

  Device& device() const { return device_; }

 protected:
  explicit LocationServices(Device& device) : device_(device) {}

 private:
  Device& device_;
};

// The simulated face.
class SimLocationManager;

class SimLocationServices final : public LocationServices {
 public:
  using Interface = LocationServices;
  explicit SimLocationServices(Device& device) : LocationServices(device) {}

  bool locationServicesEnabled() override;
  AuthorizationStatus authorizationStatus() override;
  std::shared_ptr<LocationManager> makeManager() override;

  // Switching location services on or off changes no status.
  void setLocationServicesEnabled(bool enabled);
  // Sets the app's status; a change is told to every manager's delegate.
  void setAuthorizationStatus(AuthorizationStatus status);
  // True while a permission prompt waits for the user.
  bool promptShown() const;
  // The user answers the prompt: allowed while in use, or denied. False when no prompt
  // is shown.
  [[nodiscard]] bool answerPrompt(bool allow);

  // Answers every manager's outstanding location request with `locations` (or a
  // failure); returns how many requests were answered.
  std::size_t reportLocations(const std::vector<Location>& locations);
  std::size_t reportFailure(const Error& error);
  // Sends a heading report to every manager that runs heading updates; returns how many.
  std::size_t reportHeading(const Heading& heading);

  // Every manager made on this device that still exists, oldest first.
  std::vector<std::shared_ptr<SimLocationManager>> managers() const;

 private:
  friend class SimLocationManager;
  void promptRequested();
  // Runs `send` on every manager for which `takes` holds; returns how many.
  std::size_t forEachManager(bool (SimLocationManager::*takes)(),
                             const std::function<void(SimLocationManager&)>& send);

  mutable std::mutex mutex_;
  bool enabled_ = true;
  AuthorizationStatus status_ = kAuthorizationStatusNotDetermined;
  bool prompt_ = false;
  std::vector<std::weak_ptr<SimLocationManager>> managers_;
};

class SimLocationManager final : public LocationManager {
 public:
  // One request sent to the manager, in the order sent; `value` carries the accuracy or
  // the filter.
  struct Request {
    enum class Kind {
      kRequestWhenInUseAuthorization,
      kRequestLocation,
      kSetDesiredAccuracy,
      kSetHeadingFilter,
      kStartUpdatingHeading,
      kStopUpdatingHeading,
    };
    Kind kind;
    double value = 0;
    bool operator==(const Request&) const = default;
  };

  explicit SimLocationManager(SimLocationServices& services) : LocationManager(services) {}

  void requestWhenInUseAuthorization() override;
  void requestLocation() override;
  void setDesiredAccuracy(double metres) override;
  void startUpdatingHeading() override;
  void stopUpdatingHeading() override;

  std::vector<Request> requests() const;
  // Requests of one kind only.
  std::size_t count(Request::Kind kind) const;
  bool locationRequested() const;
  bool updatingHeading() const;
  std::optional<double> desiredAccuracy() const;

 private:
  friend class SimLocationServices;
  void headingFilterChanged(double degrees) override;
  void record(Request request);
  SimLocationServices& sim() const { return static_cast<SimLocationServices&>(services()); }
  // Takes the outstanding location request, if any.
  bool takeLocationRequest();
  bool runsHeadingUpdates();
  void heading(const Heading& heading) { deliverHeading(heading); }
  void locations(std::vector<Location> list) { deliverLocations(std::move(list)); }
  void failure(Error error) { deliverFailure(std::move(error)); }
  void authorizationStatusChanged(AuthorizationStatus s) { deliverAuthorizationStatus(s); }

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  bool locationRequested_ = false;
  bool updatingHeading_ = false;
  std::optional<double> desiredAccuracy_;
};

}  // namespace tv::platform
