#include "platform/locale/locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <unicode/ulocdata.h>

namespace tv::platform {
namespace {

icu::Locale withKeyword(const icu::Locale& locale, const char* key, const char* value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale out = locale;
  out.setKeywordValue(key, value, status);
  return U_SUCCESS(status) ? out : locale;
}

// A keyword's value ("metric" for "measure" in "en_US@measure=metric"); empty when unset.
std::string keyword(const icu::Locale& locale, const char* key) {
  char value[32] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = locale.getKeywordValue(key, value, sizeof value, status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0)
    return {};
  return value;
}

}  // namespace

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

Locale Locale::Root() {
  // Region 001, the world, carries CLDR's defaults: metric units and degrees Celsius. Its
  // English still prefers a 12-hour clock, so the hour cycle is set as the C locale's.
  Locale root(icu::Locale::getRoot());
  root.maximized_ = icu::Locale("en_Latn_001");
  root.measurement_ = withKeyword(root.maximized_, "measure", "metric");
  root.time_ = withKeyword(root.maximized_, "hours", "h23");
  return root;
}

Locale::Locale(icu::Locale locale) : locale_(locale), maximized_(locale) {
  if (const char* country = locale_.getCountry(); country && *country)
    region_ = country;
  UErrorCode status = U_ZERO_ERROR;
  maximized_.addLikelySubtags(status);
  if (U_FAILURE(status))
    maximized_ = locale_;
  measurement_ = time_ = maximized_;
}

Locale Locale::withCategories(const Locale& measurement, const Locale& time) const {
  Locale combined = *this;
  combined.time_ = time.time_;
  combined.region_ = measurement.region_;
  // ICU's region override ("rg") picks the units a region prefers while the language,
  // and with it the wording, stays this locale's; a locale that names its measurement
  // system (the root locale) passes that on instead, as "rg" takes only two-letter regions.
  std::string system = keyword(measurement.measurement_, "measure");
  std::string region = measurement.measurement_.getCountry();
  if (!system.empty()) {
    combined.measurement_ = withKeyword(maximized_, "measure", system.c_str());
  } else if (!region.empty() && region != maximized_.getCountry()) {
    for (char& c : region)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale overridden = maximized_;
    overridden.setKeywordValue("rg", (region + "zzzz").c_str(), status);
    combined.measurement_ = U_SUCCESS(status) ? overridden : measurement.measurement_;
  }
  return combined;
}

std::string Locale::measurementSystemIdentifier() const {
  // ICU's measurement data ignore the keyword its formatters follow.
  std::string named = keyword(measurement_, "measure");
  if (named == "metric")
    return "metric";
  if (named == "ussystem")
    return "us";
  if (named == "uksystem")
    return "uk";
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

// A setting the C library cannot load leaves the C locale in force, and so does one ICU
// cannot make a locale of.
Locale fromPosix(const char* value) {
  auto identifier = LinuxLocaleSettings::IdentifierFromPosix(value);
  if (!identifier)
    return Locale::Root();
  return Locale::FromIdentifier(*identifier).value_or(Locale::Root());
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

std::optional<std::string> LinuxLocaleSettings::IdentifierFromPosix(const char* value) {
  std::string name = value ? value : "";
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX")
    return std::nullopt;
  return name;
}

}  // namespace tv::platform
