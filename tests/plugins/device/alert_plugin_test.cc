/*
 * Tests the Alert plug-in's "present" method on the simulated device. Each call shows an alert
 * through the simulated presenter, which the test finds with visible(), taps with tap(), and then
 * reads the promise's answer from. The options set the title, message and up to two buttons, and
 * the tapped button decides the resolved action. A support button also opens its URL through the
 * simulated URL opener, but only when the opener can.
 */
#include "plugins/device/alert_plugin.h"

#include <gtest/gtest.h>

#include "platform/alert/alert.h"
#include "platform/url_opener/url_opener.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::AlertActionStyle;

// Buttons of an alert as "title" pairs with their style, for comparing at a glance.
std::vector<std::pair<std::string, AlertActionStyle>> buttons(const platform::AlertController& a) {
  std::vector<std::pair<std::string, AlertActionStyle>> out;
  for (const auto& action : a.actions())
    out.emplace_back(action.title, action.style);
  return out;
}

class AlertTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::AlertController> visible() {
    return app.device().sim<platform::SimAlertPresenter>().visible();
  }
  // Taps button `index` of the alert on screen and runs what follows.
  void tap(std::size_t index) {
    ASSERT_TRUE(visible());
    // tapButton returns false for a button that does not exist or for an alert already answered.
    ASSERT_TRUE(visible()->tapButton(index));
    app.run();
  }

  std::shared_ptr<platform::ViewController> viewController =
      std::make_shared<platform::ViewController>();
  // The app's bridge presents alerts from `viewController`.
  testing::FakeWebApp app{{viewController, {}}};
  std::shared_ptr<AlertPlugin> plugin = app.add(std::make_shared<AlertPlugin>());
  platform::SimURLOpener& opener = app.device().sim<platform::SimURLOpener>();
};

// The cases fix the button rules. An extra button comes first and OK last. A support button needs
// both a non-empty title and a URL, and then replaces the other button. An empty OK title is kept
// as given. Texts that are not strings count as absent.
TEST_F(AlertTest, ButtonsFollowTheOptionsAndEachTapResolvesItsAction) {
  constexpr auto kDefault = AlertActionStyle::kDefault;
  struct Case {
    const char* what;
    json options;
    std::string title, message;
    std::vector<std::pair<std::string, AlertActionStyle>> buttons;
    std::size_t tapped;
    const char* action;
  } cases[] = {
      {"no options", json::object(), "", "", {{"OK", kDefault}}, 0, "ok"},
      {"texts and another button",
       {{"title", "T"}, {"message", "M"}, {"otherButtonTitle", "Later"}, {"okButtonTitle", "Fine"}},
       "T",
       "M",
       {{"Later", kDefault}, {"Fine", kDefault}},
       0,
       "other"},
      {"support wins over other",
       {{"supportButtonTitle", "Help"},
        {"supportURL", "https://x.test/help"},
        {"otherButtonTitle", "Later"}},
       "",
       "",
       {{"Help", kDefault}, {"OK", kDefault}},
       1,
       "ok"},
      {"support title without URL",
       {{"supportButtonTitle", "Help"}, {"otherButtonTitle", "Later"}},
       "",
       "",
       {{"Later", kDefault}, {"OK", kDefault}},
       1,
       "ok"},
      {"support URL without title",
       {{"supportURL", "https://x.test/"}, {"supportButtonTitle", ""}},
       "",
       "",
       {{"OK", kDefault}},
       0,
       "ok"},
      {"empty OK title is kept", {{"okButtonTitle", ""}}, "", "", {{"", kDefault}}, 0, "ok"},
      {"texts of another type read as absent",
       {{"title", 3}, {"message", true}, {"okButtonTitle", nullptr}, {"otherButtonTitle", {1}}},
       "",
       "",
       {{"OK", kDefault}},
       0,
       "ok"},
  };
  for (const auto& c : cases) {
    auto id = app.call("Alert", "present", c.options);
    auto alert = visible();
    ASSERT_TRUE(alert) << c.what;
    EXPECT_EQ(alert->title(), c.title) << c.what;
    EXPECT_EQ(alert->message(), c.message) << c.what;
    EXPECT_EQ(buttons(*alert), c.buttons) << c.what;
    // The promise stays unanswered until a button is tapped.
    EXPECT_EQ(app.answerCount(id), 0u) << c.what;
    tap(c.tapped);
    EXPECT_EQ(app.resolved(id), (json{{"action", c.action}})) << c.what;
    // After the tap the alert is dismissed from the view controller.
    EXPECT_FALSE(viewController->presentedViewController()) << c.what;
    EXPECT_FALSE(visible()) << c.what;
  }
  EXPECT_TRUE(opener.opened().empty());
}

// Tapping support always resolves "support". A URL is opened only when the opener can open it and
// the text is a URL, so "not a url" stays unopened even with canOpen true.
TEST_F(AlertTest, SupportButtonOpensTheURLItCanAndResolvesSupportInEveryCase) {
  struct Case {
    const char* url;
    bool canOpen;
    std::vector<std::string> opened;
  } cases[] = {
      {"https://x.test/help?a=1", true, {"https://x.test/help?a=1"}},
      {"https://x.test/help", false, {}},
      {"not a url", true, {}},
  };
  for (const auto& c : cases) {
    opener.setCanOpen(c.canOpen);
    auto before = opener.opened().size();
    auto id = app.call("Alert", "present", {{"supportButtonTitle", "Help"}, {"supportURL", c.url}});
    tap(0);
    EXPECT_EQ(app.resolved(id), (json{{"action", "support"}})) << c.url;
    // Only the URLs opened during this case are compared.
    EXPECT_EQ(std::vector<std::string>(opener.opened().begin() + before, opener.opened().end()),
              c.opened)
        << c.url;
  }
}

TEST_F(AlertTest, ASecondTapOrAnUnknownButtonChangesNothing) {
  auto id = app.call("Alert", "present", {{"otherButtonTitle", "Other"}});
  auto alert = visible();
  // Index 2 does not exist. After the tap on index 1 answers the alert, later taps are refused, so
  // the promise is answered once.
  EXPECT_FALSE(alert->tapButton(2));
  EXPECT_TRUE(alert->tapButton(1));
  EXPECT_FALSE(alert->tapButton(0));
  app.run();
  EXPECT_EQ(app.answerCount(id), 1u);
  EXPECT_EQ(app.resolved(id), (json{{"action", "ok"}}));
  EXPECT_FALSE(alert->tapButton(0));
}

TEST_F(AlertTest, WithoutAViewControllerRejectsNoViewAtOnce) {
  // With no view controller the call is rejected immediately and nothing is shown.
  testing::FakeWebApp lone;
  lone.add(std::make_shared<AlertPlugin>());
  auto id = lone.call("Alert", "present", {{"title", "T"}});
  EXPECT_EQ(lone.rejected(id), "No view");
  EXPECT_FALSE(lone.device().sim<platform::SimAlertPresenter>().visible());
}

TEST_F(AlertTest, WhileAnotherControllerIsPresentedRejectsAndLeavesItOnScreen) {
  auto first = app.call("Alert", "present", {{"title", "first"}});
  // A second present while the first alert is up is rejected at once; the first alert stays on
  // screen and still answers.
  auto second = app.call("Alert", "present", {{"title", "second"}});
  EXPECT_EQ(app.rejected(second), "Another view is already presented");
  EXPECT_EQ(visible()->title(), "first");
  tap(0);
  EXPECT_EQ(app.resolved(first), (json{{"action", "ok"}}));
}

}  // namespace
}  // namespace tv::plugins
