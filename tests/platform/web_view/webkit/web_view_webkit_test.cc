#include "platform/web_view/webkit/web_view_webkit.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/linux_device/linux_device.h"
#include "runtime/bridge_view_controller.h"
#include "shell/plugin_registration.h"
#include "support/main_loop.h"
#include "test_app_device.h"

namespace tv::platform {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// What the test pages report, and a few things for them to call.
class ProbePlugin : public runtime::BridgePlugin {
 public:
  ProbePlugin() : BridgePlugin("ProbePlugin", "Probe") {}
  std::vector<runtime::PluginMethod> pluginMethods() const override {
    return {method("report", runtime::ReturnType::kPromise, &ProbePlugin::report),
            method("poke", runtime::ReturnType::kNone, &ProbePlugin::poke),
            method("emit", runtime::ReturnType::kPromise, &ProbePlugin::emit)};
  }
  void report(runtime::CallPtr call) {
    std::lock_guard lock(mutex);
    reports[call->getString("name", "")] = call->options().value("value", json());
    call->resolve();
  }
  void poke(runtime::CallPtr call) {
    std::lock_guard lock(mutex);
    ++pokes;
    call->resolve({{"never", "sent"}});
  }
  void emit(runtime::CallPtr call) {
    emitEvent("kept", call->options(), runtime::RetainUntilConsumed::kNo);
    call->resolve();
  }

  std::optional<json> reportFor(const std::string& name) {
    std::lock_guard lock(mutex);
    auto it = reports.find(name);
    return it == reports.end() ? std::nullopt : std::optional<json>(it->second);
  }

  std::mutex mutex;
  std::map<std::string, json> reports;
  int pokes = 0;
};

class TestViewController final : public runtime::BridgeViewController {
 public:
  explicit TestViewController(runtime::InstanceConfiguration c)
      : BridgeViewController(std::move(c)) {}
  std::shared_ptr<ProbePlugin> probe = std::make_shared<ProbePlugin>();

 protected:
  void bridgeDidLoad() override {
    shell::registerPlugins(*bridge());
    bridge()->registerPlugin(probe);
  }
};

class WebKitViewTest : public ::testing::Test {
 protected:
  WebKitViewTest() {
    controller_ = std::make_shared<TestViewController>(
        runtime::InstanceConfiguration{"Version/1.0 Mobile/15E148 Safari/604.1 Tessavine/2.3"});
    view_ = std::static_pointer_cast<WebKitView>(controller_->view());
    view_->showInWindow("test", 640, 480);
  }

  // Loads a case of the test page and turns the main loop until it reports.
  json run(const std::string& scenario) {
    webkit_web_view_load_uri(view_->engine(), ("app://localhost/?case=" + scenario).c_str());
    std::optional<json> report;
    spinUntil([&] { return (report = probe().reportFor(scenario)).has_value(); });
    EXPECT_TRUE(report) << "the page did not report \"" << scenario << "\"; log:\n" << logText();
    return report.value_or(json());
  }

  static bool spinUntil(const std::function<bool()>& done) {
    return tv::testing::spinMainLoopUntil(done);
  }

  ProbePlugin& probe() { return *controller_->probe; }
  std::string logText() const {
    std::string all;
    for (const auto& l : log_)
      all += l;
    return all;
  }

  std::vector<std::string> log_;
  tv::testing::TestAppDevice device_{"tv_webkit",
                                     [this](std::string_view text) { log_.emplace_back(text); }};
  std::shared_ptr<TestViewController> controller_;
  std::shared_ptr<WebKitView> view_;
};

TEST_F(WebKitViewTest, PageCallsPluginsThroughTheGlobalObject) {
  json r = run("calls");
  EXPECT_EQ(r["early"], (json{{"resolved", nullptr}}));
  EXPECT_EQ(r["all"], (json{{"resolved", {{"early", "1"}}}}));
  EXPECT_EQ(r["missingKey"], (json{{"rejected", "Missing key"}}));
  EXPECT_EQ(r["unknownPlugin"], (json{{"rejected", "Unknown plugin \"Nope\""}}));
  EXPECT_EQ(r["unknownMethod"],
            (json{{"rejected", "Unknown method \"nope\" of plugin \"SettingsStorage\""}}));
  EXPECT_EQ(r["badOptions"], (json{{"rejected", "Options must be an object"}}));
  EXPECT_EQ(r["none"], true);
  EXPECT_EQ(probe().pokes, 1);
  std::string agent = r["userAgent"];
  EXPECT_THAT(agent, ::testing::EndsWith(" Version/1.0 Mobile/15E148 Safari/604.1 Tessavine/2.3"));
  EXPECT_EQ(r["inside"], 200);
  EXPECT_EQ(r["outside"], 404);
  EXPECT_FALSE(view_->configuration().defaultWebpagePreferences.isLockdownModeEnabled);
}

TEST_F(WebKitViewTest, WidgetFollowsTheViewsColourOpacityAndAlpha) {
  view_->alpha = 0.25;
  view_->backgroundColor = Color{0, 0, 0, 0.5};
  ASSERT_TRUE(
      spinUntil([&] { return std::abs(gtk_widget_get_opacity(view_->widget()) - 0.25) < 0.01; }));
  GdkRGBA rgba;
  webkit_web_view_get_background_color(view_->engine(), &rgba);
  EXPECT_EQ(rgba.red + rgba.green + rgba.blue, 0);
  EXPECT_EQ(rgba.alpha, 1);  // opaque: the colour's own alpha does not show

  view_->opaque = false;
  ASSERT_TRUE(spinUntil([&] {
    webkit_web_view_get_background_color(view_->engine(), &rgba);
    return std::abs(rgba.alpha - 0.5) < 0.01;  // kept in 8 bits
  }));
}

TEST_F(WebKitViewTest, KeptEventWaitsForTheFirstListenerAndEventsFanOutUntilRemoved) {
  // Emitted before the page exists.
  controller_->bridge()->emitEvent("Probe", "kept", {{"n", 1}}, runtime::RetainUntilConsumed::kYes);
  json r = run("events");
  EXPECT_EQ(r["seen"],
            json::parse(R"([["first",1],["first",2],["first",3],["second",3],["second",4]])"));
  EXPECT_EQ(controller_->bridge()->listenerCount("Probe", "kept"), 0u);
}

TEST_F(WebKitViewTest, OtherOriginsAreRefusedAndNavigationToThemDoesNotHappen) {
  json r = run("intruder");
  EXPECT_THAT(std::string(r["frameCall"]), HasSubstr("refused"));
  EXPECT_EQ(r["parentBridge"], "blocked");
  EXPECT_FALSE(probe().reportFor("intruder-frame"));
  EXPECT_THAT(logText(), HasSubstr("refused a bridge message from a frame of another origin"));
  ASSERT_TRUE(spinUntil([&] {
    return logText().find("refused to navigate to https://example.com/") != std::string::npos &&
           !webkit_web_view_is_loading(view_->engine());
  })) << logText();
  EXPECT_THAT(logText(), Not(HasSubstr("closed to")));
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view_->engine())),
            "app://localhost/?case=intruder");
}

TEST(WebKitOriginTest, OriginKeepsSchemeHostAndOnlyAnExplicitNonDefaultPort) {
  EXPECT_EQ(OriginOf("app://localhost/a/b?c#d"), "app://localhost");
  EXPECT_EQ(OriginOf("http://127.0.0.1:5173/"), "http://127.0.0.1:5173");
  EXPECT_EQ(OriginOf("http://LOCALHOST:80/x"), "http://localhost");
  EXPECT_EQ(OriginOf("https://example.com:443"), "https://example.com");
  EXPECT_FALSE(OriginOf("about:blank"));
  EXPECT_FALSE(OriginOf("not a url"));
}

}  // namespace
}  // namespace tv::platform
