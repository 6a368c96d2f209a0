/*
 * Passes the two notification-centre delegate callbacks to a weakly held handler. The weak pointer
 * is locked under the mutex, so each callback gets either a live handler or nothing.
 */
#include "runtime/push_router.h"

namespace tv::runtime {

void PushRouter::setHandler(std::weak_ptr<PushHandler> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::shared_ptr<PushHandler> PushRouter::handler() const {
  std::lock_guard lock(mutex_);
  return handler_.lock();
}

platform::NotificationPresentationOptions PushRouter::willPresent(
    const platform::UserNotification& notification) {
  auto h = handler();
  return h ? h->presentationOptions(notification) : 0;
}

void PushRouter::didReceive(const platform::NotificationResponse& response) {
  if (auto h = handler())
    h->responseReceived(response);
}

}  // namespace tv::runtime
