#include "platform/locale/locale.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/sim_device.h"
#include "platform/locale/measurement_formatter.h"
#include "support/scoped_environment.h"

namespace tv::platform {
namespace {

// ICU puts a narrow no-break space (U+202F) before the AM/PM marker.
constexpr const char* kNarrowNbsp = "\xE2\x80\xAF";

TEST(LocaleTest, AnswersFromIcuDataForRealLocales) {
  struct Case {
    const char* identifier;
    const char* canonical;
    std::optional<std::string> region;
    const char* measurementSystem;
    bool metric;
    std::string temperature;  // 0 °C in the locale's preferred unit
    std::string hourPattern;
  } cases[] = {
      {"en_US", "en_US", "US", "us", false, "32°F", std::string("h") + kNarrowNbsp + "a"},
      {"en_GB", "en_GB", "GB", "uk", true, "0°C", "HH"},
      {"de_DE", "de_DE", "DE", "metric", true, "0 °C", "HH 'Uhr'"},
      {"en_LR", "en_LR", "LR", "us", false, "0°C", std::string("h") + kNarrowNbsp + "a"},
      {"my_MM", "my_MM", "MM", "uk", true, "\xE1\x81\x80°C", "HH"},  // Myanmar digit zero
      {"ko_KR", "ko_KR", "KR", "metric", true, "0°C", "a h\xEC\x8B\x9C"},
      // Without a region: the likely region (the US for "und" and "en").
      {"und", "", std::nullopt, "us", false, "32°F", std::string("h") + kNarrowNbsp + "a"},
      {"en", "en", std::nullopt, "us", false, "32°F", std::string("h") + kNarrowNbsp + "a"},
      {"de", "de", std::nullopt, "metric", true, "0 °C", "HH 'Uhr'"},
      // Language tags and the user's hour-cycle override.
      {"de-AT", "de_AT", "AT", "metric", true, "0 °C", "HH 'Uhr'"},
      {"en-US-u-hc-h23", "en_US@hours=h23", "US", "us", false, "32°F", "HH"},
      // A measurement system named apart from the region: its units and its identifier.
      {"en-US-u-ms-metric", "en_US@measure=metric", "US", "metric", true, "0°C",
       std::string("h") + kNarrowNbsp + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    auto locale = Locale::FromIdentifier(c.identifier);
    ASSERT_TRUE(locale);
    EXPECT_EQ(locale->identifier(), c.canonical);
    EXPECT_EQ(locale->regionCode(), c.region);
    EXPECT_EQ(locale->measurementSystemIdentifier(), c.measurementSystem);
    EXPECT_EQ(locale->usesMetricSystem(), c.metric);
    EXPECT_EQ(MeasurementFormatter(*locale).stringFromCelsius(0), c.temperature);
    EXPECT_EQ(DateFormatFromTemplate("j", *locale), c.hourPattern);
  }
}

TEST(LocaleTest, TheSimulatedDeviceLocaleIsSetPerTestAndReadAnew) {
  SimDevice device;
  EXPECT_EQ(Locale::current().identifier(), "en_US");
  EXPECT_EQ(MeasurementFormatter().stringFromCelsius(100), "212°F");
  ASSERT_TRUE(device.sim<SimLocaleSettings>().setIdentifier("fr_FR"));
  EXPECT_EQ(Locale::current().identifier(), "fr_FR");
  EXPECT_FALSE(device.sim<SimLocaleSettings>().setIdentifier(std::string(300, 'a')));
  EXPECT_EQ(Locale::current().identifier(), "fr_FR");
  // ICU's process default is left alone.
  EXPECT_STRNE(icu::Locale::getDefault().getName(), "fr_FR");
}

TEST(LinuxLocaleSettingsTest, TakesTheProcessLocaleFromTheEnvironment) {
  struct Case {
    const char* value;
    std::optional<std::string> identifier;  // absent: the C locale
  } cases[] = {{"de_DE.UTF-8", "de_DE"},  {"en_GB.ISO-8859-1@euro", "en_GB"},
               {"sr_RS@latin", "sr_RS"},  {"C", std::nullopt},
               {"C.UTF-8", std::nullopt}, {"C.utf8", std::nullopt},
               {"POSIX", std::nullopt},   {"", std::nullopt},
               {nullptr, std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(LinuxLocaleSettings::IdentifierFromPosix(c.value), c.identifier)
        << (c.value ? c.value : "(unset)");

  testing::ScopedEnvironment environment({"LC_ALL", "LANG"});
  LinuxLocaleSettings settings;
  environment.set({nullptr, "en_GB.UTF-8"});
  EXPECT_EQ(settings.currentLocale().identifier(), "en_GB");
  environment.set({"de_DE.UTF-8", "en_GB.UTF-8"});  // LC_ALL overrides LANG
  EXPECT_EQ(settings.currentLocale().identifier(), "de_DE");
}

TEST(LinuxLocaleSettingsTest, TakesUnitsFromTheMeasurementCategoryAndTheClockFromTheTimeCategory) {
  const std::string twelve = std::string("h") + kNarrowNbsp + "a";
  struct Case {
    std::array<const char*, 4> environment;  // LC_ALL, LC_MEASUREMENT, LC_TIME, LANG
    const char* identifier;
    std::optional<std::string> region;
    const char* measurementSystem;
    std::string temperature;
    std::string hourPattern;
  } cases[] = {
      // Units and clock set apart from the language, as desktops do; the region is the
      // one whose units apply.
      {{nullptr, "de_DE.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"},
       "en_US",
       "DE",
       "metric",
       "0°C",
       "HH 'Uhr'"},
      // The wording stays the language's: German spacing, Fahrenheit.
      {{nullptr, "en_US.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
       "de_DE",
       "US",
       "us",
       "32 °F",
       twelve},
      // Each category on its own.
      {{nullptr, "de_DE.UTF-8", nullptr, "en_US.UTF-8"}, "en_US", "DE", "metric", "0°C", twelve},
      {{nullptr, nullptr, "en_US.UTF-8", "en_GB.UTF-8"}, "en_GB", "GB", "uk", "0°C", twelve},
      // A region's own mix: US measures, degrees Celsius.
      {{nullptr, "en_LR.UTF-8", nullptr, "en_US.UTF-8"}, "en_US", "LR", "us", "0°C", twelve},
      // LC_ALL overrides every category.
      {{"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8"},
       "en_US",
       "US",
       "us",
       "32°F",
       twelve},
      // Empty values count as unset.
      {{"", "de_DE.UTF-8", "", "en_US.UTF-8"}, "en_US", "DE", "metric", "0°C", twelve},
      {{"", "", "", "de_DE.UTF-8"}, "de_DE", "DE", "metric", "0 °C", "HH 'Uhr'"},
      // The C locale, whole or in one category, with or without a codeset, and nothing
      // set at all: no region, metric units, degrees Celsius, a 24-hour clock.
      {{nullptr, nullptr, nullptr, "C.UTF-8"}, "", std::nullopt, "metric", "0°C", "HH"},
      {{nullptr, nullptr, nullptr, "C"}, "", std::nullopt, "metric", "0°C", "HH"},
      {{nullptr, nullptr, nullptr, nullptr}, "", std::nullopt, "metric", "0°C", "HH"},
      {{"C", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, "", std::nullopt, "metric", "0°C", "HH"},
      {{"POSIX", nullptr, nullptr, "en_US.UTF-8"}, "", std::nullopt, "metric", "0°C", "HH"},
      {{"C.UTF-8", nullptr, nullptr, "en_US.UTF-8"}, "", std::nullopt, "metric", "0°C", "HH"},
      {{nullptr, "C", "C", "de_DE.UTF-8"}, "de_DE", std::nullopt, "metric", "0 °C", "HH"},
      {{nullptr, "C.UTF-8", nullptr, "en_US.UTF-8"},
       "en_US",
       std::nullopt,
       "metric",
       "0°C",
       twelve},
      {{nullptr, nullptr, "POSIX", "en_US.UTF-8"}, "en_US", "US", "us", "32°F", "HH"},
      // Categories set apart from the C locale.
      {{nullptr, "en_US.UTF-8", nullptr, "C.UTF-8"}, "", "US", "us", "32°F", "HH"},
      {{nullptr, "en_GB.UTF-8", "en_GB.UTF-8", nullptr}, "", "GB", "uk", "0°C", "HH"},
      {{nullptr, nullptr, "en_US.UTF-8", "C.UTF-8"}, "", std::nullopt, "metric", "0°C", twelve},
  };
  testing::ScopedEnvironment environment({"LC_ALL", "LC_MEASUREMENT", "LC_TIME", "LANG"});
  LinuxLocaleSettings settings;
  for (const Case& c : cases) {
    environment.set({c.environment.begin(), c.environment.end()});
    SCOPED_TRACE(environment.describe());
    Locale locale = settings.currentLocale();
    EXPECT_EQ(locale.identifier(), c.identifier);
    EXPECT_EQ(locale.regionCode(), c.region);
    EXPECT_EQ(locale.measurementSystemIdentifier(), c.measurementSystem);
    EXPECT_EQ(locale.usesMetricSystem(), std::string(c.measurementSystem) != "us");
    EXPECT_EQ(MeasurementFormatter(locale).stringFromCelsius(0), c.temperature);
    EXPECT_EQ(DateFormatFromTemplate("j", locale), c.hourPattern);
  }
}

}  // namespace
}  // namespace tv::platform
