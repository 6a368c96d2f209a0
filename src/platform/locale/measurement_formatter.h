// Formats measurements as the platform's measurement formatter does with its default
// settings: converted to the unit the locale prefers for the quantity, with the short
// unit symbol ("32°F" in en_US, "0 °C" in de_DE). A new formatter per use is cheap
// enough; an instance is not shared between threads.
#pragma once

#include <optional>
#include <string>

#include "platform/locale/locale.h"

namespace tv::platform {

class MeasurementFormatter {
 public:
  explicit MeasurementFormatter(Locale locale = Locale::current()) : locale_(std::move(locale)) {}

  // A temperature given in degrees Celsius; absent when ICU cannot format it.
  std::optional<std::string> stringFromCelsius(double degrees) const;

 private:
  Locale locale_;
};

// The date-pattern lookup: the locale's best pattern (UTS #35 syntax) for a skeleton
// template such as "j" (the preferred hour field); absent when ICU has none.
std::optional<std::string> DateFormatFromTemplate(const std::string& templ, const Locale& locale);

}  // namespace tv::platform
