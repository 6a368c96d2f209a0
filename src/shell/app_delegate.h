// The application delegate: at launch switches shake-to-edit off and starts the shared
// ScreenAwakeController; gives every connecting scene session the "Default
// Configuration" with SceneDelegate; passes the remote-notification callbacks on,
// unchanged, as notifications of the default centre; trims the main menu (no File,
// Edit, Format, View) and ends its Help menu with the inline "contact" command.
// Holds no state. Main queue only.
#pragma once

#include "platform/application/application_main.h"
#include "platform/remote_notifications/remote_notifications.h"

namespace tv::shell {

inline constexpr char kDefaultConfigurationName[] = "Default Configuration";
inline constexpr char kOpenContactAction[] = "openContact";

class AppDelegate final : public platform::ApplicationDelegate,
                          public platform::RemoteNotificationsDelegate {
 public:
  bool didFinishLaunchingWithOptions(const platform::LaunchOptions& options) override;
  platform::SceneConfiguration configurationForConnectingSceneSession(
      const platform::SceneSession& session,
      const platform::SceneConnectionOptions& options) override;
  void buildMenu(platform::MenuBuilder& builder) override;
  bool performAction(const std::string& action) override;

  void didRegisterForRemoteNotifications(const platform::Data& deviceToken) override;
  void didFailToRegisterForRemoteNotifications(const platform::Error& error) override;
  void didReceiveRemoteNotification(const platform::Dictionary& userInfo,
                                    platform::FetchCompletionHandler completion) override;

  // The contact command's action.
  void openContact();
};

}  // namespace tv::shell
