/*
 * Formats temperatures and looks up date patterns with ICU. Measurements use the locale's
 * forMeasurement() and patterns its forTime(), so the measurement and time categories are each
 * honoured on their own. ICU errors become an empty result, never a partial string.
 */
#include "platform/locale/measurement_formatter.h"

#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

namespace tv::platform {

std::optional<std::string> MeasurementFormatter::stringFromCelsius(double degrees) const {
  UErrorCode status = U_ZERO_ERROR;
  // usage("temperature") lets ICU convert the Celsius input to the unit the measurement locale
  // prefers, so an "rg" or "measure" keyword there decides between °C and °F.
  auto formatted = icu::number::NumberFormatter::withLocale(locale_.forMeasurement())
                       .unit(icu::MeasureUnit::getCelsius())
                       .usage("temperature")
                       .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                       .formatDouble(degrees, status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status))
    return std::nullopt;
  std::string out;
  return text.toUTF8String(out);
}

std::optional<std::string> DateFormatFromTemplate(const std::string& templ, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale.forTime(), status));
  if (U_FAILURE(status) || !generator)
    return std::nullopt;
  icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString::fromUTF8(templ), status);
  if (U_FAILURE(status) || pattern.isEmpty())
    return std::nullopt;
  std::string out;
  return pattern.toUTF8String(out);
}

}  // namespace tv::platform
