/*
 * Drives the DefaultSettings plugin's getAll call through a fake web app and checks the five flags
 * it resolves against the locale, the system version and, on Linux, the process environment.
 * setDevice changes the simulated locale identifier and the system version, and getAll sends the
 * call and returns the object it resolved with. Each case table is run in one loop inside a single
 * test, so every row overwrites the device state left by the row before it before making its own
 * call.
 */
#include "plugins/storage/default_settings_plugin.h"

#include <gtest/gtest.h>

#include "platform/device_info/device_info.h"
#include "platform/locale/locale.h"
#include "support/fake_web_app.h"
#include "support/scoped_environment.h"

namespace tv::plugins {
namespace {

using nlohmann::json;

class DefaultSettingsTest : public ::testing::Test {
 protected:
  // ASSERT inside a helper returns only from this helper, so a locale identifier the simulation
  // refuses fails the test while the caller's loop still goes on to call getAll.
  void setDevice(const std::string& locale, const std::string& version) {
    ASSERT_TRUE(app.device().sim<platform::SimLocaleSettings>().setIdentifier(locale));
    // The version goes to DeviceInfo::current() rather than through app.device(), unlike the
    // locale.
    platform::DeviceInfo::current().setSystemVersion(version);
  }
  // Options default to an empty object, which is what a page sends with no settings.
  json getAll(json options = json::object()) {
    return app.resolved(app.call("DefaultSettings", "getAll", std::move(options)));
  }

  // Members are initialised in declaration order, so app exists by the time the initializer of
  // plugin calls add on it.
  testing::FakeWebApp app;
  std::shared_ptr<DefaultSettingsPlugin> plugin =
      app.add(std::make_shared<DefaultSettingsPlugin>());
};

// Each locale is tried with versions on both sides of 16, the point where, by the table's
// comments, the answer stops coming from a region list and starts coming from the locale's own
// measurement system.
TEST_F(DefaultSettingsTest, AnswersForRealLocalesOnBothSidesOfSixteen) {
  struct Case {
    const char* locale;
    const char* version;
    // Expected useImperial, useImperialMeasurement, useFahrenheit and use12HourTimeFormat, in the
    // order of the JSON object built below.
    bool imperial, imperialMeasurement, fahrenheit, twelveHour;
  } cases[] = {
      {"en_US", "17.4", true, true, true, true},
      {"en_US", "15.5", true, true, true, true},
      // The UK system counts as metric, but its identifier is not "metric".
      {"en_GB", "16.0", false, true, false, false},
      // Before 16 the region list decides, whatever the locale's own system says.
      {"en_GB", "15.5", false, true, false, false},
      {"de_DE", "17.4", false, false, false, false},
      {"de_DE", "15.7", false, false, false, false},
      {"en_LR", "17.4", true, true, false, true},
      {"en_LR", "15.5", true, true, false, true},
      {"my_MM", "16.1", false, true, false, false},
      {"my_MM", "15.5", false, true, false, false},
      {"es_PR", "15.5", false, true, false, true},     // listed region, metric locale data
      {"es_419", "15.5", false, false, false, false},  // a numeric region is never listed
      // Without region: before 16 the answer follows "useImperial".
      {"en", "15.5", true, true, true, true},
      {"de", "15.5", false, false, false, false},
      {"und", "15.5", true, true, true, true},
      {"und", "17.0", true, true, true, true},
      {"en_US@hours=h23", "17.4", true, true, true, false},
      {"en_GB@hours=h12", "17.4", false, true, false, true},
  };
  // hasHighMediaPerformance is expected to be true in every row, and the streamed locale and
  // version name the row that failed.
  for (const Case& c : cases) {
    setDevice(c.locale, c.version);
    EXPECT_EQ(getAll(), (json{{"hasHighMediaPerformance", true},
                              {"useImperial", c.imperial},
                              {"useImperialMeasurement", c.imperialMeasurement},
                              {"useFahrenheit", c.fahrenheit},
                              {"use12HourTimeFormat", c.twelveHour}}))
        << c.locale << " on " << c.version;
  }
}

// The Linux face: the process's locale categories and the emulated system version.
TEST_F(DefaultSettingsTest, AnswersFromTheEnvironmentOnLinux) {
  // Example: the row {nullptr, "C.UTF-8", nullptr, "en_US.UTF-8", "15.5"} has LC_MEASUREMENT set
  // to C, so both unit answers and Fahrenheit are false, while LC_TIME is unset and falls back to
  // LANG, which is en_US, so the 12-hour answer is true. LC_ALL overrides both categories, as the
  // last row shows.
  struct Case {
    // LC_ALL, LC_MEASUREMENT, LC_TIME, LANG, TESSAVINE_SYSTEM_VERSION
    std::vector<const char*> environment;
    bool imperial, imperialMeasurement, fahrenheit, twelveHour;
  } cases[] = {
      {{nullptr, nullptr, nullptr, "en_US.UTF-8", nullptr}, true, true, true, true},
      {{nullptr, nullptr, nullptr, "de_DE.UTF-8", "15.5"}, false, false, false, false},
      // The C locale is metric, Celsius and 24-hour, whole or in a category, on both
      // sides of 16, and so is a process with no locale set.
      {{nullptr, nullptr, nullptr, "C.UTF-8", nullptr}, false, false, false, false},
      {{nullptr, nullptr, nullptr, "C.UTF-8", "15.5"}, false, false, false, false},
      {{"C", nullptr, nullptr, "en_US.UTF-8", nullptr}, false, false, false, false},
      {{"POSIX", nullptr, nullptr, "en_US.UTF-8", "15.5"}, false, false, false, false},
      {{"C.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8", nullptr},
       false,
       false,
       false,
       false},
      {{nullptr, nullptr, nullptr, nullptr, "15.5"}, false, false, false, false},
      {{nullptr, "C.UTF-8", nullptr, "en_US.UTF-8", "15.5"}, false, false, false, true},
      {{nullptr, nullptr, "C.UTF-8", "en_US.UTF-8", nullptr}, true, true, true, false},
      {{nullptr, "en_US.UTF-8", "en_US.UTF-8", "C.UTF-8", "15.5"}, true, true, true, true},
      // Both unit answers follow LC_MEASUREMENT, before 16 (the region list) as after.
      {{nullptr, "de_DE.UTF-8", nullptr, "en_US.UTF-8", "15.5"}, false, false, false, true},
      {{nullptr, "de_DE.UTF-8", nullptr, "en_US.UTF-8", "17.4"}, false, false, false, true},
      {{nullptr, "en_US.UTF-8", nullptr, "de_DE.UTF-8", "15.5"}, true, true, true, false},
      {{nullptr, "en_GB.UTF-8", nullptr, "de_DE.UTF-8", "15.5"}, false, true, false, false},
      {{nullptr, "en_GB.UTF-8", nullptr, "de_DE.UTF-8", "16.0"}, false, true, false, false},
      {{"de_DE.UTF-8", "en_US.UTF-8", nullptr, "en_US.UTF-8", "15.5"}, false, false, false, false},
  };
  // set() takes its values in the order of these names, so each case vector lines up with them,
  // and a nullptr entry stands for a variable that is not set.
  testing::ScopedEnvironment environment(
      {"LC_ALL", "LC_MEASUREMENT", "LC_TIME", "LANG", "TESSAVINE_SYSTEM_VERSION"});
  // Replaces the simulated locale settings with the Linux ones, so the answers come from the
  // environment and not from setDevice.
  app.device().set<platform::LocaleSettings>(std::make_unique<platform::LinuxLocaleSettings>());
  for (const Case& c : cases) {
    environment.set(c.environment);
    SCOPED_TRACE(environment.describe());
    // The emulated version is read again after each set(), so this row's TESSAVINE_SYSTEM_VERSION,
    // or its absence, decides which side of 16 applies.
    platform::DeviceInfo::current().setSystemVersion(platform::DeviceInfo::EmulatedSystemVersion());
    EXPECT_EQ(getAll(), (json{{"hasHighMediaPerformance", true},
                              {"useImperial", c.imperial},
                              {"useImperialMeasurement", c.imperialMeasurement},
                              {"useFahrenheit", c.fahrenheit},
                              {"use12HourTimeFormat", c.twelveHour}}));
  }
}

// Even options that name useImperial or locale leave the de_DE answer false. get<bool>() would
// throw if the call resolved without a boolean there.
TEST_F(DefaultSettingsTest, IgnoresOptionsAndNeverRejects) {
  setDevice("de_DE", "17.4");
  for (json options :
       {json{{"useImperial", true}}, json{{"locale", "en_US"}}, json{{"x", nullptr}}})
    EXPECT_FALSE(getAll(options)["useImperial"].get<bool>()) << options.dump();
}

}  // namespace
}  // namespace tv::plugins
