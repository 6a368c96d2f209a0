// The driver that stands for the platform's application main: it launches the app
// through its application delegate, connects scene sessions (asking the delegate for
// each session's configuration and making the configuration's scene delegate), moves
// scenes between activation states, and hands them opened URLs, user activities,
// quick actions and menu commands. The simulated device's tests and the headless shell
// drive it directly; the window shell drives it from its windows' events.
//
// Transitions follow the platform's order: a scene enters the foreground (inactive)
// before it becomes active and resigns active before it enters the background. When
// the app as a whole leaves the background (or enters it), the application's
// will-enter-foreground (did-enter-background) notification is posted. A window
// scene's root view controller appears the first time its scene reaches the
// foreground with its window visible, and disappears when its scene disconnects.
//
// Main queue only. The driver owns the scenes and their delegates; the delegate of a
// scene goes before the scene. While it lives, its scenes are the connected scenes of
// the device's application (Application::connectedScenes); the device outlives it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application/application.h"
#include "platform/application/menu.h"
#include "platform/ui/scene.h"
#include "platform/ui/ui.h"

namespace tv::platform {

inline constexpr char kWindowSceneSessionRoleApplication[] = "UIWindowSceneSessionRoleApplication";
inline constexpr char kWindowSceneSessionRoleExternalDisplay[] =
    "UIWindowSceneSessionRoleExternalDisplayNonInteractive";

// What the app was launched with: the quick action or the URL that started it.
struct LaunchOptions {
  std::optional<ShortcutItem> shortcutItem;
  std::optional<std::string> url;
};

// The protocol of a scene's delegate. Every method has an empty default.
class WindowSceneDelegate {
 public:
  virtual ~WindowSceneDelegate() = default;
  // The delegate's window; absent when it has none.
  virtual std::shared_ptr<Window> window() const { return nullptr; }

  virtual void sceneWillConnect(Scene&, const SceneSession&, const SceneConnectionOptions&) {}
  virtual void sceneDidDisconnect(Scene&) {}
  virtual void sceneOpenURLContexts(Scene&, const std::vector<OpenURLContext>&) {}
  virtual void sceneContinueUserActivity(Scene&, const UserActivity&) {}
  virtual void sceneWillEnterForeground(Scene&) {}
  virtual void sceneDidBecomeActive(Scene&) {}
  virtual void sceneWillResignActive(Scene&) {}
  virtual void sceneDidEnterBackground(Scene&) {}
  virtual void performActionForShortcutItem(Scene&,
                                            const ShortcutItem&,
                                            std::function<void(bool succeeded)> completion) {
    completion(false);
  }
};

// A scene session's configuration: its name, its role and its delegate class (the
// class's name and a factory making an instance).
struct SceneConfiguration {
  std::string name;
  std::string sessionRole;
  std::string delegateClassName;
  std::function<std::shared_ptr<WindowSceneDelegate>()> delegateClass;
};

// The protocol of the application's delegate. Every method has a default.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(const LaunchOptions&) { return true; }
  virtual SceneConfiguration configurationForConnectingSceneSession(const SceneSession& session,
                                                                    const SceneConnectionOptions&) {
    return {"Default Configuration", session.role, {}, {}};
  }
  // The responder's menu hook: adjusts what `builder` holds.
  virtual void buildMenu(MenuBuilder&) {}
  // A chosen menu command's action; true when the delegate performed it.
  virtual bool performAction(const std::string& /*action*/) { return false; }
};

// A scene that is not a window scene (a scene of another kind).
class PlainScene final : public Scene {
 public:
  bool isWindowScene() const override { return false; }
};

class ApplicationMain {
 public:
  enum class SceneKind { kWindow, kOther };

  // `delegate` outlives the driver.
  explicit ApplicationMain(ApplicationDelegate& delegate);
  ~ApplicationMain();

  // Runs the delegate's launch callback once; a second launch is ignored (false).
  bool launch(const LaunchOptions& options = {});
  bool launched() const { return launched_; }

  // Connects a new session: its configuration, its delegate, then the delegate's
  // connection callback. The scene stays unattached until it is moved.
  Scene& connectScene(SceneConnectionOptions options = {},
                      std::string role = kWindowSceneSessionRoleApplication,
                      SceneKind kind = SceneKind::kWindow);
  void disconnectScene(Scene& scene);

  // Moves the scene to `target`, through the states in between.
  void setActivationState(Scene& scene, SceneActivationState target);

  void openURLContexts(Scene& scene, std::vector<OpenURLContext> contexts);
  void continueUserActivity(Scene& scene, UserActivity activity);
  // A quick action while the app runs; `completion` gets the delegate's answer.
  void performQuickAction(Scene& scene,
                          ShortcutItem item,
                          std::function<void(bool)> completion = {});

  // The main menu (or a context menu) as the application delegate leaves it.
  MenuBuilder buildMenu(MenuSystem system) const;
  // Sends a menu command's action along the responder chain (the app delegate).
  bool sendAction(const std::string& action);

  // The system's time zone changed: the notification on the default centre.
  void systemTimeZoneDidChange();

  struct Connected {
    std::shared_ptr<Scene> scene;
    SceneSession session;
    SceneConfiguration configuration;
    std::shared_ptr<WindowSceneDelegate> delegate;
    bool appeared = false;
  };
  const std::vector<std::unique_ptr<Connected>>& scenes() const { return scenes_; }
  // The connected scene at `index`, oldest first; nullptr when there is none.
  Scene* scene(std::size_t index) const;
  const Connected* find(const Scene& scene) const;
  // Whether a connected scene other than `except` is in the foreground.
  bool anyInForeground(const Connected* except) const;

 private:
  Connected* entry(const Scene& scene);
  void step(Connected& c, SceneActivationState to);

  ApplicationDelegate& delegate_;
  Application& application_;
  bool launched_ = false;
  std::uint64_t nextSession_ = 1;
  std::vector<std::unique_ptr<Connected>> scenes_;
};

}  // namespace tv::platform
