#include "platform/locale/locale.h"

#include <cstdlib>
#include <cstring>

#include <unicode/ulocdata.h>

namespace tv::platform {

std::optional<Locale> Locale::FromIdentifier(const std::string& identifier) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(identifier, status);
  if (U_FAILURE(status) || locale.isBogus())
    locale = icu::Locale(identifier.c_str());
  if (locale.isBogus())
    return std::nullopt;
  return Locale(locale);
}

Locale Locale::current() {
  return LocaleSettings::current().currentLocale();
}

Locale::Locale(icu::Locale locale) : locale_(locale), maximized_(locale) {
  UErrorCode status = U_ZERO_ERROR;
  maximized_.addLikelySubtags(status);
  if (U_FAILURE(status))
    maximized_ = locale_;
}

std::optional<std::string> Locale::regionCode() const {
  const char* country = locale_.getCountry();
  if (!country || !*country)
    return std::nullopt;
  return std::string(country);
}

std::string Locale::measurementSystemIdentifier() const {
  UErrorCode status = U_ZERO_ERROR;
  UMeasurementSystem system = ulocdata_getMeasurementSystem(locale_.getName(), &status);
  if (U_FAILURE(status))
    return "metric";
  switch (system) {
    case UMS_US:
      return "us";
    case UMS_UK:
      return "uk";
    default:
      return "metric";
  }
}

bool Locale::usesMetricSystem() const {
  return measurementSystemIdentifier() != "us";
}

LocaleSettings& LocaleSettings::current() {
  return Device::current().get<LocaleSettings>();
}

std::unique_ptr<LocaleSettings> LocaleSettings::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimLocaleSettings>();
  return std::make_unique<LinuxLocaleSettings>();
}

Locale SimLocaleSettings::currentLocale() const {
  std::lock_guard lock(mutex_);
  return *Locale::FromIdentifier(identifier_);
}

bool SimLocaleSettings::setIdentifier(const std::string& identifier) {
  if (!Locale::FromIdentifier(identifier))
    return false;
  std::lock_guard lock(mutex_);
  identifier_ = identifier;
  return true;
}

Locale LinuxLocaleSettings::currentLocale() const {
  const char* value = std::getenv("LC_ALL");
  if (!value || !*value)
    value = std::getenv("LANG");
  if (auto locale = Locale::FromIdentifier(IdentifierFromPosix(value)))
    return *locale;
  return *Locale::FromIdentifier("en_US_POSIX");
}

std::string LinuxLocaleSettings::IdentifierFromPosix(const char* value) {
  std::string name = value ? value : "";
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX")
    return "en_US_POSIX";
  return name;
}

}  // namespace tv::platform
