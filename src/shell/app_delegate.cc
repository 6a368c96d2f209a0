/*
 * Connects the app to the platform's application lifecycle. At launch it turns off shake-to-edit
 * and starts the shared ScreenAwakeController's observers. Connecting scene sessions get a
 * configuration whose factory makes SceneDelegates. The main menu is trimmed and gains an inline
 * contact command under Help, which performAction routes to openContactPage. The
 * remote-notification callbacks keep nothing and repost their argument to the default notification
 * center.
 */
#include "shell/app_delegate.h"

#include "platform/application/application.h"
#include "platform/bundle/bundle.h"
#include "platform/core/notification_center.h"
#include "shell/contact_page.h"
#include "shell/scene_delegate.h"
#include "shell/screen_awake_controller.h"

namespace tv::shell {

bool AppDelegate::didFinishLaunchingWithOptions(const platform::LaunchOptions&) {
  platform::Application::shared().setApplicationSupportsShakeToEdit(false);
  ScreenAwakeController::shared().startObserving();
  return true;
}

platform::SceneConfiguration AppDelegate::configurationForConnectingSceneSession(
    const platform::SceneSession& session,
    const platform::SceneConnectionOptions&) {
  // The role is copied from the session, and each call of the factory builds a new SceneDelegate.
  return {kDefaultConfigurationName, session.role, "SceneDelegate",
          [] { return std::make_shared<SceneDelegate>(); }};
}

void AppDelegate::buildMenu(platform::MenuBuilder& builder) {
  // The base implementation runs before the removals, so menus it adds can still be removed here.
  platform::ApplicationDelegate::buildMenu(builder);
  // Only the main menu is trimmed; builders for other menu systems keep what the base gave them.
  if (builder.system() != platform::MenuSystem::kMain)
    return;
  for (const char* menu :
       {platform::kMenuFile, platform::kMenuEdit, platform::kMenuFormat, platform::kMenuView})
    builder.removeMenu(menu);
  platform::Command contact{
      platform::Bundle::main().localizedString("SHORTCUT_CONTACT", "", "InfoPlist"), "heart.fill",
      kOpenContactAction};
  platform::Menu group{{}, {}, {}, platform::Menu::kDisplayInline, {{std::move(contact)}}};
  builder.insertChildMenuAtEndOfMenu(std::move(group), platform::kMenuHelp);
}

bool AppDelegate::performAction(const std::string& action) {
  // Any other action name returns false and does nothing.
  if (action != kOpenContactAction)
    return false;
  openContact();
  return true;
}

void AppDelegate::openContact() {
  openContactPage();
}

void AppDelegate::didRegisterForRemoteNotifications(const platform::Data& deviceToken) {
  platform::NotificationCenter::defaultCenter().post(platform::kDidRegisterForRemoteNotifications,
                                                     deviceToken);
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const platform::Error& error) {
  platform::NotificationCenter::defaultCenter().post(
      platform::kDidFailToRegisterForRemoteNotifications, error);
}

void AppDelegate::didReceiveRemoteNotification(const platform::Dictionary& userInfo,
                                               platform::FetchCompletionHandler completion) {
  // The completion handler is moved into the post rather than called here, so calling it is left
  // to whoever handles the notification.
  platform::NotificationCenter::defaultCenter().post(platform::kDidReceiveRemoteNotification,
                                                     std::move(completion), userInfo);
}

}  // namespace tv::shell
