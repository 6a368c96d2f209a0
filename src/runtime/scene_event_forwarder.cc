/*
 * Receives scene connections, opened URL contexts and continued activities, and sends every
 * address through opened. opened appends the address to openedURLs_ and posts it on the default
 * notification centre. sceneWillConnect also counts the connection. The instance is a device
 * service, made by Create and reached through shared().
 */
#include "runtime/scene_event_forwarder.h"

#include "platform/core/notification_center.h"

namespace tv::runtime {

SceneEventForwarder& SceneEventForwarder::shared() {
  return platform::Device::current().get<SceneEventForwarder>();
}

std::unique_ptr<SceneEventForwarder> SceneEventForwarder::Create(platform::Device&) {
  return std::make_unique<SceneEventForwarder>();
}

void SceneEventForwarder::sceneWillConnect(const platform::Scene&,
                                           const platform::SceneSession&,
                                           const platform::SceneConnectionOptions& options) {
  ++connected_;
  // URL contexts are handled before user activities, so a connection carrying both lists its
  // contexts first in openedURLs_.
  for (const auto& c : options.urlContexts)
    opened(c.url);
  // An activity without a webpageURL adds nothing to the list and posts nothing.
  for (const auto& a : options.userActivities)
    if (a.webpageURL)
      opened(*a.webpageURL);
}

void SceneEventForwarder::openURLContexts(const platform::Scene&,
                                          const std::vector<platform::OpenURLContext>& contexts) {
  for (const auto& c : contexts)
    opened(c.url);
}

void SceneEventForwarder::continueUserActivity(const platform::Scene&,
                                               const platform::UserActivity& activity) {
  if (activity.webpageURL)
    opened(*activity.webpageURL);
}

void SceneEventForwarder::opened(const std::string& url) {
  openedURLs_.push_back(url);
  platform::NotificationCenter::defaultCenter().post(kOpenURLNotification, {},
                                                     platform::Dictionary{{"url", url}});
}

}  // namespace tv::runtime
