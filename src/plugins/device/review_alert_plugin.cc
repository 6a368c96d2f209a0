#include "plugins/device/review_alert_plugin.h"

#include "platform/application/application.h"
#include "platform/core/dispatch.h"
#include "platform/review/store_review.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::ReturnType;

namespace {

// The first foreground-active scene ends the search whatever its kind: a review is
// asked for only when that scene is a window scene.
void requestReviewInActiveScene() {
  for (const auto& scene : platform::Application::shared().connectedScenes()) {
    if (scene->activationState != platform::SceneActivationState::kForegroundActive)
      continue;
    if (scene->isWindowScene())
      platform::StoreReview::current().requestReview(scene);
    return;
  }
}

}  // namespace

ReviewAlertPlugin::ReviewAlertPlugin() : BridgePlugin("ReviewAlertPlugin", "ReviewAlert") {}

std::vector<runtime::PluginMethod> ReviewAlertPlugin::pluginMethods() const {
  return {method("request", ReturnType::kNone, &ReviewAlertPlugin::request)};
}

void ReviewAlertPlugin::request(CallPtr) {
  platform::DispatchQueue::main().async(&requestReviewInActiveScene);
}

}  // namespace tv::plugins
