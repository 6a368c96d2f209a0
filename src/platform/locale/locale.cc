#include "platform/locale/locale.h"

#include <cctype>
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
  measurement_ = time_ = maximized_;
}

Locale Locale::withCategories(const Locale& measurement, const Locale& time) const {
  Locale combined = *this;
  combined.time_ = time.time_;
  // ICU's region override ("rg") picks the units a region prefers while the language,
  // and with it the wording, stays this locale's.
  std::string region = measurement.measurement_.getCountry();
  if (!region.empty() && region != maximized_.getCountry()) {
    for (char& c : region)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale overridden = maximized_;
    overridden.setKeywordValue("rg", (region + "zzzz").c_str(), status);
    combined.measurement_ = U_SUCCESS(status) ? overridden : measurement.measurement_;
  }
  return combined;
}

std::optional<std::string> Locale::regionCode() const {
  const char* country = locale_.getCountry();
  if (!country || !*country)
    return std::nullopt;
  return std::string(country);
}

std::string Locale::measurementSystemIdentifier() const {
  UErrorCode status = U_ZERO_ERROR;
  UMeasurementSystem system = ulocdata_getMeasurementSystem(measurement_.getName(), &status);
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

namespace {

// A variable of the environment; nullptr when it is unset or empty.
const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

Locale fromPosix(const char* value) {
  if (auto locale = Locale::FromIdentifier(LinuxLocaleSettings::IdentifierFromPosix(value)))
    return *locale;
  return *Locale::FromIdentifier("en_US_POSIX");
}

}  // namespace

Locale LinuxLocaleSettings::currentLocale() const {
  const char* all = setting("LC_ALL");
  const char* lang = setting("LANG");
  auto category = [&](const char* name) {
    const char* own = setting(name);
    return all ? all : own ? own : lang;
  };
  return fromPosix(all ? all : lang)
      .withCategories(fromPosix(category("LC_MEASUREMENT")), fromPosix(category("LC_TIME")));
}

std::string LinuxLocaleSettings::IdentifierFromPosix(const char* value) {
  std::string name = value ? value : "";
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX")
    return "en_US_POSIX";
  return name;
}

}  // namespace tv::platform
