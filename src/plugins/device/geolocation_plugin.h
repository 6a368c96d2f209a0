// "Geolocation": the device's current position, once per call, at the coarse accuracy
// of about three kilometres, and the state of the location permission.
//
// A `getCurrentPosition` call is kept by the bridge and noted under its callId until the
// location manager answers; one answer (a position or a failure) settles every call
// pending by then. While the user has not been asked, a call asks for permission
// first, and the permission's answer requests the position. A call still pending after
// `kPendingCallLimitSeconds` is rejected, so no caller waits forever.
//
// Threads: methods run on the call queue; the pending calls, the location manager's
// requests and its delegate callbacks live on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/location/location_manager.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class GeolocationPlugin : public runtime::BridgePlugin, public platform::LocationManagerDelegate {
 public:
  // What a pending call waits for.
  enum class CallType { singleUpdate };

  static constexpr double kPendingCallLimitSeconds = 30;
  static constexpr char kServicesOffMessage[] = "Location services not enabled";
  static constexpr char kEmptyReportMessage[] = "Error";
  static constexpr char kTimedOutMessage[] = "Timed out waiting for a location";
  static constexpr char kNoCallIdMessage[] = "Missing callId";

  // Makes the plug-in's own location manager: on the main queue.
  GeolocationPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;
  void pluginDidLoad() override;

  void getCurrentPosition(runtime::CallPtr call);
  void checkPermissions(runtime::CallPtr call) override;

  void locationManagerDidFailWithError(platform::LocationManager& manager,
                                       const platform::Error& error) override;
  void locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                         const std::vector<platform::Location>& locations) override;
  void locationManagerDidChangeAuthorizationStatus(platform::LocationManager& manager,
                                                   platform::AuthorizationStatus status) override;

  platform::LocationManager& locationManager() const { return *locationManager_; }

 private:
  struct Pending {
    CallType type;
    std::uint64_t serial;
    // Rejects the call when the wait runs out; cancelled once the call is answered.
    std::shared_ptr<platform::DispatchWorkItem> limit;
  };

  // Main queue.
  void recordPending(const std::string& callId);
  void requestLocationOrAuthorization();
  void expire(const std::string& callId, std::uint64_t serial);
  // Empties the table; answers each call still kept by the bridge with `answer`.
  void settleAll(const std::function<void(runtime::PluginCall&)>& answer);
  static void resolveCurrentPosition(runtime::PluginCall& call,
                                     const std::vector<platform::Location>& locations);

  std::shared_ptr<platform::LocationManager> locationManager_;
  std::map<std::string, Pending> callQueue_;
  std::uint64_t serial_ = 0;
};

}  // namespace tv::plugins
