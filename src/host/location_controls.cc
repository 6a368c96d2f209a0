// Control lines of the simulated location services:
//   {"control": "locationServices", "enabled": false}    location services off or on
//   {"control": "locationAuthorization", "status": 4}     the app's authorisation status
//   {"control": "locationPrompt", "allow": true}          the user answers the prompt
//   {"control": "location", "locations": [{"latitude": 50.8, "longitude": -0.1}]}
//                          answers the pending location requests (the list may be empty)
//   {"control": "locationFailure", "message": "The location is unknown", "code": 0}
//                          fails the pending location requests
//   {"control": "heading", "trueHeading": 90, "magneticHeading": 88}
//                          a compass report to the managers that run heading updates
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/device_controls.h"
#include "platform/location/location_manager.h"

namespace tv::host {
namespace {

// Any JSON number, integer or not, read as a double. A missing key and a non-number both give
// nothing, so callers treat a wrong type like an absent member.
std::optional<double> number(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_number())
    return std::nullopt;
  return it->get<double>();
}

}  // namespace

void addLocationControls(HeadlessShell& shell, platform::SimDevice& device) {
  // Looked up once. Every control below captures these simulated services by reference, so the
  // device has to outlive the shell's controls.
  auto& services = device.sim<platform::SimLocationServices>();
  shell.addControl("locationServices", [&services](const nlohmann::json& m) -> std::string {
    auto enabled = m.find("enabled");
    if (enabled == m.end() || !enabled->is_boolean())
      return "locationServices needs \"enabled\", true or false";
    services.setLocationServicesEnabled(enabled->get<bool>());
    return {};
  });
  shell.addControl("locationAuthorization", [&services](const nlohmann::json& m) -> std::string {
    auto status = m.find("status");
    // The bounds are those of the AuthorizationStatus type itself. They are checked on the 64-bit
    // value before the cast, so an integer outside the type's range is refused rather than
    // wrapped.
    if (status == m.end() || !status->is_number_integer() ||
        status->get<std::int64_t>() < std::numeric_limits<platform::AuthorizationStatus>::min() ||
        status->get<std::int64_t>() > std::numeric_limits<platform::AuthorizationStatus>::max())
      return "locationAuthorization needs \"status\", an integer (0-4)";
    services.setAuthorizationStatus(
        static_cast<platform::AuthorizationStatus>(status->get<std::int64_t>()));
    return {};
  });
  shell.addControl("locationPrompt", [&services](const nlohmann::json& m) -> std::string {
    auto allow = m.find("allow");
    if (allow == m.end() || !allow->is_boolean())
      return "locationPrompt needs \"allow\", true or false";
    if (!services.answerPrompt(allow->get<bool>()))
      return "no location permission prompt is shown";
    return {};
  });
  shell.addControl("location", [&services](const nlohmann::json& m) -> std::string {
    auto list = m.find("locations");
    if (list == m.end() || !list->is_array())
      return "location needs \"locations\", an array of {\"latitude\", \"longitude\"}";
    std::vector<platform::Location> locations;
    // Stops at the first bad entry, so no location reaches the services unless every entry is
    // valid. An empty array passes the loop and reports an empty list.
    for (const auto& entry : *list) {
      auto latitude = entry.is_object() ? number(entry, "latitude") : std::nullopt;
      auto longitude = entry.is_object() ? number(entry, "longitude") : std::nullopt;
      if (!latitude || !longitude)
        return "each location needs a number \"latitude\" and \"longitude\"";
      // Accuracy is optional and becomes 0 when absent or not a number: {"latitude": 1,
      // "longitude": 2} gives accuracy 0.
      locations.push_back(
          {{*latitude, *longitude}, entry.is_object() ? number(entry, "accuracy").value_or(0) : 0});
    }
    // A count of 0 from the services is answered as no pending request.
    if (services.reportLocations(locations) == 0)
      return "no location request is pending";
    return {};
  });
  shell.addControl("locationFailure", [&services](const nlohmann::json& m) -> std::string {
    auto message = m.find("message");
    auto code = m.find("code");
    if (message == m.end() || !message->is_string() ||
        (code != m.end() && !code->is_number_integer()))
      return "locationFailure needs a text \"message\" and an integer \"code\" if any";
    // Without "code", the failure is the location-unknown error of the location domain.
    platform::Error error{
        platform::kLocationErrorDomain,
        code == m.end() ? platform::kLocationErrorLocationUnknown : code->get<std::int64_t>(),
        message->get<std::string>()};
    if (services.reportFailure(error) == 0)
      return "no location request is pending";
    return {};
  });
  shell.addControl("heading", [&services](const nlohmann::json& m) -> std::string {
    auto trueHeading = number(m, "trueHeading");
    // "magneticHeading" must be a number when present. When absent, it copies trueHeading:
    // {"trueHeading": 90} reports 90 for both.
    if (!trueHeading || (m.contains("magneticHeading") && !number(m, "magneticHeading")))
      return "heading needs a number \"trueHeading\" (negative: none) and \"magneticHeading\" "
             "if any";
    if (services.reportHeading(
            {*trueHeading, number(m, "magneticHeading").value_or(*trueHeading)}) == 0)
      return "heading updates are not running";
    return {};
  });
}

}  // namespace tv::host
