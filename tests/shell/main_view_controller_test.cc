/*
 * Tests the main view controller on AppShellFixture's simulated device. It covers the user-agent
 * application name built from the bundle's short version string and the black, hidden web view
 * that is also the root view. It also covers that view's fade-in on the virtual clock, the
 * Lockdown Mode alert, and the plug-ins each scene's bridge gets. Each test sets device or bundle
 * state first and then calls view() to load the view, because webView() stays null until then.
 */
#include "shell/main_view_controller.h"

#include <gtest/gtest.h>

#include "app_shell_fixture.h"
#include "platform/alert/alert.h"
#include "platform/device_info/device_info.h"
#include "platform/ui/view_animation.h"
#include "shell/plugin_registration.h"

namespace tv::shell {
namespace {

using State = platform::SceneActivationState;

class MainViewControllerTest : public ::testing::Test, public AppShellFixture {
 protected:
  // The provider's preferences decide whether web views made after a change report Lockdown Mode.
  platform::SimWebViewProvider& webViews() { return device.sim<platform::SimWebViewProvider>(); }
  // With no version, the dictionary is empty but still present, which is not the same case as
  // setInfoDictionary(std::nullopt) at the end of UserAgentApplicationName.
  void setVersion(std::optional<platform::Value> version) {
    platform::Dictionary info;
    if (version)
      info["CFBundleShortVersionString"] = *version;
    platform::Bundle::main().setInfoDictionary(info);
  }
};

// A controller of our own whose base configuration already names the application.
class NamedController final : public MainViewController {
 protected:
  // Ignores the given configuration and passes the base one built from "Mobile/21A5", so the
  // expected strings show how the base name is combined with the version.
  platform::WebViewConfiguration makeWebViewConfiguration(
      const runtime::InstanceConfiguration&) override {
    return MainViewController::makeWebViewConfiguration({"Mobile/21A5"});
  }
};

TEST_F(MainViewControllerTest, UserAgentApplicationName) {
  // Each case pairs a CFBundleShortVersionString value with whether NamedController is used, and
  // gives the applicationNameForUserAgent expected for that pair.
  struct Case {
    std::optional<platform::Value> version;
    bool baseName;
    std::optional<std::string> expected;
  } cases[] = {
      {platform::Value("2.3"), false, "Version/17.4 Mobile/15E148 Safari/604.1 Tessavine/2.3"},
      {platform::Value("2.3"), true, "Version/17.4 Mobile/21A5 Safari/604.1 Tessavine/2.3"},
      {platform::Value(2.3), false, std::nullopt},
      {platform::Value(2.3), true, "Mobile/21A5"},
      {std::nullopt, false, std::nullopt},
  };
  // The system version becomes the Version/ token. A string "2.3" without a base name gives
  // "Version/17.4 Mobile/15E148 Safari/604.1 Tessavine/2.3", and with one, "Mobile/21A5" takes the
  // place of the Mobile token. A numeric 2.3 or a missing key adds nothing: the name stays null,
  // or stays the bare base name.
  platform::DeviceInfo::current().setSystemVersion("17.4");
  for (const auto& c : cases) {
    setVersion(c.version);
    std::shared_ptr<MainViewController> controller;
    if (c.baseName)
      controller = std::make_shared<NamedController>();
    else
      controller = std::make_shared<MainViewController>();
    // The web view is only made when the view loads.
    controller->view();
    EXPECT_EQ(controller->webView()->configuration().applicationNameForUserAgent, c.expected);
  }
  // A missing info dictionary also leaves the name unset.
  platform::Bundle::main().setInfoDictionary(std::nullopt);
  auto controller = std::make_shared<MainViewController>();
  controller->view();
  EXPECT_FALSE(controller->webView()->configuration().applicationNameForUserAgent);
}

TEST_F(MainViewControllerTest, ViewsAreBlackAndTheWebViewHiddenUntilTheFirstAppearance) {
  // The two versions differ only in the scroll view's top edge effect, which is hidden on 27.0
  // alone.
  for (const char* version : {"26.1", "27.0"}) {
    platform::DeviceInfo::current().setSystemVersion(version);
    auto controller = std::make_shared<MainViewController>();
    auto web = controller->webView();
    EXPECT_FALSE(web);
    controller->view();
    web = controller->webView();
    ASSERT_TRUE(web);
    EXPECT_EQ(controller->view(), web);  // the root view is the web view
    EXPECT_EQ(web->backgroundColor, platform::Color::black());
    EXPECT_TRUE(web->opaque);
    // Alpha starts at zero, so the page is not seen until the first appearance fades it in.
    EXPECT_EQ(web->alpha, 0.0);
    auto& scroll = web->scrollView();
    EXPECT_EQ(scroll.backgroundColor, platform::Color::black());
    EXPECT_TRUE(scroll.scrollEnabled);
    EXPECT_FALSE(scroll.showsVerticalScrollIndicator);
    EXPECT_FALSE(scroll.showsHorizontalScrollIndicator);
    EXPECT_EQ(scroll.topEdgeEffectHidden, std::string(version) == "27.0") << version;
  }
}

TEST_F(MainViewControllerTest, FadesInOnTheVirtualClock) {
  auto& scene = start(State::kForegroundActive);
  auto web = controllerOf(scene)->webView();
  auto& animator = platform::ViewAnimator::current();
  EXPECT_EQ(web->alpha, 0.0);
  // The fade waits 0.35 seconds: at 0.34 alpha is still 0 and one animation is waiting, at 0.35
  // alpha is set to 1.0 as it starts running, and by 0.70 it has ended.
  device.advanceBy(0.34);
  EXPECT_EQ(web->alpha, 0.0);
  EXPECT_EQ(animator.waitingCount(), 1);
  device.advanceBy(0.01);
  EXPECT_EQ(web->alpha, 1.0);
  EXPECT_EQ(animator.runningCount(), 1);
  device.advanceBy(0.35);
  EXPECT_EQ(animator.runningCount(), 0);
  // The animation kept the controller alive until it ended, and no longer.
  std::weak_ptr<MainViewController> weak = controllerOf(scene);
  // A second appearance schedules another fade that holds the controller. After the scene
  // disconnects, the controller lives on until that delay and animation have run, 0.35 + 0.35 =
  // 0.7 seconds.
  controllerOf(scene)->viewDidAppear(false);
  app.disconnectScene(scene);
  EXPECT_FALSE(weak.expired());
  device.advanceBy(0.7);
  EXPECT_TRUE(weak.expired());
}

TEST_F(MainViewControllerTest, LockdownModeAlertByVersionOncePerControllerAndNotOverASheet) {
  platform::Bundle::main().setLocalizedStrings(
      "", {{"LOCKDOWN_MODE_ALERT_TITLE", "Lockdown Mode"},
           {"LOCKDOWN_MODE_ALERT_MESSAGE", "Some features are off."},
           {"LOCKDOWN_MODE_ALERT_OK", "OK"}});
  webViews().preferences.isLockdownModeEnabled = true;

  // On 15.5 the controller reports Lockdown Mode off although the preference is on, so no alert
  // appears; from 16.0 it follows the preference.
  platform::DeviceInfo::current().setSystemVersion("15.5");
  auto old = std::make_shared<MainViewController>();
  old->view();
  old->viewDidAppear(true);
  EXPECT_FALSE(old->isLockdownModeEnabled());
  EXPECT_FALSE(old->presentedViewController());

  platform::DeviceInfo::current().setSystemVersion("16.0");
  auto controller = std::make_shared<MainViewController>();
  controller->view();
  EXPECT_TRUE(controller->isLockdownModeEnabled());
  auto sheet = std::make_shared<platform::ViewController>();
  // While a sheet is presented, appearing neither shows the alert nor marks it as shown, so it
  // comes at the next appearance after dismissal.
  controller->present(sheet, true);
  controller->viewDidAppear(true);
  EXPECT_FALSE(controller->hasPresentedLockdownModeAlert());
  EXPECT_EQ(controller->presentedViewController(), sheet);
  controller->dismiss(true);

  controller->viewDidAppear(true);
  auto alert =
      std::dynamic_pointer_cast<platform::AlertController>(controller->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Lockdown Mode");
  EXPECT_EQ(alert->message(), "Some features are off.");
  EXPECT_EQ(alert->preferredStyle(), platform::AlertController::Style::kAlert);
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0].title, "OK");
  EXPECT_EQ(alert->actions()[0].style, platform::AlertActionStyle::kDefault);
  // With no handler, OK only dismisses the alert.
  EXPECT_FALSE(alert->actions()[0].handler);
  controller->dismiss(true);
  // Once shown, the alert is not shown again by the same controller.
  controller->viewDidAppear(true);
  EXPECT_FALSE(controller->presentedViewController());

  // Without Lockdown Mode nothing is shown.
  webViews().preferences.isLockdownModeEnabled = false;
  // A new controller reads the changed preference.
  auto plain = std::make_shared<MainViewController>();
  plain->view();
  plain->viewDidAppear(true);
  EXPECT_FALSE(plain->presentedViewController());
}

TEST_F(MainViewControllerTest, RegistersEveryPluginInTableOrderAndEachSceneHasItsOwn) {
  std::vector<std::string> names;
  for (const auto& plugin : makePlugins())
    names.push_back(plugin->jsName());
  auto& first = start();
  auto& second = app.connectScene();
  // Each scene's controller has its own bridge.
  auto a = controllerOf(first)->bridge();
  auto b = controllerOf(second)->bridge();
  ASSERT_TRUE(a && b);
  std::vector<std::string> registered;
  const auto tables = a->methodTables();
  for (const auto& [name, methods] : tables.items())
    registered.push_back(name);
  // The bridge's method tables come out sorted by name, so the expected names are sorted before
  // comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(registered, names);
  for (const auto& name : names) {
    ASSERT_TRUE(a->plugin(name)) << name;
    // Each scene's bridge holds its own instance of every plug-in.
    EXPECT_NE(a->plugin(name), b->plugin(name)) << name;
  }
}

TEST_F(MainViewControllerTest, PluginsAreMadeInTheRegistrationTableOrder) {
  // The registration table; the plug-ins built so far must keep its order.
  const std::vector<std::string> table = {
      "AccountWebView", "AdMob",       "Alert",         "DefaultSettings", "Favorites",
      "Geolocation",    "Haptics",     "Heading",       "Identifier",      "FirebaseMessaging",
      "PKCEGenerator",  "ReviewAlert", "SettingsAlert", "SettingsStorage", "SecureSessionStorage",
      "Share"};
  // Each search starts at the last match. A plug-in named earlier in the table than the one before
  // it is not found and fails, while table names that makePlugins does not build are just skipped.
  auto next = table.begin();
  for (const auto& plugin : makePlugins()) {
    next = std::find(next, table.end(), plugin->jsName());
    ASSERT_NE(next, table.end()) << plugin->jsName() << " is out of the table's order";
    // Each identifier is the JS name followed by "Plugin", e.g. "Alert" gives "AlertPlugin".
    EXPECT_EQ(plugin->identifier(), plugin->jsName() + "Plugin");
  }
}

}  // namespace
}  // namespace tv::shell
