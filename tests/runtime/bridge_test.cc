/*
 * Tests the bridge that carries JSON lines between a web page and native plug-ins. It routes calls
 * by plugin and method names, answers promise-style calls exactly once and none-style calls never,
 * refuses bad lines, and manages listeners and events kept for later listeners. A probe plug-in
 * offers one method per behaviour and records where and how often its hooks run. A "hello" line
 * marks a new document: it drops old listeners and leaves old pending calls unanswered, but keeps
 * retained events. Later tests cover registration, lifetime, logging, value conversion, the view
 * controller that builds web view and bridge, popover placement and push routing.
 */
#include "runtime/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/dispatch.h"
#include "platform/web_view/web_view.h"
#include "runtime/bridge_view_controller.h"
#include "support/fake_web_app.h"

namespace tv::runtime {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

class ProbePlugin : public BridgePlugin {
 public:
  ProbePlugin() : BridgePlugin("ProbePlugin", "Probe") {}
  std::vector<PluginMethod> pluginMethods() const override {
    return {method("echo", ReturnType::kPromise, &ProbePlugin::echo),
            method("nothing", ReturnType::kPromise, &ProbePlugin::nothing),
            method("twice", ReturnType::kPromise, &ProbePlugin::twice),
            method("fire", ReturnType::kNone, &ProbePlugin::fire),
            method("later", ReturnType::kPromise, &ProbePlugin::later),
            method("fail", ReturnType::kPromise, &ProbePlugin::fail),
            method("boom", ReturnType::kPromise, &ProbePlugin::boom)};
  }
  void pluginDidLoad() override { ++loads; }
  void pageDidChange() override {
    ++pageChanges;
    // Records whether the page-change hook runs on the device's call queue, which the hello test
    // checks.
    pageChangeOnCallQueue = platform::Device::current().callQueue().runsTasksInCurrentSequence();
  }

  void echo(CallPtr call) {
    // Lets the routing test confirm that methods run on the call queue.
    onCallQueue = platform::Device::current().callQueue().runsTasksInCurrentSequence();
    call->resolve(call->options());
  }
  void nothing(CallPtr call) { call->resolve(); }
  // Only the first resolve is sent; the second resolve and the reject are discarded.
  void twice(CallPtr call) {
    call->resolve({{"n", 1}});
    call->resolve({{"n", 2}});
    call->reject("late");
  }
  // Registered with no return style, so its resolve is never sent, which the tests check through
  // the answer count.
  void fire(CallPtr call) {
    ++fired;
    call->resolve({{"never", true}});
  }
  void later(CallPtr call) {
    // The lambda holds the call pointer, which keeps the call alive until it settles a second
    // later on the main queue.
    platform::DispatchQueue::main().asyncAfter(1.0, [call] { call->resolve({{"late", true}}); });
  }
  void fail(CallPtr call) {
    // The native error is passed here but left out of the answer; only message, code and data
    // reach the page.
    call->reject("Broken", "E_BROKEN", platform::Error{"Domain", 3, "x"}, json{{"why", "test"}});
  }

  // at throws on the missing key; the bridge catches it, logs "Probe.boom failed" and rejects the
  // call with "Internal error".
  void boom(CallPtr call) { call->options().at("missing").get<std::string>(); }

  int loads = 0;
  int pageChanges = 0;
  bool pageChangeOnCallQueue = false;
  int fired = 0;
  bool onCallQueue = false;
};

class BridgeTest : public ::testing::Test {
 protected:
  testing::FakeWebApp app;
  std::shared_ptr<ProbePlugin> probe = app.add(std::make_shared<ProbePlugin>());
};

TEST_F(BridgeTest, RoutesByNameAndAnswersWithOrWithoutData) {
  auto id = app.call("Probe", "echo", {{"a", 1}, {"b", {{"c", "d"}}}});
  EXPECT_EQ(app.resolved(id), (json{{"a", 1}, {"b", {{"c", "d"}}}}));
  EXPECT_TRUE(probe->onCallQueue);

  auto none = app.call("Probe", "nothing");
  // Resolving without data gives an answer with no data field, which resolved() reads as an empty
  // object.
  EXPECT_EQ(*app.answer(none), (json{{"id", none}, {"ok", true}}));
}

TEST_F(BridgeTest, RejectionCarriesCodeAndDataButNotTheNativeError) {
  auto id = app.call("Probe", "fail");
  EXPECT_EQ(*app.answer(id),
            (json{{"id", id},
                  {"ok", false},
                  {"error",
                   {{"message", "Broken"}, {"code", "E_BROKEN"}, {"data", {{"why", "test"}}}}}}));
}

TEST_F(BridgeTest, PromiseIsSettledOnceAndNoneIsNeverAnswered) {
  auto id = app.call("Probe", "twice");
  EXPECT_EQ(app.answerCount(id), 1u);
  EXPECT_EQ(app.resolved(id), (json{{"n", 1}}));

  auto fired = app.call("Probe", "fire", {{"anything", json::array()}});
  // Options of the wrong type on a none-style method: the line is neither run nor answered, so
  // fired stays 1.
  app.sendLine(R"({"id":"bad-options","plugin":"Probe","method":"fire","options":3})");
  EXPECT_EQ(probe->fired, 1);
  EXPECT_EQ(app.answerCount(fired), 0u);
  EXPECT_EQ(app.answerCount("bad-options"), 0u);
  // Refused before its method is read, a line is answered whatever its method.
  app.sendLine(std::string(R"({"id":"nul","plugin":"Probe","method":"fire"})") + '\0');
  EXPECT_EQ(app.rejected("nul"), "Message holds a NUL byte");
  EXPECT_EQ(probe->fired, 1);
}

TEST_F(BridgeTest, HelloFromANewDocumentDropsTheOldDocumentsListenersButNotKeptEvents) {
  app.addListener("Probe", "tick");
  probe->emitEvent("change", {{"kept", true}}, RetainUntilConsumed::kYes);
  // The old document's listeners are dropped, but the kept "change" event is not.
  app.sendLine(R"({"hello":true})");
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tick"), 0u);
  probe->emitEvent("tick", {{"n", 1}});
  app.run();
  // No listener remains, so the non-kept tick is lost.
  EXPECT_TRUE(app.events("Probe", "tick").empty());
  app.addListener("Probe", "change");
  EXPECT_EQ(app.events("Probe", "change"), (std::vector<json>{{{"kept", true}}}));
}

TEST_F(BridgeTest, CallsTheOldDocumentLeftWaitingAreNotAnsweredToTheNewOne) {
  auto waiting = app.call("Probe", "later");
  app.sendLine(R"({"hello":true})");
  // Each hello calls pageDidChange once, and on the call queue.
  EXPECT_EQ(probe->pageChanges, 1);
  EXPECT_TRUE(probe->pageChangeOnCallQueue);
  // The new document's calls are answered, also one settled later.
  auto fresh = app.call("Probe", "later");
  EXPECT_EQ(app.resolved(app.call("Probe", "nothing")), json::object());
  app.advance(1.0);
  // The old document's call settles at 1 s but no answer is sent, while the new document's later
  // call is answered.
  EXPECT_EQ(app.answerCount(waiting), 0u);
  EXPECT_EQ(app.resolved(fresh), (json{{"late", true}}));
  app.sendLine(R"({"hello":true})");
  EXPECT_EQ(probe->pageChanges, 2);
}

TEST_F(BridgeTest, HelloIsAnsweredWithEveryPluginsMethodsAndReturnStyles) {
  app.sendLine(R"({"hello":true})");
  ASSERT_FALSE(app.received().empty());
  const json& tables = app.received().back();
  // Each method is listed with its return style, "promise" or "none".
  EXPECT_EQ(tables["plugins"]["Probe"], (json{{"echo", "promise"},
                                              {"nothing", "promise"},
                                              {"twice", "promise"},
                                              {"fire", "none"},
                                              {"later", "promise"},
                                              {"fail", "promise"},
                                              {"boom", "promise"}}));
}

TEST_F(BridgeTest, CallSettledLaterStaysAliveInItsClosure) {
  auto id = app.call("Probe", "later");
  // Nothing is sent until the timer fires.
  EXPECT_FALSE(app.answer(id));
  app.advance(1.0);
  EXPECT_EQ(app.resolved(id), (json{{"late", true}}));
}

TEST_F(BridgeTest, BadInputIsAnsweredWhenItHasAnIdAndDroppedOtherwise) {
  struct Case {
    std::string line;
    std::optional<json> id;  // absent: dropped with a report
    std::string message;
  } cases[] = {
      {"not json", std::nullopt, ""},
      {"[1,2]", std::nullopt, ""},
      {R"({"plugin":"Probe","method":"echo"})", std::nullopt, ""},
      {R"({"id":true,"plugin":"Probe","method":"echo"})", std::nullopt, ""},
      {R"({"id":"1","method":"echo"})", json("1"), "Missing plugin name"},
      {R"({"id":"2","plugin":"Probe","method":5})", json("2"), "Missing method name"},
      {R"({"id":"3","plugin":"Nope","method":"echo"})", json("3"), "Unknown plugin \"Nope\""},
      {R"({"id":"4","plugin":"Probe","method":"nope"})", json("4"),
       "Unknown method \"nope\" of plugin \"Probe\""},
      {R"({"id":"5","plugin":"Probe","method":"echo","options":[]})", json("5"),
       "Options must be an object"},
      {R"({"id":6,"plugin":"Nope","method":"x"})", json(6), "Unknown plugin \"Nope\""},
  };
  // Lines without a usable id are dropped and only logged: not JSON, not an object, no id, or an
  // id that is neither string nor number. The rest get one rejection echoing the id as sent,
  // number or string.
  for (const auto& c : cases) {
    std::size_t before = app.received().size();
    ::testing::internal::CaptureStderr();
    app.sendLine(c.line);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (!c.id) {
      EXPECT_EQ(app.received().size(), before) << c.line;
      EXPECT_THAT(err, HasSubstr("dropped message")) << c.line;
      continue;
    }
    ASSERT_EQ(app.received().size(), before + 1) << c.line;
    const json& answer = app.received().back();
    EXPECT_EQ(answer["id"], *c.id);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], (json{{"message", c.message}})) << c.line;
  }
  // Still serving afterwards.
  EXPECT_EQ(app.resolved(app.call("Probe", "nothing")), json::object());
}

TEST_F(BridgeTest, PluginThatThrowsGetsItsCallRejectedAndTheQueueGoesOn) {
  ::testing::internal::CaptureStderr();
  auto id = app.call("Probe", "boom");
  // The exception is logged under the plugin and method names and does not stop the call queue.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Probe.boom failed"));
  EXPECT_EQ(app.rejected(id), "Internal error");
  EXPECT_EQ(app.resolved(app.call("Probe", "nothing")), json::object());
}

TEST_F(BridgeTest, KeptEventsWaitForTheFirstListenerInOrder) {
  probe->emitEvent("change", {{"n", 1}}, RetainUntilConsumed::kYes);
  probe->emitEvent("change", {{"n", 2}}, RetainUntilConsumed::kYes);
  probe->emitEvent("other", {{"n", 3}}, RetainUntilConsumed::kYes);
  probe->emitEvent("change", {{"gone", true}});  // not kept: nobody listens
  app.run();
  // Kept events wait; nothing is delivered while no listener exists.
  EXPECT_TRUE(app.events("Probe", "change").empty());

  auto add = app.call("Probe", "addListener", {{"eventName", "change"}});
  auto listener = app.resolved(add)["listenerId"];
  ASSERT_TRUE(listener.is_string());
  // The answer comes first, then the kept events in order; "other" stays kept.
  const auto& lines = app.received();
  ASSERT_GE(lines.size(), 3u);
  // Third from last is the addListener answer, so the two kept events follow it.
  EXPECT_EQ(lines[lines.size() - 3]["id"], add);
  EXPECT_EQ(app.events("Probe", "change"), (std::vector<json>{{{"n", 1}}, {{"n", 2}}}));

  // Kept events are handed over once.
  app.addListener("Probe", "change");
  EXPECT_EQ(app.events("Probe", "change").size(), 2u);
}

TEST_F(BridgeTest, KeptEventsAreBoundedAndTheDropIsReportedOnceWithItsCount) {
  constexpr std::size_t kExtra = 5;
  // The cap is kMaxKeptEvents, so the five oldest (n = 0 to 4) are dropped, leaving n = 5 through
  // kMaxKeptEvents + 4.
  for (std::size_t n = 0; n < Bridge::kMaxKeptEvents + kExtra; ++n)
    probe->emitEvent("change", {{"n", n}}, RetainUntilConsumed::kYes);
  ::testing::internal::CaptureStderr();
  app.addListener("Probe", "change");
  // The second listener triggers no second report: the drop is logged once, with its count.
  app.addListener("Probe", "change");
  std::string err = ::testing::internal::GetCapturedStderr();
  auto events = app.events("Probe", "change");
  ASSERT_EQ(events.size(), Bridge::kMaxKeptEvents);
  EXPECT_EQ(events.front(), (json{{"n", kExtra}}));
  EXPECT_EQ(events.back(), (json{{"n", Bridge::kMaxKeptEvents + kExtra - 1}}));
  // The report gives the number dropped and the cap, here 10000.
  EXPECT_EQ(err,
            "tessavine: 5 \"change\" events of Probe were dropped while no listener took them "
            "(only the latest 10000 are kept)\n");
}

TEST_F(BridgeTest, ListenersAreRemovedByIdInAnyOrderAndUnknownIdsChangeNothing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(app.addListener("Probe", "tick"));
  app.addListener("Probe", "tock");
  // Unknown ids, including one that differs only by a trailing space, resolve without removing
  // anything.
  for (std::string bogus : {"x", "999", "", "-1", "1 "})
    app.resolved(app.call("Probe", "removeListener", {{"listenerId", bogus}}));
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tick"), 3u);
  app.resolved(app.call("Probe", "removeListener", {{"listenerId", ids[1]}}));
  // Removing the same id twice removes one listener only.
  app.resolved(app.call("Probe", "removeListener", {{"listenerId", ids[1]}}));
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tick"), 2u);
  // removeAllListeners clears every event of the plugin, "tock" as well as "tick".
  app.resolved(app.call("Probe", "removeAllListeners"));
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tick"), 0u);
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tock"), 0u);
  // A removed id stays unknown even once its event has listeners again.
  app.addListener("Probe", "tick");
  // ids[0] went with removeAllListeners and the new listener has a different id, so this removal
  // leaves it in place.
  app.resolved(app.call("Probe", "removeListener", {{"listenerId", ids[0]}}));
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tick"), 1u);
}

// A line that cannot be handled still gets one answer when it carries an id, and the
// report names the fault and the id, never the options (which may hold a token).
TEST_F(BridgeTest, RefusedLinesWithAnIdAreAnsweredAndReportedWithoutTheirOptions) {
  // 200 nested brackets, past the 128-level limit.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string line;
    std::string id;
    std::string message;
  } cases[] = {
      {R"({"id":"a","plugin":"Probe","method":"echo","options":{"token":"SECRET\ud800"}})", "a",
       "Message is not valid JSON: a text holds an unpaired surrogate (at byte 76)"},
      {R"({"id":"b","plugin":"Probe","method":"echo","options":{"token":"SECRET","v":)" + deep +
           "}}",
       "b", "Message is nested more than 128 levels deep"},
      {std::string(R"({"id":"c","plugin":"Probe","method":"echo","options":{"token":"SECRET)") +
           '\0' + "\"}}",
       "c", "Message holds a NUL byte"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    app.sendLine(c.line);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Each refused line gets exactly one answer, a rejection carrying the same message the report
    // prints.
    EXPECT_EQ(app.answerCount(c.id), 1u) << c.id;
    EXPECT_EQ(app.rejected(c.id), c.message);
    // Exact equality shows the report holds only the id and message, so "SECRET" never reaches
    // standard error.
    EXPECT_EQ(err, "tessavine: refused call \"" + c.id + "\" (" + c.message + ")\n");
  }
}

TEST_F(BridgeTest, OneLinePerEventWhateverTheListenersAndNoneAfterRemoval) {
  auto first = app.addListener("Probe", "tick");
  auto second = app.addListener("Probe", "tick");
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tick"), 2u);
  probe->emitEvent("tick", {{"n", 1}});
  app.run();
  // Two listeners still give one line for the event.
  EXPECT_EQ(app.events("Probe", "tick").size(), 1u);

  app.resolved(app.call("Probe", "removeListener", {{"listenerId", first}}));
  probe->emitEvent("tick", {{"n", 2}});
  app.run();
  EXPECT_EQ(app.events("Probe", "tick").size(), 2u);

  app.resolved(app.call("Probe", "removeAllListeners"));
  EXPECT_EQ(app.bridge().listenerCount("Probe", "tick"), 0u);
  probe->emitEvent("tick", {{"n", 3}});
  probe->emitEvent("tick", {{"n", 4}}, RetainUntilConsumed::kYes);
  app.run();
  // Neither tick reaches the page with no listener; the non-kept one is lost and the kept one
  // waits.
  EXPECT_EQ(app.events("Probe", "tick").size(), 2u);
  app.addListener("Probe", "tick");
  // The new listener then receives the kept event n = 4.
  EXPECT_EQ(app.events("Probe", "tick").back(), (json{{"n", 4}}));
  // addListener without eventName is rejected.
  EXPECT_EQ(app.rejected(app.call("Probe", "addListener")), "Missing eventName");
}

TEST_F(BridgeTest, RegistrationRunsTheLoadStepOnceAndRefusesASecondName) {
  EXPECT_EQ(probe->loads, 1);
  // Registration hands the plug-in the app's bridge and runs pluginDidLoad once.
  EXPECT_EQ(probe->bridge(), app.bridgePtr());
  auto twin = std::make_shared<ProbePlugin>();
  ::testing::internal::CaptureStderr();
  // A second plug-in under the same name is refused: it is logged, not loaded, gets no bridge, and
  // the first stays registered.
  app.bridge().registerPlugin(twin);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("already registered"));
  EXPECT_EQ(twin->loads, 0);
  EXPECT_EQ(twin->bridge(), nullptr);
  EXPECT_EQ(app.bridge().plugin("Probe"), probe);
}

TEST(BridgeLifetimeTest, PluginSeesTheBridgeGoneAndLateAnswersGoNowhere) {
  std::shared_ptr<ProbePlugin> probe;
  {
    testing::FakeWebApp app;
    probe = app.add(std::make_shared<ProbePlugin>());
    app.call("Probe", "later");
  }
  // With the app and its bridge destroyed the plug-in reports no bridge, and emitting even a kept
  // event does nothing.
  EXPECT_EQ(probe->bridge(), nullptr);
  probe->emitEvent("change", {}, RetainUntilConsumed::kYes);  // no bridge: nothing happens
}

TEST_F(BridgeTest, RetainedCallsAreFoundByIdUntilDropped) {
  auto call = std::make_shared<PluginCall>("42", "Probe", "m", json::object(), ReturnType::kPromise,
                                           nullptr);
  // A retained call can be found by its id until dropCall releases it; other ids give null.
  app.bridge().retainCall(call);
  EXPECT_EQ(app.bridge().retainedCall("42"), call);
  EXPECT_EQ(app.bridge().retainedCall("43"), nullptr);
  app.bridge().dropCall(*call);
  EXPECT_EQ(app.bridge().retainedCall("42"), nullptr);
}

TEST_F(BridgeTest, LogJoinsItemsWithSeparatorAndTerminator) {
  // Items joined by " " then "\n": "[" + " " + "Tag" + " " + "] " + " " + "err" + "\n", hence the
  // two spaces before "err".
  app.bridge().bridgeLog({"[", "Tag", "] ", "err"}, " ", "\n");
  ASSERT_EQ(app.logLines.size(), 1u);
  EXPECT_EQ(app.logLines[0], "[ Tag ]  err\n");
}

TEST(ConvertToJSObjectTest, ConvertsDatesEitherWayAndGivesNothingForNonFiniteNumbers) {
  platform::Dictionary d{{"when", platform::Date{1.5}},
                         {"nested", platform::Array{platform::Dictionary{{"x", 1}}}}};
  // Dates become milliseconds since 1970 by default (1.5 s gives 1500.0); with date formatting on
  // they become ISO 8601 text in UTC.
  EXPECT_EQ(*Bridge::convertToJSObject(d),
            (json{{"when", 1500.0}, {"nested", json::array({{{"x", 1}}})}}));
  EXPECT_EQ((*Bridge::convertToJSObject(d, DateFormatting::kOn))["when"],
            "1970-01-01T00:00:01.500Z");
  // A NaN anywhere, even inside an array, makes the whole conversion give nothing.
  EXPECT_FALSE(Bridge::convertToJSObject({{"bad", platform::Array{std::nan("")}}}));
}

class RecordingController : public BridgeViewController {
 public:
  using BridgeViewController::BridgeViewController;
  std::vector<std::string> hooks;

 protected:
  // Records the hook order and turns lockdown mode on, so the test can see its configuration reach
  // the web view.
  platform::WebViewConfiguration makeWebViewConfiguration(
      const InstanceConfiguration& configuration) override {
    hooks.push_back("configuration");
    auto web = BridgeViewController::makeWebViewConfiguration(configuration);
    web.defaultWebpagePreferences.isLockdownModeEnabled = true;
    return web;
  }
  // Records whether the bridge already exists when this hook runs, then registers the probe so
  // page messages can be routed.
  void bridgeDidLoad() override {
    hooks.push_back(bridge() ? "bridge" : "no bridge");
    bridge()->registerPlugin(std::make_shared<ProbePlugin>());
  }
};

TEST(BridgeViewControllerTest, BuildsTheWebViewAsRootThenTheBridgeAndCarriesMessages) {
  platform::SimDevice device;
  auto controller = std::make_shared<RecordingController>(InstanceConfiguration{"App/1"});
  // Nothing is built before the view is asked for.
  EXPECT_EQ(controller->bridge(), nullptr);
  auto root = controller->view();
  // Asking for the view builds the web view configuration first, then the bridge.
  EXPECT_EQ(controller->hooks, (std::vector<std::string>{"configuration", "bridge"}));
  EXPECT_EQ(root, controller->webView());
  EXPECT_EQ(controller->bridge()->viewController(), controller);
  EXPECT_EQ(controller->bridge()->webView(), controller->webView());
  auto& config = controller->webView()->configuration();
  // The instance configuration's name becomes the user agent's application name.
  EXPECT_EQ(config.applicationNameForUserAgent, "App/1");
  EXPECT_TRUE(config.defaultWebpagePreferences.isLockdownModeEnabled);

  auto page = std::dynamic_pointer_cast<platform::SimWebView>(controller->webView());
  // A line from the page is routed to the probe, and once the device is idle exactly one answer
  // line has gone back.
  page->receiveFromPage(R"({"id":"1","plugin":"Probe","method":"echo","options":{"x":1}})");
  device.runUntilIdle();
  ASSERT_EQ(page->sent().size(), 1u);
  EXPECT_EQ(json::parse(page->sent()[0]), (json{{"id", "1"}, {"ok", true}, {"data", {{"x", 1}}}}));
}

TEST(BridgePluginTest, CentrePopoverAnchorsAtTheWebViewCentreWithoutArrow) {
  platform::SimDevice device;
  auto controller = std::make_shared<BridgeViewController>();
  controller->view()->frame = {0, 0, 390, 844};
  auto probe = std::make_shared<ProbePlugin>();
  controller->bridge()->registerPlugin(probe);
  platform::ViewController sheet;
  probe->centrePopover(sheet);
  EXPECT_EQ(sheet.popoverAnchor.sourceView.lock(), controller->webView());
  // The anchor is a zero-size rect at the centre of the 390 × 844 frame, (195, 422).
  EXPECT_EQ(sheet.popoverAnchor.sourceRect, (platform::Rect{195, 422, 0, 0}));
  // 0 permits no arrow direction.
  EXPECT_EQ(sheet.popoverAnchor.permittedArrowDirections, 0u);
}

class CountingHandler : public PushHandler {
 public:
  platform::NotificationPresentationOptions presentationOptions(
      const platform::UserNotification&) override {
    // A distinct non-zero value, so the test can tell the handler's answer from the router's
    // default of 0.
    return 27;
  }
  void responseReceived(const platform::NotificationResponse&) override { ++responses; }
  int responses = 0;
};

TEST(PushRouterTest, AsksTheHandlerWhileItLives) {
  PushRouter router;
  // With no handler the router presents nothing.
  EXPECT_EQ(router.willPresent({}), 0u);
  auto handler = std::make_shared<CountingHandler>();
  router.setHandler(handler);
  EXPECT_EQ(router.willPresent({}), 27u);
  router.didReceive({});
  EXPECT_EQ(handler->responses, 1);
  handler.reset();
  // The router does not keep the handler alive: once it is released the router has none and
  // presentation falls back to 0.
  EXPECT_EQ(router.handler(), nullptr);
  EXPECT_EQ(router.willPresent({}), 0u);
}

}  // namespace
}  // namespace tv::runtime
