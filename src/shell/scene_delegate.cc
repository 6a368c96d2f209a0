/*
 * Runs one window scene. On connection it builds the window, observes time-zone changes, remembers
 * a contact quick action and then hands the connection to the runtime's forwarder. Opened URLs and
 * user activities go straight to that forwarder. Activation clears the badge and opens a
 * remembered contact page once. A time-zone change exits at once if the scene is already in the
 * background, and otherwise marks the policy so the next entry to the background exits.
 */
#include "shell/scene_delegate.h"

#include "platform/application/application.h"
#include "platform/core/application_notifications.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "runtime/scene_event_forwarder.h"
#include "shell/contact_page.h"
#include "shell/main_view_controller.h"

namespace tv::shell {

SceneDelegate::SceneDelegate() = default;

SceneDelegate::~SceneDelegate() {
  // The device may already be gone when the delegate is destroyed; in that case unregistering is
  // skipped.
  if (auto* device = platform::Device::currentOrNull())
    device->get<platform::NotificationCenter>().removeObserver(this);
}

void SceneDelegate::sceneWillConnect(platform::Scene& scene,
                                     const platform::SceneSession& session,
                                     const platform::SceneConnectionOptions& options) {
  // A scene that is not a window scene gets no window, no observer and no forwarding of its
  // connection.
  if (!scene.isWindowScene())
    return;
  auto window = std::make_shared<platform::Window>(&scene);
  window->backgroundColor = platform::Color::black();
  window->rootViewController = std::make_shared<MainViewController>();
  window_ = std::move(window);
  window_->makeKeyAndVisible();

  // The observer holds only a weak pointer, so it never keeps the delegate alive. A notification
  // that arrives after the delegate is gone finds nothing to call.
  std::weak_ptr<SceneDelegate> weak = weak_from_this();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, platform::kSystemTimeZoneDidChangeNotification, [weak](const platform::Notification&) {
        // The scene's state and the policy belong to the main queue.
        auto main = platform::DispatchQueue::main();
        // On the main queue the change is handled at once; from any other queue it is queued
        // there.
        if (main.isCurrent()) {
          if (auto self = weak.lock())
            self->timeZoneDidChange();
          return;
        }
        main.async([weak] {
          if (auto self = weak.lock())
            self->timeZoneDidChange();
        });
      });

  // Only a connection that carries a shortcut item sets the flag, and the page waits for
  // sceneDidBecomeActive.
  if (options.shortcutItem)
    shouldOpenContact_ = options.shortcutItem->type == kContactShortcutType;

  runtime::SceneEventForwarder::shared().sceneWillConnect(scene, session, options);
}

void SceneDelegate::sceneOpenURLContexts(platform::Scene& scene,
                                         const std::vector<platform::OpenURLContext>& contexts) {
  runtime::SceneEventForwarder::shared().openURLContexts(scene, contexts);
}

void SceneDelegate::sceneContinueUserActivity(platform::Scene& scene,
                                              const platform::UserActivity& activity) {
  runtime::SceneEventForwarder::shared().continueUserActivity(scene, activity);
}

void SceneDelegate::sceneDidBecomeActive(platform::Scene&) {
  platform::Application::shared().setApplicationIconBadgeNumber(0);
  if (shouldOpenContact_) {
    // Cleared first: the page opens once however the opening goes.
    shouldOpenContact_ = false;
    openContactPage();
  }
}

void SceneDelegate::sceneDidEnterBackground(platform::Scene&) {
  if (timeZoneRestartPolicy_.shouldRestartOnEnterBackground())
    platform::Application::shared().exit(0);
}

void SceneDelegate::performActionForShortcutItem(platform::Scene&,
                                                 const platform::ShortcutItem& item,
                                                 std::function<void(bool succeeded)> completion) {
  if (item.type == kContactShortcutType)
    openContactPage();
  // Success is reported for every shortcut type, including types that open nothing.
  completion(true);
}

void SceneDelegate::timeZoneDidChange() {
  // No window or no scene counts as not in the background.
  const bool inBackground =
      window_ && window_->windowScene &&
      window_->windowScene->activationState == platform::SceneActivationState::kBackground;
  if (timeZoneRestartPolicy_.registerTimeZoneChange(inBackground) ==
      TimeZoneRestartPolicy::Decision::kExitNow)
    platform::Application::shared().exit(0);
}

}  // namespace tv::shell
