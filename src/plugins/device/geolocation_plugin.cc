/*
 * Answers the "Geolocation" plug-in's calls through one location manager owned by the plug-in.
 * `getCurrentPosition` has the bridge keep the call, then on the main queue records it in
 * `callQueue_` with a 30-second timeout and asks for permission or a position. The manager's
 * delegate callbacks settle every pending call at once through `settleAll`. `expire` rejects a
 * call left waiting, using a serial number so that a stale timer is ignored.
 */
#include "plugins/device/geolocation_plugin.h"

#include <utility>

#include "runtime/bridge.h"

namespace tv::plugins {

using platform::AuthorizationStatus;
using runtime::CallPtr;
using runtime::ReturnType;

namespace {

// Restricted counts as denied. Not-determined and any other status map to "prompt".
const char* permissionState(AuthorizationStatus status) {
  switch (status) {
    case platform::kAuthorizationStatusRestricted:
    case platform::kAuthorizationStatusDenied:
      return "denied";
    case platform::kAuthorizationStatusAuthorizedAlways:
    case platform::kAuthorizationStatusAuthorizedWhenInUse:
      return "granted";
    default:
      return "prompt";
  }
}

}  // namespace

GeolocationPlugin::GeolocationPlugin()
    : BridgePlugin("GeolocationPlugin", "Geolocation"),
      locationManager_(platform::LocationServices::current().makeManager()) {}

std::vector<runtime::PluginMethod> GeolocationPlugin::pluginMethods() const {
  return {
      method("getCurrentPosition", ReturnType::kPromise, &GeolocationPlugin::getCurrentPosition),
      method("checkPermissions", ReturnType::kPromise, &GeolocationPlugin::checkPermissions),
  };
}

void GeolocationPlugin::pluginDidLoad() {
  // Coarse accuracy is enough for this plug-in.
  locationManager_->setDesiredAccuracy(platform::kLocationAccuracyThreeKilometers);
  // The delegate is set here instead of in the constructor, because `shared_from_this()` needs the
  // plug-in to be owned already.
  locationManager_->setDelegate(std::static_pointer_cast<GeolocationPlugin>(shared_from_this()));
}

void GeolocationPlugin::getCurrentPosition(CallPtr call) {
  // Without an id the call could never be found again to be answered.
  if (call->callId().empty()) {
    call->reject(kNoCallIdMessage);
    return;
  }
  // Without a bridge the call is still recorded, but nothing can answer it later.
  if (auto bridge = this->bridge())
    bridge->retainCall(call);
  platform::DispatchQueue::main().async(
      [self = std::static_pointer_cast<GeolocationPlugin>(shared_from_this()),
       callId = call->callId()] {
        self->recordPending(callId);
        self->requestLocationOrAuthorization();
      });
}

void GeolocationPlugin::recordPending(const std::string& callId) {
  // `operator[]` creates the entry. A second call with the same id cancels the earlier timer and
  // replaces the entry.
  auto& entry = callQueue_[callId];
  if (entry.limit)
    entry.limit->cancel();
  // Serials rise with each record. If id "a" is recorded with serial 1 and then again with serial
  // 2, a serial-1 timer that already started finds 2 and returns.
  std::uint64_t serial = ++serial_;
  entry = Pending{
      CallType::singleUpdate, serial,
      std::make_shared<platform::DispatchWorkItem>([weak = weak_from_this(), callId, serial] {
        if (auto self = std::static_pointer_cast<GeolocationPlugin>(weak.lock()))
          self->expire(callId, serial);
      })};
  platform::DispatchQueue::main().asyncAfter(kPendingCallLimitSeconds, entry.limit);
}

void GeolocationPlugin::requestLocationOrAuthorization() {
  // An undetermined status asks for permission, and the status-change callback then requests the
  // position. Any other status, including denied, requests directly and lets the manager report a
  // failure.
  if (locationManager_->authorizationStatus() == platform::kAuthorizationStatusNotDetermined)
    locationManager_->requestWhenInUseAuthorization();
  else
    locationManager_->requestLocation();
}

void GeolocationPlugin::expire(const std::string& callId, std::uint64_t serial) {
  auto it = callQueue_.find(callId);
  // A newer call under the same id has its own limit.
  if (it == callQueue_.end() || it->second.serial != serial)
    return;
  callQueue_.erase(it);
  auto bridge = this->bridge();
  if (!bridge)
    return;
  // The call is dropped after rejecting it, so the bridge stops keeping it.
  if (auto call = bridge->retainedCall(callId)) {
    call->reject(kTimedOutMessage);
    bridge->dropCall(*call);
  }
}

void GeolocationPlugin::checkPermissions(CallPtr call) {
  // When location services are off, the permission status isn't read at all.
  if (!platform::LocationServices::current().locationServicesEnabled()) {
    call->reject(kServicesOffMessage);
    return;
  }
  std::string state = permissionState(locationManager_->authorizationStatus());
  // Both keys always report the same state, since one accuracy is used.
  call->resolve({{"location", state}, {"coarseLocation", state}});
}

void GeolocationPlugin::settleAll(const std::function<void(runtime::PluginCall&)>& answer) {
  // The table is emptied before any call is answered, so the loop walks its own copy.
  auto pending = std::exchange(callQueue_, {});
  auto bridge = this->bridge();
  for (auto& [callId, entry] : pending) {
    // Every timer is cancelled, even when the bridge is gone and nothing can be answered.
    entry.limit->cancel();
    if (!bridge)
      continue;
    auto call = bridge->retainedCall(callId);
    if (!call)
      continue;
    answer(*call);
    bridge->dropCall(*call);
  }
}

void GeolocationPlugin::locationManagerDidUpdateLocations(
    platform::LocationManager&,
    const std::vector<platform::Location>& locations) {
  settleAll([&](runtime::PluginCall& call) { resolveCurrentPosition(call, locations); });
}

void GeolocationPlugin::resolveCurrentPosition(runtime::PluginCall& call,
                                               const std::vector<platform::Location>& locations) {
  if (locations.empty()) {
    call.reject(kEmptyReportMessage);
    return;
  }
  // Only the first reported location is used. An empty report rejects each pending call.
  const auto& coordinate = locations.front().coordinate;
  call.resolve(
      {{"coords", {{"latitude", coordinate.latitude}, {"longitude", coordinate.longitude}}}});
}

void GeolocationPlugin::locationManagerDidFailWithError(platform::LocationManager&,
                                                        const platform::Error& error) {
  settleAll([&](runtime::PluginCall& call) { call.reject(error.localizedDescription); });
}

void GeolocationPlugin::locationManagerDidChangeAuthorizationStatus(platform::LocationManager&,
                                                                    AuthorizationStatus) {
  // A status change requests a position only while calls are waiting, for example after the
  // permission prompt.
  if (!callQueue_.empty())
    locationManager_->requestLocation();
}

}  // namespace tv::plugins
