/*
 * Drives AppDelegate through the fixture's simulated device and ApplicationMain. The tests cover
 * launch, scene configuration, the main and context menus with the contact command, and remote
 * notification callbacks. Each test checks effects the simulation records, such as the
 * shake-to-edit flag, the addresses opened and the notifications posted.
 */
#include "shell/app_delegate.h"

#include <gtest/gtest.h>

#include <any>

#include "app_shell_fixture.h"
#include "platform/core/notification_center.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "shell/screen_awake_controller.h"

namespace tv::shell {
namespace {

using platform::Command;
using platform::Menu;
using platform::MenuBuilder;
using platform::MenuSystem;

// Each test gets a fresh simulated device with version 2.3 and a Contact string table.
class AppDelegateTest : public ::testing::Test, public AppShellFixture {};

TEST_F(AppDelegateTest, LaunchSwitchesShakeToEditOffAndStartsTheScreenAwakeControllerOnce) {
  EXPECT_TRUE(application().applicationSupportsShakeToEdit());
  // The shortcut item and address given at launch must change nothing.
  EXPECT_TRUE(app.launch({platform::ShortcutItem{"contact", "Contact"}, "tessavine://x"}));
  EXPECT_FALSE(application().applicationSupportsShakeToEdit());
  // The count must be exactly two after one launch; the test name ties this to starting the
  // controller once.
  EXPECT_EQ(ScreenAwakeController::shared().observerCount(), 2u);
  // The launch options are not looked at: no contact page from the launch itself.
  EXPECT_TRUE(opened().empty());
}

TEST_F(AppDelegateTest, EverySessionGetsTheDefaultConfigurationWithItsOwnRole) {
  // Every role, even one the platform does not name, gets the same configuration. Only sessionRole
  // follows the session, and the shortcut in the options plays no part.
  for (const char* role : {platform::kWindowSceneSessionRoleApplication,
                           platform::kWindowSceneSessionRoleExternalDisplay, "other role"}) {
    platform::SceneSession session{"s", role};
    auto configuration = appDelegate.configurationForConnectingSceneSession(
        session, {{}, {}, platform::ShortcutItem{"contact", ""}});
    EXPECT_EQ(configuration.name, "Default Configuration");
    EXPECT_EQ(configuration.sessionRole, role);
    EXPECT_EQ(configuration.delegateClassName, "SceneDelegate");
    ASSERT_TRUE(configuration.delegateClass);
    // delegateClass is a factory, and what it makes must be a SceneDelegate.
    EXPECT_TRUE(std::dynamic_pointer_cast<SceneDelegate>(configuration.delegateClass()));
  }
}

TEST_F(AppDelegateTest, MainMenuLosesFileEditFormatViewAndEndsHelpWithTheInlineContactGroup) {
  auto main = app.buildMenu(MenuSystem::kMain);
  for (const char* gone :
       {platform::kMenuFile, platform::kMenuEdit, platform::kMenuFormat, platform::kMenuView})
    EXPECT_EQ(main.menu(gone), nullptr) << gone;
  ASSERT_NE(main.menu(platform::kMenuWindow), nullptr);
  const Menu* help = main.menu(platform::kMenuHelp);
  ASSERT_NE(help, nullptr);
  ASSERT_FALSE(help->children.empty());
  // The last Help child must be an untitled inline menu holding only the Contact command with its
  // symbol and its openContact action.
  const Menu expected{
      "", "", "", Menu::kDisplayInline, {{Command{"Contact", "heart.fill", "openContact"}}}};
  EXPECT_EQ(std::get<Menu>(help->children.back().item), expected);

  // The command's action reaches the delegate and opens the contact page.
  EXPECT_TRUE(app.sendAction("openContact"));
  // paste is not handled, and it adds nothing to what was opened.
  EXPECT_FALSE(app.sendAction("paste"));
  ASSERT_EQ(opened().size(), 1u);
  // The version 2.3 comes from the fixture, and user and device are empty because the fresh device
  // stores neither.
  EXPECT_EQ(opened()[0], "https://tessavine.example/contact/#via=app/v2.3&user=&device=");
}

TEST_F(AppDelegateTest, ContextMenusKeepTheStandardMenus) {
  // The context menu must equal the platform's standard one for that system.
  EXPECT_EQ(app.buildMenu(MenuSystem::kContext).root(),
            MenuBuilder::Standard(MenuSystem::kContext).root());
}

TEST_F(AppDelegateTest, ContactTitleFallsBackToTheKeyWithoutAStringTable) {
  // An empty InfoPlist table makes the command title fall back to its key.
  platform::Bundle::main().setLocalizedStrings("InfoPlist", {});
  auto main = app.buildMenu(MenuSystem::kMain);
  auto help = main.menu(platform::kMenuHelp);
  const auto& group = std::get<Menu>(help->children.back().item);
  EXPECT_EQ(std::get<Command>(group.children.at(0).item).title, "SHORTCUT_CONTACT");
}

TEST_F(AppDelegateTest, RemoteNotificationCallbacksArePostedUnchanged) {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::Notification> seen;
  for (const char* name : {platform::kDidRegisterForRemoteNotifications,
                           platform::kDidFailToRegisterForRemoteNotifications,
                           platform::kDidReceiveRemoteNotification})
    center.addObserver(this, name, [&](const platform::Notification& n) { seen.push_back(n); });

  const platform::Data token{0x00, 0xff, 0x10};
  appDelegate.didRegisterForRemoteNotifications(token);
  appDelegate.didFailToRegisterForRemoteNotifications({"Domain", 3, "no network"});
  platform::Dictionary payload;
  payload["aps"] =
      platform::Value(platform::Dictionary{{"badge", platform::Value(std::int64_t{4})}});
  std::optional<platform::BackgroundFetchResult> fetched;
  appDelegate.didReceiveRemoteNotification(payload,
                                           [&](platform::BackgroundFetchResult r) { fetched = r; });
  // Removing the observers before the checks keeps later posts out of seen.
  center.removeObserver(this);

  // Posting is synchronous: every observer has run when the callback returns.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "didRegisterForRemoteNotifications");
  // The token is posted as the notification object, with no userInfo.
  EXPECT_EQ(std::any_cast<platform::Data>(seen[0].object), token);
  EXPECT_FALSE(seen[0].userInfo);
  EXPECT_EQ(seen[1].name, "didFailToRegisterForRemoteNotifications");
  EXPECT_EQ(std::any_cast<platform::Error>(seen[1].object).code, 3);
  EXPECT_EQ(seen[2].name, "didReceiveRemoteNotification");
  EXPECT_EQ(seen[2].userInfo, payload);
  // The posted object is the completion handler that was passed in, so calling it sets fetched.
  std::any_cast<platform::FetchCompletionHandler>(seen[2].object)(
      platform::BackgroundFetchResult::kNewData);
  EXPECT_EQ(fetched, platform::BackgroundFetchResult::kNewData);
}

}  // namespace
}  // namespace tv::shell
