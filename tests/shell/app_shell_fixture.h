// The app shell on a fresh simulated device: the application delegate and the driver
// standing for the application main, with the app's information dictionary and
// string tables.
#pragma once

#include <memory>

#include "platform/application/application.h"
#include "platform/application/application_main.h"
#include "platform/bundle/bundle.h"
#include "platform/core/sim_device.h"
#include "platform/url_opener/url_opener.h"
#include "platform/web_view/web_view.h"
#include "shell/app_delegate.h"
#include "shell/main_view_controller.h"
#include "shell/scene_delegate.h"

namespace tv::shell {

class AppShellFixture {
 public:
  AppShellFixture() {
    platform::Dictionary info;
    info["CFBundleShortVersionString"] = platform::Value(std::string("2.3"));
    platform::Bundle::main().setInfoDictionary(info);
    platform::Bundle::main().setLocalizedStrings("InfoPlist", {{"SHORTCUT_CONTACT", "Contact"}});
  }

  platform::SimApplication& application() { return device.sim<platform::SimApplication>(); }
  const std::vector<std::string>& opened() { return device.sim<platform::SimURLOpener>().opened(); }
  SceneDelegate& delegateOf(const platform::Scene& scene) {
    return static_cast<SceneDelegate&>(*app.find(scene)->delegate);
  }
  std::shared_ptr<MainViewController> controllerOf(const platform::Scene& scene) {
    return std::static_pointer_cast<MainViewController>(
        delegateOf(scene).window()->rootViewController);
  }
  // Launches and connects one scene, then moves it to `state`.
  platform::Scene& start(
      platform::SceneActivationState state = platform::SceneActivationState::kForegroundActive,
      platform::SceneConnectionOptions options = {}) {
    app.launch();
    auto& scene = app.connectScene(std::move(options));
    app.setActivationState(scene, state);
    device.runUntilIdle();
    return scene;
  }

  platform::SimDevice device;
  AppDelegate appDelegate;
  platform::ApplicationMain app{appDelegate};
};

}  // namespace tv::shell
