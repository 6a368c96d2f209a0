#include "platform/locale/locale.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/sim_device.h"
#include "platform/locale/measurement_formatter.h"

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
    const char* identifier;
  } cases[] = {{"de_DE.UTF-8", "de_DE"},   {"en_GB.ISO-8859-1@euro", "en_GB"},
               {"sr_RS@latin", "sr_RS"},   {"C", "en_US_POSIX"},
               {"C.UTF-8", "en_US_POSIX"}, {"POSIX", "en_US_POSIX"},
               {"", "en_US_POSIX"},        {nullptr, "en_US_POSIX"}};
  for (const Case& c : cases)
    EXPECT_EQ(LinuxLocaleSettings::IdentifierFromPosix(c.value), c.identifier)
        << (c.value ? c.value : "(unset)");

  const char* savedAll = std::getenv("LC_ALL");
  const char* savedLang = std::getenv("LANG");
  std::string all = savedAll ? savedAll : "", lang = savedLang ? savedLang : "";
  LinuxLocaleSettings settings;
  setenv("LANG", "en_GB.UTF-8", 1);
  unsetenv("LC_ALL");
  EXPECT_EQ(settings.currentLocale().identifier(), "en_GB");
  setenv("LC_ALL", "de_DE.UTF-8", 1);  // overrides LANG
  EXPECT_EQ(settings.currentLocale().identifier(), "de_DE");
  savedAll ? setenv("LC_ALL", all.c_str(), 1) : unsetenv("LC_ALL");
  savedLang ? setenv("LANG", lang.c_str(), 1) : unsetenv("LANG");
}

// The environment's locale variables for one test, restored when it ends.
class LocaleEnvironment {
 public:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MEASUREMENT", "LC_TIME", "LANG"};
  LocaleEnvironment() {
    for (const char* name : kNames)
      if (const char* value = std::getenv(name))
        saved_.emplace_back(name, value);
  }
  ~LocaleEnvironment() {
    for (const char* name : kNames)
      unsetenv(name);
    for (const auto& [name, value] : saved_)
      setenv(name.c_str(), value.c_str(), 1);
  }
  // Values in the order of kNames; nullptr unsets.
  void set(const std::array<const char*, 4>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] ? setenv(kNames[i], values[i], 1) : unsetenv(kNames[i]);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(LinuxLocaleSettingsTest, TakesUnitsFromTheMeasurementCategoryAndTheClockFromTheTimeCategory) {
  struct Case {
    std::array<const char*, 4> environment;  // LC_ALL, LC_MEASUREMENT, LC_TIME, LANG
    const char* identifier;
    const char* measurementSystem;
    std::string temperature;
    std::string hourPattern;
  } cases[] = {
      // Units and clock set apart from the language, as desktops do.
      {{nullptr, "de_DE.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"},
       "en_US",
       "metric",
       "0°C",
       "HH 'Uhr'"},
      // The wording stays the language's: German spacing, Fahrenheit.
      {{nullptr, "en_US.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
       "de_DE",
       "us",
       "32 °F",
       std::string("h") + kNarrowNbsp + "a"},
      // Each category on its own.
      {{nullptr, "de_DE.UTF-8", nullptr, "en_US.UTF-8"},
       "en_US",
       "metric",
       "0°C",
       std::string("h") + kNarrowNbsp + "a"},
      {{nullptr, nullptr, "en_US.UTF-8", "en_GB.UTF-8"},
       "en_GB",
       "uk",
       "0°C",
       std::string("h") + kNarrowNbsp + "a"},
      // A region's own mix: US measures, degrees Celsius.
      {{nullptr, "en_LR.UTF-8", nullptr, "en_US.UTF-8"},
       "en_US",
       "us",
       "0°C",
       std::string("h") + kNarrowNbsp + "a"},
      // LC_ALL overrides every category.
      {{"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8"},
       "en_US",
       "us",
       "32°F",
       std::string("h") + kNarrowNbsp + "a"},
      // Empty values count as unset.
      {{"", "de_DE.UTF-8", "", "en_US.UTF-8"},
       "en_US",
       "metric",
       "0°C",
       std::string("h") + kNarrowNbsp + "a"},
      {{"", "", "", "de_DE.UTF-8"}, "de_DE", "metric", "0 °C", "HH 'Uhr'"},
      // Without LANG the categories still apply.
      {{nullptr, "en_GB.UTF-8", "en_GB.UTF-8", nullptr}, "en_US_POSIX", "uk", "0°C", "HH"},
      {{nullptr, "C", "C", "de_DE.UTF-8"},
       "de_DE",
       "us",
       "32 °F",
       std::string("h") + kNarrowNbsp + "a"},
  };
  LocaleEnvironment environment;
  LinuxLocaleSettings settings;
  for (const Case& c : cases) {
    std::string trace;
    for (std::size_t i = 0; i < c.environment.size(); ++i)
      trace += std::string(LocaleEnvironment::kNames[i]) + "=" +
               (c.environment[i] ? c.environment[i] : "(unset)") + " ";
    SCOPED_TRACE(trace);
    environment.set(c.environment);
    Locale locale = settings.currentLocale();
    EXPECT_EQ(locale.identifier(), c.identifier);
    EXPECT_EQ(locale.measurementSystemIdentifier(), c.measurementSystem);
    EXPECT_EQ(locale.usesMetricSystem(), std::string(c.measurementSystem) != "us");
    EXPECT_EQ(MeasurementFormatter(locale).stringFromCelsius(0), c.temperature);
    EXPECT_EQ(DateFormatFromTemplate("j", locale), c.hourPattern);
  }
}

}  // namespace
}  // namespace tv::platform
