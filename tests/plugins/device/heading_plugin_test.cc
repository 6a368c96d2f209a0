#include "plugins/device/heading_plugin.h"

#include <gtest/gtest.h>

#include "platform/core/application_notifications.h"
#include "platform/core/notification_center.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using Request = platform::SimLocationManager::Request;
using Kind = Request::Kind;

// A fresh device with the plug-in registered, driven step by step.
struct HeadingApp {
  // 'e' enable, 'd' disable, 'b' entering the background, 'f' returning to the foreground.
  // Returns the ids of the calls made.
  std::vector<std::string> perform(const std::string& steps) {
    std::vector<std::string> ids;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (char step : steps) {
      if (step == 'e' || step == 'd')
        ids.push_back(app.call("Heading", step == 'e' ? "enable" : "disable"));
      if (step == 'b')
        center.post(platform::kApplicationDidEnterBackgroundNotification);
      if (step == 'f')
        center.post(platform::kApplicationWillEnterForegroundNotification);
      app.run();
    }
    return ids;
  }
  // The manager's starts and stops, as "+" and "-".
  std::string switches() const {
    std::string out;
    for (const auto& r : manager.requests()) {
      if (r.kind == Kind::kStartUpdatingHeading)
        out += '+';
      if (r.kind == Kind::kStopUpdatingHeading)
        out += '-';
    }
    return out;
  }
  void report(double trueHeading, double magneticHeading = 200) {
    services.reportHeading({trueHeading, magneticHeading});
    app.run();
  }
  std::vector<json> events() const { return app.events("Heading", "change"); }

  testing::FakeWebApp app;
  platform::SimLocationServices& services = app.device().sim<platform::SimLocationServices>();
  std::shared_ptr<HeadingPlugin> plugin = app.add(std::make_shared<HeadingPlugin>());
  platform::SimLocationManager& manager = *services.managers().back();
};

class HeadingTest : public ::testing::Test {
 protected:
  HeadingApp h;
};

TEST_F(HeadingTest, LoadStepSetsTheFilterAndObservesTheAppWithoutStarting) {
  EXPECT_EQ(h.manager.requests(), (std::vector<Request>{{Kind::kSetHeadingFilter, 5.0}}));
  for (const char* name : {platform::kApplicationDidEnterBackgroundNotification,
                           platform::kApplicationWillEnterForegroundNotification})
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(name), 1u) << name;
}

TEST(HeadingSwitchingTest, FollowsTheEnabledFlagAndTheAppState) {
  const struct {
    const char* steps;
    const char* switches;
    bool enabled;
  } cases[] = {
      {"ee", "+", true},       // a second enable starts nothing
      {"eed", "+-", false},    // one disable stops
      {"d", "", false},        // disable without enable sends nothing
      {"ebf", "+-+", true},    // paused in the background, resumed without a new enable
      {"bf", "", false},       // off: the app's state changes nothing
      {"ebdf", "+--", false},  // disable in the background stops again; no resume
      {"ebef", "+-+", true},   // enable while paused changes nothing
      {"edede", "+-+-+", true},
  };
  for (const auto& c : cases) {
    HeadingApp h;
    auto ids = h.perform(c.steps);
    EXPECT_EQ(h.switches(), c.switches) << c.steps;
    EXPECT_EQ(h.plugin->isEnabled(), c.enabled) << c.steps;
    for (const auto& id : ids)
      EXPECT_EQ(h.app.answerCount(id), 0u) << "enable and disable are never answered";
  }
}

TEST_F(HeadingTest, ReportsBecomeKeptChangeEventsWhileOn) {
  h.report(90);  // off: the manager reports nothing
  h.perform("e");
  h.report(0);    // kept: no listener yet
  h.report(2);    // within the 5 degree filter
  h.report(357);  // 3 degrees from the last report, across north
  h.report(-1);   // no true heading
  h.report(271.5);
  h.perform("d");
  h.report(180);
  EXPECT_TRUE(h.events().empty());
  h.app.addListener("Heading", "change");
  EXPECT_EQ(h.events(), (std::vector<json>{{{"heading", 0}}, {{"heading", 271.5}}}));
}

TEST_F(HeadingTest, NothingIsReportedInTheBackground) {
  h.app.addListener("Heading", "change");
  h.perform("eb");
  h.report(45);
  h.perform("f");
  h.report(46);  // the first report after a restart passes the filter
  EXPECT_EQ(h.events(), (std::vector<json>{{{"heading", 46}}}));
}

}  // namespace
}  // namespace tv::plugins
