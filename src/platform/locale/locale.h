// Locales and the device's locale setting, answered from ICU's locale data (CLDR), so
// that every locale ICU knows answers as a device set to it would. Every ICU call names
// its locale explicitly: ICU's process default is never read or changed.
//
// `Locale` is an immutable value, safe to share between threads. `LocaleSettings` is
// the device's setting: the simulated face holds an identifier a test sets (initially
// "en_US"); the Linux face takes the process locale from LC_ALL or LANG at every read.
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

  // ICU's canonical form, e.g. "de_DE".
  std::string identifier() const { return locale_.getName(); }
  // Absent when the identifier names no region ("en", "und").
  std::optional<std::string> regionCode() const;
  // "metric", "us" or "uk"; a locale without region takes its likely region's system.
  std::string measurementSystemIdentifier() const;
  // False only for the US system: the UK system counts as metric.
  bool usesMetricSystem() const;

  const icu::Locale& icuLocale() const { return locale_; }
  // With likely script and region added ("en" is en_Latn_US, "und" too): what the
  // formatters use, so that a locale without region formats as its likely region does.
  const icu::Locale& maximized() const { return maximized_; }

 private:
  explicit Locale(icu::Locale locale);

  icu::Locale locale_;
  icu::Locale maximized_;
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
  // "de_DE.UTF-8@euro" → "de_DE"; "C", "POSIX" and nothing → "en_US_POSIX".
  static std::string IdentifierFromPosix(const char* value);
};

}  // namespace tv::platform
