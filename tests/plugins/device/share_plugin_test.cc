/*
 * Tests SharePlugin's present method with a fixture holding a root view controller and a 400 by
 * 800 web view that anchors the sheet's popover. Options become activity items and an optional
 * subject, and the sheet is presented on the root controller. How the sheet finishes decides
 * whether the call resolves with the activity type or rejects. The view and busy checks come
 * before the options are read, and a sheet can finish only once.
 */
#include "plugins/device/share_plugin.h"

#include <gtest/gtest.h>

#include "platform/alert/alert.h"
#include "platform/share/share.h"
#include "platform/web_view/web_view.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::ActivityItem;
using platform::Error;

constexpr auto kText = ActivityItem::Kind::kText;
constexpr auto kURL = ActivityItem::Kind::kURL;

class ShareTest : public ::testing::Test {
 protected:
  // The popover's source rect is the centre of this frame, (200, 400), with zero size.
  ShareTest() { webView->frame = {0, 0, 400, 800}; }

  std::shared_ptr<platform::ActivityViewController> visible() {
    return app.device().sim<platform::SimShareSheetPresenter>().visible();
  }

  std::shared_ptr<platform::ViewController> viewController =
      std::make_shared<platform::ViewController>();
  std::shared_ptr<platform::SimWebView> webView =
      std::make_shared<platform::SimWebView>(platform::WebViewConfiguration{});
  testing::FakeWebApp app{{viewController, webView}};
  std::shared_ptr<SharePlugin> plugin = app.add(std::make_shared<SharePlugin>());
};

// text becomes an item whenever it is a string, even empty; url only when it is a string that
// parses as a URL; title becomes the subject only when it is a string, empty included. Text always
// comes before the URL.
TEST_F(ShareTest, ItemsAndSubjectFollowTheOptions) {
  struct Case {
    json options;
    std::vector<ActivityItem> items;
    std::optional<std::string> subject;
  } cases[] = {
      {{{"text", "Look"}, {"url", "https://x.test/a?b=1"}, {"title", "Subject"}},
       {{kText, "Look"}, {kURL, "https://x.test/a?b=1"}},
       "Subject"},
      {{{"text", ""}}, {{kText, ""}}, std::nullopt},
      {{{"url", "https://x.test/"}, {"title", ""}}, {{kURL, "https://x.test/"}}, ""},
      {{{"text", "t"}, {"url", "not a url"}, {"title", 5}}, {{kText, "t"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = app.call("Share", "present", c.options);
    auto sheet = visible();
    ASSERT_TRUE(sheet) << c.options.dump();
    EXPECT_EQ(sheet->items(), c.items) << c.options.dump();
    EXPECT_EQ(sheet->subject(), c.subject) << c.options.dump();
    EXPECT_EQ(viewController->presentedViewController(), sheet);
    EXPECT_EQ(sheet->popoverAnchor.sourceView.lock(), webView);
    EXPECT_EQ(sheet->popoverAnchor.sourceRect, (platform::Rect{200, 400, 0, 0}));
    // Finishes the sheet so it is dismissed before the next case.
    ASSERT_TRUE(sheet->finish("x", true, std::nullopt));
    app.run();
    EXPECT_EQ(app.answerCount(id), 1u);
  }
}

TEST_F(ShareTest, OptionsWithoutAnItemAreRejectedBeforeAnySheetOpens) {
  // None yields an item: no keys, an empty or unparsable url, or text and url that are not
  // strings; a string title alone is not enough.
  for (json options : {json::object(), json{{"url", ""}}, json{{"url", "not a url"}},
                       json{{"text", 1}, {"url", false}, {"title", "T"}}}) {
    EXPECT_EQ(app.rejected(app.call("Share", "present", options)), "No items provided")
        << options.dump();
  }
  EXPECT_EQ(app.device().sim<platform::SimShareSheetPresenter>().shownCount(), 0u);
}

TEST_F(ShareTest, HowTheSheetEndsDecidesTheAnswer) {
  Error error{"Share", 7, "Disk full"};
  struct Case {
    const char* what;
    std::optional<std::string> activityType;
    bool completed;
    std::optional<Error> error;
    json answer;
  } cases[] = {
      {"completed",
       "mail",
       true,
       std::nullopt,
       {{"ok", true}, {"data", {{"activityType", "mail"}}}}},
      {"completed without an activity",
       std::nullopt,
       true,
       std::nullopt,
       {{"ok", true}, {"data", {{"activityType", ""}}}}},
      {"an error wins over completion",
       "mail",
       true,
       error,
       {{"ok", false}, {"error", {{"message", "Error sharing item"}}}}},
      {"closed",
       std::nullopt,
       false,
       std::nullopt,
       {{"ok", false}, {"error", {{"message", "Share aborted"}}}}},
  };
  // An error beats completion and is reported with a fixed message instead of its own; a missing
  // activity type becomes an empty string; closing without completion aborts.
  for (const auto& c : cases) {
    auto id = app.call("Share", "present", {{"text", "t"}});
    ASSERT_TRUE(visible()->finish(c.activityType, c.completed, c.error));
    app.run();
    json expected = c.answer;
    // Added per case because each case makes a new call with a new id.
    expected["id"] = id;
    EXPECT_EQ(app.answer(id), expected) << c.what;
    EXPECT_FALSE(visible()) << c.what;
    EXPECT_FALSE(viewController->presentedViewController()) << c.what;
  }
}

TEST_F(ShareTest, WithoutAViewRejectsNoViewAndWhilePresentingRejectsAlreadyPresented) {
  {
    testing::FakeWebApp lone;  // the current device until it goes
    lone.add(std::make_shared<SharePlugin>());
    EXPECT_EQ(lone.rejected(lone.call("Share", "present", {{"text", "t"}})), "No view");
    // No view is decided before the options are read.
    EXPECT_EQ(lone.rejected(lone.call("Share", "present")), "No view");
  }

  // Any presented controller, even an alert, makes present reject without opening a sheet.
  viewController->present(std::make_shared<platform::AlertController>("", ""), false);
  auto id = app.call("Share", "present", {{"text", "t"}});
  EXPECT_EQ(app.rejected(id), "Share is already presented");
  EXPECT_EQ(app.device().sim<platform::SimShareSheetPresenter>().shownCount(), 0u);
}

TEST_F(ShareTest, ASheetFinishesOnce) {
  auto id = app.call("Share", "present", {{"text", "t"}});
  auto sheet = visible();
  // The first finish is accepted and the late one refused, so the call is rejected once, as
  // aborted.
  EXPECT_TRUE(sheet->finish(std::nullopt, false, std::nullopt));
  EXPECT_FALSE(sheet->finish("late", true, std::nullopt));
  app.run();
  EXPECT_EQ(app.rejected(id), "Share aborted");
  EXPECT_EQ(app.answerCount(id), 1u);
}

}  // namespace
}  // namespace tv::plugins
