// The delegate of every window scene ("Default Configuration"): makes the scene's black
// window with a MainViewController as root, hands connection options, opened URLs and
// user activities to the runtime's SceneEventForwarder, clears the icon badge at each
// activation, opens the contact page for the "contact" quick action (at the first
// activation after a cold start from it, at once while running), and ends the process
// with status 0 after a change of the system time zone once the scene is in the
// background.
//
// Main queue only; the time-zone observer hops there when posted from elsewhere. Owns
// its window; made by the scene configuration and owned by the application driver.
#pragma once

#include <memory>

#include "platform/application/application_main.h"
#include "shell/time_zone_restart_policy.h"

namespace tv::shell {

inline constexpr char kContactShortcutType[] = "contact";

class SceneDelegate : public platform::WindowSceneDelegate,
                      public std::enable_shared_from_this<SceneDelegate> {
 public:
  SceneDelegate();
  ~SceneDelegate() override;

  std::shared_ptr<platform::Window> window() const override { return window_; }

  void sceneWillConnect(platform::Scene& scene,
                        const platform::SceneSession& session,
                        const platform::SceneConnectionOptions& options) override;
  void sceneOpenURLContexts(platform::Scene& scene,
                            const std::vector<platform::OpenURLContext>& contexts) override;
  void sceneContinueUserActivity(platform::Scene& scene,
                                 const platform::UserActivity& activity) override;
  void sceneDidBecomeActive(platform::Scene& scene) override;
  void sceneDidEnterBackground(platform::Scene& scene) override;
  void performActionForShortcutItem(platform::Scene& scene,
                                    const platform::ShortcutItem& item,
                                    std::function<void(bool succeeded)> completion) override;

  virtual void timeZoneDidChange();

  const TimeZoneRestartPolicy& timeZoneRestartPolicy() const { return timeZoneRestartPolicy_; }
  bool shouldOpenContact() const { return shouldOpenContact_; }

 private:
  std::shared_ptr<platform::Window> window_;
  TimeZoneRestartPolicy timeZoneRestartPolicy_;
  bool shouldOpenContact_ = false;
};

}  // namespace tv::shell
