/*
 * Tests SettingsAlertPlugin's present method through a simulated alert presenter and URL opener.
 * The fixture gives the app a root view controller, on which the alert is presented. Each test
 * reads the visible alert, taps a button and runs the app so the tap's effects settle. Cancel
 * rejects with Cancel; confirm asks to open the app-settings: URL when the opener allows it and
 * then resolves with no data.
 */
#include "plugins/device/settings_alert_plugin.h"

#include <gtest/gtest.h>

#include "platform/alert/alert.h"
#include "platform/url_opener/url_opener.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::AlertActionStyle;

class SettingsAlertTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::AlertController> visible() {
    return app.device().sim<platform::SimAlertPresenter>().visible();
  }

  std::shared_ptr<platform::ViewController> viewController =
      std::make_shared<platform::ViewController>();
  // The app gets this view controller and no web view.
  testing::FakeWebApp app{{viewController, {}}};
  std::shared_ptr<SettingsAlertPlugin> plugin = app.add(std::make_shared<SettingsAlertPlugin>());
  platform::SimURLOpener& opener = app.device().sim<platform::SimURLOpener>();
};

// Missing or non-string texts fall back: title and message to empty, the buttons to Cancel and OK;
// string values are kept even when empty, as the empty confirm title shows.
TEST_F(SettingsAlertTest, CancelComesFirstAndRejectsCancelWhateverItsTitle) {
  struct Case {
    json options;
    std::string title, message, cancel, confirm;
  } cases[] = {
      {json::object(), "", "", "Cancel", "OK"},
      {{{"title", "Location"},
        {"message", "Allow it"},
        {"cancelButtonTitle", "Not now"},
        {"confirmButtonTitle", ""}},
       "Location",
       "Allow it",
       "Not now",
       ""},
      {{{"cancelButtonTitle", 1}, {"confirmButtonTitle", false}}, "", "", "Cancel", "OK"},
  };
  for (const auto& c : cases) {
    auto id = app.call("SettingsAlert", "present", c.options);
    auto alert = visible();
    ASSERT_TRUE(alert) << c.options.dump();
    EXPECT_EQ(alert->title(), c.title);
    EXPECT_EQ(alert->message(), c.message);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, c.cancel);
    EXPECT_EQ(alert->actions()[0].style, AlertActionStyle::kCancel);
    EXPECT_EQ(alert->actions()[1].title, c.confirm);
    EXPECT_EQ(alert->actions()[1].style, AlertActionStyle::kDefault);
    // Index 0 is the cancel button, whatever its title.
    ASSERT_TRUE(alert->tapButton(0));
    app.run();
    EXPECT_EQ(app.rejected(id), "Cancel");
    // Nothing stays presented after the tap, so the next case can present again.
    EXPECT_FALSE(viewController->presentedViewController());
  }
  EXPECT_TRUE(opener.opened().empty());
}

TEST_F(SettingsAlertTest, ConfirmRequestsTheSettingsPageThenResolvesWithoutData) {
  auto id = app.call("SettingsAlert", "present", {{"cancelButtonTitle", "No"}});
  ASSERT_TRUE(visible()->tapButton(1));
  app.run();
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"app-settings:"}));
  // Resolved with only id and ok, with no data key.
  EXPECT_EQ(app.answer(id), (json{{"id", id}, {"ok", true}}));
  EXPECT_FALSE(visible());
}

TEST_F(SettingsAlertTest, ASettingsPageThatCannotBeOpenedIsNotRequestedAndTheCallStillEnds) {
  // With opening refused, the URL is never requested, yet the confirm still resolves once with
  // empty data.
  opener.setCanOpen(false);
  auto id = app.call("SettingsAlert", "present");
  ASSERT_TRUE(visible()->tapButton(1));
  app.run();
  EXPECT_TRUE(opener.opened().empty());
  EXPECT_EQ(app.answerCount(id), 1u);
  EXPECT_EQ(app.resolved(id), json::object());
}

TEST_F(SettingsAlertTest, NoViewAndABusyViewControllerAreRejectedAtOnce) {
  {
    testing::FakeWebApp lone;  // the current device until it goes
    lone.add(std::make_shared<SettingsAlertPlugin>());
    // A device without a view controller rejects before any alert is shown.
    EXPECT_EQ(lone.rejected(lone.call("SettingsAlert", "present")), "No view");
  }

  // Anything already presented on the root controller blocks the alert.
  viewController->present(std::make_shared<platform::ViewController>(), false);
  auto id = app.call("SettingsAlert", "present");
  EXPECT_EQ(app.rejected(id), "Another view is already presented");
  EXPECT_FALSE(visible());
}

}  // namespace
}  // namespace tv::plugins
