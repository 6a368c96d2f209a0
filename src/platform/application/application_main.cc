/*
 * Drives scenes through the activation states one step at a time, calling each scene delegate's
 * callbacks and posting the app-wide foreground and background notifications. It also keeps the
 * device's Application informed, so the idle-inhibition hook follows the foreground. Each
 * connected scene lives in a Connected entry owned by scenes_. Because a delegate callback may
 * disconnect any scene, methods hold their own shared pointers and look the entry up again after a
 * callback.
 */
#include "platform/application/application_main.h"

#include <algorithm>

#include "platform/core/application_notifications.h"
#include "platform/core/notification_center.h"

namespace tv::platform {
namespace {

bool inForeground(SceneActivationState state) {
  return state == SceneActivationState::kForegroundActive ||
         state == SceneActivationState::kForegroundInactive;
}

// The next state on the way from `from` to `target`.
SceneActivationState nextState(SceneActivationState from, SceneActivationState target) {
  using S = SceneActivationState;
  // Moves at most one state per call. For example, kBackground to kForegroundActive goes through
  // kForegroundInactive, and kForegroundActive to kBackground also passes kForegroundInactive. An
  // unattached target leaves the state as it is.
  switch (target) {
    case S::kForegroundActive:
      return inForeground(from) ? S::kForegroundActive : S::kForegroundInactive;
    case S::kForegroundInactive:
      return S::kForegroundInactive;
    case S::kBackground:
      return from == S::kForegroundActive ? S::kForegroundInactive : S::kBackground;
    case S::kUnattached:
      break;
  }
  return from;
}

}  // namespace

ApplicationMain::ApplicationMain(ApplicationDelegate& delegate)
    : delegate_(delegate), application_(Application::shared()) {
  // Attaches itself so that connectedScenes and inhibitsIdleness see these scenes.
  application_.main_ = this;
}

ApplicationMain::~ApplicationMain() {
  // Detaches only if no other driver has taken its place, then lets the hook hear the recomputed
  // answer, which is false once no driver is attached.
  if (application_.main_ == this) {
    application_.main_ = nullptr;
    application_.updateIdleInhibition();
  }
  // Delegates (and the windows they own) go before their scenes.
  for (auto& c : scenes_)
    c->delegate.reset();
}

bool ApplicationMain::launch(const LaunchOptions& options) {
  if (launched_)
    return false;
  launched_ = true;
  return delegate_.didFinishLaunchingWithOptions(options);
}

Scene& ApplicationMain::connectScene(SceneConnectionOptions options,
                                     std::string role,
                                     SceneKind kind) {
  auto c = std::make_unique<Connected>();
  if (kind == SceneKind::kWindow)
    c->scene = std::make_shared<Scene>();
  else
    c->scene = std::make_shared<PlainScene>();
  // Identifiers count up from 1 (session-1, session-2, and so on), so this driver never repeats
  // one.
  c->session.persistentIdentifier = "session-" + std::to_string(nextSession_++);
  c->session.role = std::move(role);
  c->configuration = delegate_.configurationForConnectingSceneSession(c->session, options);
  if (c->configuration.delegateClass)
    c->delegate = c->configuration.delegateClass();
  // The reference stays valid after the move, since the entry lives on the heap behind its
  // unique_ptr.
  Connected& connected = *c;
  scenes_.push_back(std::move(c));
  if (connected.delegate) {
    connected.delegate->sceneWillConnect(*connected.scene, connected.session, options);
    // A window made visible loads its root view controller's view at once.
    if (auto window = connected.delegate->window();
        window && window->isVisible && window->rootViewController)
      window->rootViewController->view();
  }
  return *connected.scene;
}

void ApplicationMain::disconnectScene(Scene& scene) {
  auto it = std::find_if(scenes_.begin(), scenes_.end(),
                         [&](const auto& c) { return c->scene.get() == &scene; });
  if (it == scenes_.end())
    return;
  // Taken out of the list before any callback, so a nested lookup no longer finds the scene, while
  // this entry keeps the scene and its delegate alive.
  auto owned = std::move(*it);
  scenes_.erase(it);
  if (owned->delegate) {
    // The root view controller is told it disappears only if step made it appear earlier.
    if (auto window = owned->delegate->window();
        owned->appeared && window && window->rootViewController)
      window->rootViewController->viewWillDisappear(false);
    owned->delegate->sceneDidDisconnect(*owned->scene);
  }
  owned->scene->activationState = SceneActivationState::kUnattached;
  owned->delegate.reset();
  application_.updateIdleInhibition();
}

void ApplicationMain::setActivationState(Scene& scene, SceneActivationState target) {
  auto* c = entry(scene);
  if (!c || target == SceneActivationState::kUnattached)
    return;
  // Each pass takes one step; a target that is already reached does nothing.
  while (c->scene->activationState != target) {
    step(*c, nextState(c->scene->activationState, target));
    // A callback may have disconnected the scene.
    c = entry(scene);
    if (!c)
      return;
  }
}

void ApplicationMain::step(Connected& c, SceneActivationState to) {
  using S = SceneActivationState;
  auto sceneHold = c.scene;  // a callback may disconnect the scene
  Scene& scene = *sceneHold;
  const S from = scene.activationState;
  // Computed without this scene, so the app-wide notifications are posted only when no other
  // connected scene is in the foreground.
  const bool appWasInForeground = anyInForeground(&c);
  auto delegate = c.delegate;  // keeps it alive through its own callbacks
  scene.activationState = to;
  // This branch handles entering the foreground from kBackground or kUnattached.
  if (to == S::kForegroundInactive && !inForeground(from)) {
    if (delegate)
      delegate->sceneWillEnterForeground(scene);
    // A scene coming up from kUnattached gets the scene callback but no app-wide notification.
    if (from == S::kBackground && !appWasInForeground)
      NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
    // Looked up again because the callback or an observer may have disconnected the scene. The
    // appeared flag makes the view appear only once per connection.
    auto* live = entry(scene);
    if (auto window = delegate ? delegate->window() : nullptr;
        live && !live->appeared && window && window->isVisible && window->rootViewController) {
      live->appeared = true;
      window->rootViewController->view();
      window->rootViewController->viewDidAppear(false);
    }
  } else if (to == S::kForegroundActive) {
    if (delegate)
      delegate->sceneDidBecomeActive(scene);
  } else if (to == S::kForegroundInactive) {
    if (delegate)
      delegate->sceneWillResignActive(scene);
  } else if (to == S::kBackground && from != S::kUnattached) {
    if (delegate)
      delegate->sceneDidEnterBackground(scene);
    if (!appWasInForeground)
      NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification);
  }
  application_.updateIdleInhibition();
}

bool ApplicationMain::anyInForeground(const Connected* except) const {
  return std::any_of(scenes_.begin(), scenes_.end(), [&](const auto& c) {
    return c.get() != except && inForeground(c->scene->activationState);
  });
}

void ApplicationMain::openURLContexts(Scene& scene, std::vector<OpenURLContext> contexts) {
  if (auto* c = entry(scene); c && c->delegate)
    c->delegate->sceneOpenURLContexts(scene, contexts);
}

void ApplicationMain::continueUserActivity(Scene& scene, UserActivity activity) {
  if (auto* c = entry(scene); c && c->delegate)
    c->delegate->sceneContinueUserActivity(scene, activity);
}

void ApplicationMain::performQuickAction(Scene& scene,
                                         ShortcutItem item,
                                         std::function<void(bool)> completion) {
  // Replaced by a no-op so that both paths below can call it.
  if (!completion)
    completion = [](bool) {};
  auto* c = entry(scene);
  if (!c || !c->delegate) {
    completion(false);
    return;
  }
  // The copy keeps the delegate alive even if its own handler disconnects the scene.
  auto delegate = c->delegate;
  delegate->performActionForShortcutItem(scene, item, std::move(completion));
}

MenuBuilder ApplicationMain::buildMenu(MenuSystem system) const {
  auto builder = MenuBuilder::Standard(system);
  delegate_.buildMenu(builder);
  return builder;
}

bool ApplicationMain::sendAction(const std::string& action) {
  return delegate_.performAction(action);
}

void ApplicationMain::systemTimeZoneDidChange() {
  NotificationCenter::defaultCenter().post(kSystemTimeZoneDidChangeNotification);
}

Scene* ApplicationMain::scene(std::size_t index) const {
  return index < scenes_.size() ? scenes_[index]->scene.get() : nullptr;
}

const ApplicationMain::Connected* ApplicationMain::find(const Scene& scene) const {
  for (const auto& c : scenes_)
    if (c->scene.get() == &scene)
      return c.get();
  return nullptr;
}

ApplicationMain::Connected* ApplicationMain::entry(const Scene& scene) {
  // The cast only lifts the const added by find; the entries themselves are not const.
  return const_cast<Connected*>(find(scene));
}

}  // namespace tv::platform
