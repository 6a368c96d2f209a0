// "DefaultSettings": the device's default display preferences (units, temperature
// scale, clock), read from the current locale at every call; nothing is cached.
// `getAll` runs on the call queue and resolves at once; it never rejects.
#pragma once

#include <array>
#include <string_view>

#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class DefaultSettingsPlugin : public runtime::BridgePlugin {
 public:
  // Regions taken as imperial before the system reports a measurement system (16.0).
  static constexpr std::array<std::string_view, 11> imperialRegionCodes = {
      "GB", "GG", "GI", "IM", "JE", "GU", "LR", "MM", "PR", "US", "VI"};

  DefaultSettingsPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  void getAll(runtime::CallPtr call);

  bool isImperialMeasurementSystem() const;
  // True when 0 °C, formatted in the locale's preferred unit, shows a capital F.
  bool isFahrenheitTemperature() const;
  // True when the preferred hour pattern has an AM/PM marker, or there is none.
  bool is12HourTimeFormat() const;
};

}  // namespace tv::plugins
