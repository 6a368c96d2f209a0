/*
 * Drives the AdMob plug-in on the simulated device. AdPage wraps a FakeWebApp whose bridge calls
 * the plug-in, together with the simulated consent service and advertising kit. Nothing settles on
 * its own: an initialize answer needs finishPendingUpdate, a load outcome needs finishPendingLoad,
 * and each is followed by app.run() to deliver what the plug-in sends back. Delayed size reports
 * appear only after app.advance or fastForwardUntilNoTasksRemain moves the simulated clock. Tests
 * then compare the ordered "sizeChanged", "loaded" and "failedToLoad" events the page received.
 */
#include "plugins/ads/admob_plugin.h"

#include <gtest/gtest.h>

#include "platform/ads/advertising_kit.h"
#include "platform/consent/consent_information.h"
#include "platform/ui/layout.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Error;
using platform::Rect;

// The page's view of the plug-in: the bridge with a view controller whose view fills
// the simulated screen, and the simulated kits.
struct AdPage {
  // Passing false gives the FakeWebApp a null view controller. `controller` is declared before
  // `app`, so it already exists when this initializer reads it, and its view is still put on
  // screen.
  explicit AdPage(bool withViewController = true)
      : app(testing::FakeWebApp::Options{
            withViewController ? controller : std::shared_ptr<platform::ViewController>(),
            {}}) {
    // Showing the view on the simulated main screen gives it the screen bounds and safe-area
    // insets that the banner's layout is measured against.
    platform::MainScreen::current().show(controller->view());
  }

  // Every AdMob event the page received, in order, as [name, payload].
  std::vector<json> bannerEvents() const {
    std::vector<json> out;
    // Replies to calls carry an "id", so requiring its absence keeps promise answers out of the
    // event list.
    for (const auto& m : app.received())
      if (m.value("plugin", "") == "AdMob" && m.contains("event") && !m.contains("id"))
        out.push_back(json::array({m["event"], m["data"]}));
    return out;
  }
  void listen() {
    for (const char* event : {"sizeChanged", "loaded", "failedToLoad"})
      app.addListener("AdMob", event);
  }
  // `initialize`, with the consent update answered successfully.
  void initialize() {
    // The call leaves a consent update pending. Finishing it and running the queue settles the
    // promise, and resolved(id) checks that it resolved rather than rejected.
    auto id = app.call("AdMob", "initialize");
    // An ASSERT in a void helper returns only from the helper, not from the test that called it.
    ASSERT_TRUE(consent.finishPendingUpdate());
    app.run();
    app.resolved(id);
  }
  void show(json options = json::object()) {
    auto id = app.call("AdMob", "showBanner", options);
    // showBanner resolves with an empty object at once, before the kit answers the load.
    EXPECT_EQ(app.resolved(id), json::object());
  }
  void call(const char* method) {
    EXPECT_EQ(app.resolved(app.call("AdMob", method)), json::object());
  }
  void finishLoad(std::optional<Error> error = std::nullopt) {
    // With an error the pending load fails, otherwise it succeeds; run() then delivers the
    // plug-in's events.
    ASSERT_TRUE(kit.finishPendingLoad(std::move(error)));
    app.run();
  }
  std::shared_ptr<platform::BannerView> banner() const {
    return plugin->bannerExecutor().bannerView();
  }
  static json size(double width, double height) {
    return {"sizeChanged", {{"width", width}, {"height", height}}};
  }
  static json zeroSize() { return {"sizeChanged", {{"width", 0}, {"height", 0}}}; }
  // JSON comparison treats 0 and 0.0 as equal, so the integer types are checked separately.
  static void expectIntegerZeros(const json& event) {
    EXPECT_EQ(event, zeroSize());
    EXPECT_TRUE(event[1]["width"].is_number_integer() && event[1]["height"].is_number_integer())
        << event;
  }

  std::shared_ptr<platform::ViewController> controller =
      std::make_shared<platform::ViewController>();
  testing::FakeWebApp app;
  std::shared_ptr<AdMobPlugin> plugin = app.add(std::make_shared<AdMobPlugin>());
  // Both references point into simulated services owned by `app`'s device, so they live as long as
  // the page.
  platform::SimConsentInformation& consent = app.device().sim<platform::SimConsentInformation>();
  platform::SimAdvertisingKit& kit = app.device().sim<platform::SimAdvertisingKit>();
};

class AdMobTest : public ::testing::Test, public AdPage {};

TEST_F(AdMobTest, RegistersItsFourPromiseMethods) {
  EXPECT_EQ(plugin->identifier(), "AdMobPlugin");
  // Each method is listed with its return kind, and all four are promises.
  EXPECT_EQ(app.bridge().methodTables()["AdMob"], (json{{"initialize", "promise"},
                                                        {"hideBanner", "promise"},
                                                        {"resumeBanner", "promise"},
                                                        {"showBanner", "promise"}}));
}

TEST_F(AdMobTest, InitializeAnswersWhetherAdsMayBeRequestedOnceTheConsentUpdateCompletes) {
  consent.setCanRequestAds(true);
  // Each initialize starts its own consent request. Pending updates finish in request order, so
  // the first completion settles only the first call.
  auto first = app.call("AdMob", "initialize");
  auto second = app.call("AdMob", "initialize");
  EXPECT_FALSE(app.answer(first)) << "settled only by the consent completion";
  ASSERT_EQ(consent.requests().size(), 2u);
  EXPECT_FALSE(consent.requests()[0].tagForUnderAgeOfConsent);
  ASSERT_TRUE(consent.finishPendingUpdate(Error{"Consent", 7, "Consent service unreachable."}));
  app.run();
  EXPECT_EQ(app.rejected(first), "Consent service unreachable.");
  // The rejection carries only the message; the consent error's code 7 is not passed on.
  EXPECT_EQ(app.answer(first)->value("error", json{}).count("code"), 0u);
  EXPECT_FALSE(app.answer(second));
  consent.setCanRequestAds(false);  // read when the completion runs
  ASSERT_TRUE(consent.finishPendingUpdate());
  app.run();
  EXPECT_EQ(app.resolved(second), (json{{"canRequestAds", false}}));
  // Each call was answered exactly once, and no update is left pending.
  EXPECT_EQ(app.answerCount(first) + app.answerCount(second), 2u);
  EXPECT_FALSE(consent.finishPendingUpdate());
}

TEST_F(AdMobTest, ALoadReportsTheFrameThenLoadedThenTheFrameOnceMoreAfter50ms) {
  listen();
  initialize();
  show();
  ASSERT_EQ(kit.loads().size(), 1u);
  const auto& load = kit.loads()[0];
  EXPECT_EQ(load.adUnitID, BannerExecutor::productionBannerAdUnitID);
  // Every load asks for non-personalized ads through an "npa" extra holding the text "1".
  EXPECT_EQ(load.extras, (std::vector<platform::Dictionary>{{{"npa", "1"}}}));
  EXPECT_TRUE(load.adSize.fullWidth);
  // The default size is adaptive: full width, 60 points high.
  EXPECT_EQ(load.adSize.size.height, 60);
  EXPECT_TRUE(bannerEvents().empty()) << "nothing before the kit answers";
  EXPECT_FALSE(banner()->hidden) << "a new banner waits in its place";

  finishLoad();
  // 390 × 844 points with 34 at the bottom: full width, on the safe area's bottom edge.
  EXPECT_EQ(banner()->frame, (Rect{0, 750, 390, 60}));
  EXPECT_EQ(bannerEvents(), (std::vector<json>{size(390, 60), {"loaded", json::object()}}));
  // The second frame report comes 50 ms after the load: at 49 ms there are still two events, and
  // at 50 ms there are three.
  app.advance(0.049);
  EXPECT_EQ(bannerEvents().size(), 2u);
  app.advance(0.001);
  EXPECT_EQ(bannerEvents().size(), 3u);
  EXPECT_EQ(bannerEvents().back(), size(390, 60));
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_EQ(bannerEvents().size(), 3u) << "the second report schedules nothing";
}

TEST_F(AdMobTest, AFailedLoadHidesTheBannerAndReportsIntegerZerosThenTheFailure) {
  listen();
  initialize();
  show();
  finishLoad(Error{"Ads", 3, "No fill."});
  auto events = bannerEvents();
  ASSERT_EQ(events.size(), 2u);
  // The kit's error code 3 is not passed on: failures always report code 0 with the kit's message.
  expectIntegerZeros(events[0]);
  EXPECT_EQ(events[1], (json{"failedToLoad", {{"code", 0}, {"message", "No fill."}}}));
  EXPECT_TRUE(events[1][1]["code"].is_number_integer());
  EXPECT_TRUE(banner()->hidden);
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_EQ(bannerEvents().size(), 2u);

  // Resume shows the empty banner again without loading, and reports it twice.
  call("resumeBanner");
  EXPECT_FALSE(banner()->hidden);
  // The resume reports the 390 × 60 layout frame once at once and once 50 ms later, even though no
  // ad ever loaded.
  app.advance(0.05);
  EXPECT_EQ(bannerEvents(),
            (std::vector<json>{events[0], events[1], size(390, 60), size(390, 60)}));
  EXPECT_EQ(kit.loads().size(), 1u);
}

TEST_F(AdMobTest, HideWithin50msOfALoadCancelsTheSecondReport) {
  listen();
  initialize();
  show();
  finishLoad();
  // Hiding 20 ms into the 50 ms wait cancels the pending report; the hide itself reports zero size
  // instead.
  app.advance(0.02);
  call("hideBanner");
  EXPECT_TRUE(banner()->hidden);
  app.device().fastForwardUntilNoTasksRemain();
  auto events = bannerEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1][0], "loaded");
  expectIntegerZeros(events[2]);
}

// With no banner made, hide and resume still resolve with empty objects (call checks this) but
// emit no events.
TEST_F(AdMobTest, HideAndResumeWithoutABannerSendNothingButStillResolve) {
  listen();
  initialize();
  call("hideBanner");
  call("resumeBanner");
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_TRUE(bannerEvents().empty());
  EXPECT_EQ(banner(), nullptr);
}

// Before initialize, showBanner resolves but creates no banner, starts no load and adds no
// subview.
TEST_F(AdMobTest, BeforeInitializeNoBannerIsMadeAndNoEventSent) {
  listen();
  show({{"adSize", "fullBanner"}});
  call("hideBanner");
  call("resumeBanner");
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_TRUE(kit.bannerViews().empty());
  EXPECT_TRUE(kit.loads().empty());
  EXPECT_TRUE(bannerEvents().empty());
  EXPECT_TRUE(controller->view()->subviews().empty());
}

TEST_F(AdMobTest, BannersWorkAfterAFailedConsentUpdateOrANegativeAnswer) {
  // A rejected consent update still counts as initialized: showBanner loads afterwards with the
  // same non-personalized extra.
  auto id = app.call("AdMob", "initialize");
  consent.finishPendingUpdate(Error{"Consent", 1, "Offline."});
  app.run();
  EXPECT_EQ(app.rejected(id), "Offline.");
  show();
  ASSERT_EQ(kit.loads().size(), 1u);
  EXPECT_EQ(kit.loads()[0].extras[0], (platform::Dictionary{{"npa", "1"}}));
  EXPECT_NE(kit.loads()[0].extras[0].at("npa").asString(), nullptr) << "text, not a number";
}

TEST_F(AdMobTest, BannerEventsAreNotKeptForALaterListener) {
  initialize();
  show();
  finishLoad();
  // The events sent before listen() are gone. After it, the resume's immediate report is the only
  // event, because the clock is not advanced to its 50 ms follow-up.
  app.advance(0.05);
  call("hideBanner");
  listen();
  EXPECT_TRUE(bannerEvents().empty());
  call("resumeBanner");
  EXPECT_EQ(bannerEvents(), (std::vector<json>{size(390, 60)}));
}

TEST_F(AdMobTest, TheBannerIsMadeOnceAndKeepsItsSizeWhileTheUnitFollowsEachShow) {
  listen();
  initialize();
  show({{"adSize", "fullBanner"}, {"isTesting", true}});
  // The second show reuses the same view, subview and two constraints, and keeps the fullBanner
  // size. Its unit, however, comes from its own options: production, because isTesting is absent.
  auto first = banner();
  show();
  EXPECT_EQ(banner(), first);
  ASSERT_EQ(kit.loads().size(), 2u);
  EXPECT_EQ(kit.loads()[0].adUnitID, BannerExecutor::testBannerAdUnitID);
  EXPECT_EQ(kit.loads()[1].adUnitID, BannerExecutor::productionBannerAdUnitID);
  EXPECT_EQ(kit.loads()[1].adSize, platform::AdSizeFromSize({468, 60}));
  EXPECT_EQ(controller->view()->subviews().size(), 1u);
  EXPECT_EQ(controller->view()->constraints().size(), 2u);
  // The first load was still pending, so the new one replaces it and a single pending load
  // remains.
  EXPECT_EQ(kit.pendingLoadCount(), 1u) << "a new load replaces the one still waiting";
  finishLoad();
  EXPECT_EQ(bannerEvents().front(), size(468, 60));
  EXPECT_EQ(banner()->rootViewController.lock(), controller);
}

// Only the exact string "fullBanner" picks the fixed size, and only boolean true picks the test
// unit. "FullBanner", 468, "true" and 1 all fall back to adaptive size and the production unit.
TEST_F(AdMobTest, AdUnitAndSizeFollowTheOptionsAndIgnoreValuesOfTheWrongType) {
  struct Case {
    json options;
    const char* adUnitID;
    bool fullWidth;
  };
  const char* production = BannerExecutor::productionBannerAdUnitID;
  const char* test = BannerExecutor::testBannerAdUnitID;
  for (const auto& c : std::vector<Case>{
           {json::object(), production, true},
           {{{"adSize", "fullBanner"}}, production, false},
           {{{"adSize", "adaptiveBanner"}}, production, true},
           {{{"adSize", "FullBanner"}}, production, true},
           {{{"adSize", 468}}, production, true},
           {{{"isTesting", true}}, test, true},
           {{{"isTesting", false}, {"adSize", "fullBanner"}}, production, false},
           {{{"isTesting", "true"}}, production, true},
           {{{"isTesting", 1}}, production, true},
       }) {
    SCOPED_TRACE(c.options.dump());
    // A fresh page per case starts with an empty load list, so index 0 is this case's load.
    AdPage fresh;
    fresh.initialize();
    fresh.show(c.options);
    ASSERT_EQ(fresh.kit.loads().size(), 1u);
    EXPECT_EQ(fresh.kit.loads()[0].adUnitID, c.adUnitID);
    EXPECT_EQ(fresh.kit.loads()[0].adSize.fullWidth, c.fullWidth);
  }
}

// The frame is x = (screen width − banner width) / 2 and y = screen height − bottom inset − 60.
// For example, (375 − 468) / 2 = −46.5 with 667 − 0 − 60 = 607, and (1024 − 468) / 2 = 278 with
// 1366 − 20 − 60 = 1286.
TEST_F(AdMobTest, TheBannerSitsCentredOnTheSafeAreasBottomEdgeOfEachScreen) {
  struct Case {
    platform::Size screen;
    platform::EdgeInsets insets;
    const char* adSize;
    Rect frame;
  };
  for (const auto& c : std::vector<Case>{
           {{390, 844}, {47, 0, 34, 0}, "adaptiveBanner", {0, 750, 390, 60}},
           {{390, 844}, {47, 0, 34, 0}, "fullBanner", {-39, 750, 468, 60}},
           {{375, 667}, {20, 0, 0, 0}, "fullBanner", {-46.5, 607, 468, 60}},
           {{1024, 1366}, {24, 0, 20, 0}, "fullBanner", {278, 1286, 468, 60}},
           {{1024, 1366}, {24, 0, 20, 0}, "adaptiveBanner", {0, 1286, 1024, 60}},
       }) {
    SCOPED_TRACE(c.adSize + std::string(" on ") + std::to_string(c.screen.width));
    AdPage fresh;
    // The main screen is shared simulated state, so each case sets its bounds and insets before
    // showing.
    platform::MainScreen::current().setBounds(c.screen, c.insets);
    fresh.listen();
    fresh.initialize();
    fresh.show({{"adSize", c.adSize}});
    fresh.finishLoad();
    EXPECT_EQ(fresh.banner()->frame, c.frame);
    EXPECT_EQ(fresh.bannerEvents().front(), size(c.frame.width, c.frame.height));
  }
}

TEST_F(AdMobTest, AResumeAfterTheScreenChangesReportsTheNewFrame) {
  listen();
  initialize();
  show();
  finishLoad();
  // In landscape with a bottom inset of 21, y = 390 − 21 − 60 = 309, and the adaptive width
  // follows the screen to 844.
  platform::MainScreen::current().setBounds({844, 390}, {0, 47, 21, 47});
  EXPECT_EQ(banner()->frame, (Rect{0, 309, 844, 60})) << "laid out again with the screen";
  // The resume reports the new frame without starting another load.
  call("resumeBanner");
  EXPECT_EQ(bannerEvents().back(), size(844, 60));
}

class AdMobWithoutViewControllerTest : public ::testing::Test, public AdPage {
 protected:
  AdMobWithoutViewControllerTest() : AdPage(false) {}
};

// show() still checks for an empty resolve, but no banner view is made and no event is sent.
TEST_F(AdMobWithoutViewControllerTest, ShowIsSettledButMakesNothing) {
  listen();
  initialize();
  show();
  call("resumeBanner");
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_TRUE(kit.bannerViews().empty());
  EXPECT_TRUE(bannerEvents().empty());
}

TEST(BannerAdTest, EnumerationsConvertToAndFromTheirExactRawValues) {
  EXPECT_EQ(rawValue(BannerAdSize::ADAPTIVE_BANNER), "adaptiveBanner");
  EXPECT_EQ(rawValue(BannerAdSize::FULL_BANNER), "fullBanner");
  EXPECT_EQ(bannerAdSizeFromRawValue("fullBanner"), BannerAdSize::FULL_BANNER);
  // Raw values match case-sensitively.
  EXPECT_EQ(bannerAdSizeFromRawValue("fullbanner"), std::nullopt);
  for (auto e : {BannerAdEvent::FAILED_TO_LOAD, BannerAdEvent::LOADED, BannerAdEvent::SIZE_CHANGED})
    EXPECT_EQ(bannerAdEventFromRawValue(rawValue(e)), e);
  EXPECT_EQ(rawValue(BannerAdEvent::FAILED_TO_LOAD), "failedToLoad");
  EXPECT_EQ(bannerAdEventFromRawValue("SizeChanged"), std::nullopt);
}

// The production unit must have the sample's length, its first 11 characters and a slash at index
// 27.
TEST(AdUnitTest, ProductionUnitHasTheFormAndLengthOfTheSampleUnit) {
  std::string production = BannerExecutor::productionBannerAdUnitID;
  std::string sample = BannerExecutor::testBannerAdUnitID;
  EXPECT_EQ(sample, "ca-app-pub-3940256099942544/2934735716");
  ASSERT_EQ(production.size(), sample.size());
  EXPECT_EQ(production.substr(0, 11), "ca-app-pub-");
  EXPECT_EQ(production[27], '/');
}

}  // namespace
}  // namespace tv::plugins
