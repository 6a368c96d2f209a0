// Locales and the device's locale setting, answered from ICU's locale data (CLDR), so
// that every locale ICU knows answers as a device set to it would. Every ICU call names
// its locale explicitly: ICU's process default is never read or changed.
//
// `Locale` is an immutable value, safe to share between threads. `LocaleSettings` is
// the device's setting: the simulated face holds an identifier a test sets (initially
// "en_US"); the Linux face reads the process's locale categories at every read, as
// POSIX orders them: LC_ALL, else the category's own variable, else LANG (an empty
// value counts as unset). The language comes from LC_ALL or LANG, the units and the region
// that decides them from LC_MEASUREMENT, the clock from LC_TIME. The C locale (C or POSIX,
// with any codeset, and no setting at all) is the root locale: no language or region of
// its own, metric units, degrees Celsius and a 24-hour clock, as its C library data say.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <unicode/locid.h>

#include "platform/core/device.h"

namespace tv::platform {

class Locale {
 public:
  // An ICU locale ID ("de_DE", "en_US@hours=h23") or a BCP 47 tag ("de-DE",
  // "en-US-u-hc-h23"). Absent when ICU cannot make a locale of it.
  static std::optional<Locale> FromIdentifier(const std::string& identifier);
  // The device's current locale, read anew on every call.
  static Locale current();
  // The root locale as the C locale has it: no region, English wording, metric units,
  // degrees Celsius and a 24-hour clock. (ICU's own root locale, "und", takes the units
  // and clock of its likely region, the US.)
  static Locale Root();

  // This locale with the units of `measurement`'s region (its measurement system and
  // preferred temperature unit) and the time formats of `time`, as a desktop sets
  // them apart from the language.
  Locale withCategories(const Locale& measurement, const Locale& time) const;

  // ICU's canonical form, e.g. "de_DE"; "" for the root locale.
  std::string identifier() const { return locale_.getName(); }
  // Absent when the identifier names no region ("en", "und", the root locale). Follows
  // the measurement category: the region whose units apply.
  std::optional<std::string> regionCode() const { return region_; }
  // "metric", "us" or "uk"; a locale without region takes its likely region's system,
  // and one that names its system ("en-US-u-ms-metric") that one. Follows the
  // measurement category.
  std::string measurementSystemIdentifier() const;
  // False only for the US system: the UK system counts as metric.
  bool usesMetricSystem() const;

  const icu::Locale& icuLocale() const { return locale_; }
  // With likely script and region added ("en" is en_Latn_US, "und" too): what the
  // formatters use, so that a locale without region formats as its likely region does.
  const icu::Locale& maximized() const { return maximized_; }
  // What measurements are formatted with: maximized(), with the measurement
  // category's region ("rg" keyword) when that is set apart.
  const icu::Locale& forMeasurement() const { return measurement_; }
  // What dates and times are formatted with: the time category's locale, maximized.
  const icu::Locale& forTime() const { return time_; }

 private:
  explicit Locale(icu::Locale locale);

  icu::Locale locale_;
  std::optional<std::string> region_;
  icu::Locale maximized_;
  icu::Locale measurement_;
  icu::Locale time_;
};

class LocaleSettings : public Service {
 public:
  static LocaleSettings& current();
  static std::unique_ptr<LocaleSettings> Create(Device& device);

  virtual Locale currentLocale() const = 0;
};

class SimLocaleSettings final : public LocaleSettings {
 public:
  using Interface = LocaleSettings;

  Locale currentLocale() const override;
  // False, keeping the setting, when the identifier makes no locale.
  [[nodiscard]] bool setIdentifier(const std::string& identifier);

 private:
  mutable std::mutex mutex_;
  std::string identifier_ = "en_US";
};

class LinuxLocaleSettings final : public LocaleSettings {
 public:
  Locale currentLocale() const override;
  // "de_DE.UTF-8@euro" → "de_DE"; absent for the C locale ("C", "POSIX", "C.UTF-8",
  // nothing).
  static std::optional<std::string> IdentifierFromPosix(const char* value);
};

}  // namespace tv::platform
