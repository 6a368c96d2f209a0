/*
 * Answers "getAll" with five display preferences. Each is read fresh from the current locale and
 * device on every call, and the call always resolves.
 */
#include "plugins/storage/default_settings_plugin.h"

#include <algorithm>

#include "platform/device_info/device_info.h"
#include "platform/locale/locale.h"
#include "platform/locale/measurement_formatter.h"

namespace tv::plugins {

using platform::Locale;
using runtime::CallPtr;
using runtime::ReturnType;

DefaultSettingsPlugin::DefaultSettingsPlugin()
    : BridgePlugin("DefaultSettingsPlugin", "DefaultSettings") {}

std::vector<runtime::PluginMethod> DefaultSettingsPlugin::pluginMethods() const {
  return {method("getAll", ReturnType::kPromise, &DefaultSettingsPlugin::getAll)};
}

void DefaultSettingsPlugin::getAll(CallPtr call) {
  runtime::JSObject result = runtime::JSObject::object();
  // A constant; no device check decides it.
  result["hasHighMediaPerformance"] = true;
  // Kept beside useImperialMeasurement. This flag only asks whether the locale uses the metric
  // system, with none of the version or region checks below.
  result["useImperial"] = !Locale::current().usesMetricSystem();
  result["useImperialMeasurement"] = isImperialMeasurementSystem();
  result["useFahrenheit"] = isFahrenheitTemperature();
  result["use12HourTimeFormat"] = is12HourTimeFormat();
  call->resolve(std::move(result));
}

bool DefaultSettingsPlugin::isImperialMeasurementSystem() const {
  if (platform::DeviceInfo::current().isAtLeast(16))
    return Locale::current().measurementSystemIdentifier() != "metric";
  auto region = Locale::current().regionCode();
  // Without a region code, the locale's metric flag decides. With one, only membership in
  // imperialRegionCodes decides, so "US" gives true and "FR" gives false.
  if (!region || region->empty())
    return !Locale::current().usesMetricSystem();
  return std::find(imperialRegionCodes.begin(), imperialRegionCodes.end(), *region) !=
         imperialRegionCodes.end();
}

bool DefaultSettingsPlugin::isFahrenheitTemperature() const {
  auto text = platform::MeasurementFormatter().stringFromCelsius(0);
  // In a Fahrenheit locale the text reads like "32°F". A missing text gives false.
  return text && text->find('F') != std::string::npos;
}

bool DefaultSettingsPlugin::is12HourTimeFormat() const {
  auto format = platform::DateFormatFromTemplate("j", Locale::current());
  // A pattern such as "h a" has the AM/PM marker and gives true, while "HH" gives false. No
  // pattern at all falls back to 12-hour.
  return !format || format->find('a') != std::string::npos;
}

}  // namespace tv::plugins
