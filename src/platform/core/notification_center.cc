/*
 * Keeps every registration in one mutex-guarded vector. post copies the matching registrations out
 * under the lock and calls them with the lock released, so handlers may add or remove observers
 * during a post. Removal clears each removed registration's active flag. Both the delivery loop
 * and queued block tasks check that flag before calling the handler.
 */
#include "platform/core/notification_center.h"

#include <algorithm>
#include <atomic>

namespace tv::platform {

struct NotificationCenter::Registration : NotificationCenter::ObserverToken {
  const void* observer = nullptr;
  std::string name;
  TaskRunner* queue = nullptr;
  Handler handler;
  // Cleared on removal, so a post already under way skips an observer removed by an
  // earlier observer of the same post.
  std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  return Device::current().get<NotificationCenter>();
}

std::unique_ptr<NotificationCenter> NotificationCenter::Create(Device&) {
  return std::make_unique<NotificationCenter>();
}

void NotificationCenter::addObserver(const void* observer, std::string name, Handler handler) {
  auto r = std::make_shared<Registration>();
  r->observer = observer;
  r->name = std::move(name);
  r->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  // The caller's pointer is only a key, and queue stays null, so the handler runs on the posting
  // thread. Adding the same pointer twice stores two entries, and removeObserver removes both.
  registrations_.push_back(std::move(r));
}

std::shared_ptr<NotificationCenter::ObserverToken>
NotificationCenter::addObserver(std::string name, TaskRunner* queue, Handler block) {
  auto r = std::make_shared<Registration>();
  // A block observer's key is its own registration's address, which is how removeObserver(token)
  // finds exactly this entry.
  r->observer = r.get();
  r->name = std::move(name);
  r->queue = queue;
  r->handler = std::move(block);
  std::lock_guard lock(mutex_);
  registrations_.push_back(r);
  return r;
}

void NotificationCenter::removeIf(const std::function<bool(const Registration&)>& match) {
  std::lock_guard lock(mutex_);
  auto it = std::remove_if(registrations_.begin(), registrations_.end(),
                           [&](const std::shared_ptr<Registration>& r) {
                             if (!match(*r))
                               return false;
                             // The flag is cleared inside the removal pass, under the lock, so a
                             // post that already holds a snapshot skips this registration.
                             r->active = false;
                             return true;
                           });
  registrations_.erase(it, registrations_.end());
}

void NotificationCenter::removeObserver(const void* observer) {
  if (!observer)
    return;
  removeIf([observer](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const std::shared_ptr<ObserverToken>& token) {
  if (!token)
    return;
  // Turns the token back into its Registration and removes by that address, the key set when the
  // block observer was added.
  removeObserver(static_cast<const void*>(static_cast<const Registration*>(token.get())));
}

std::vector<std::shared_ptr<NotificationCenter::Registration>> NotificationCenter::snapshot(
    const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Registration>> out;
  for (const auto& r : registrations_)
    if (r->name == name)
      out.push_back(r);
  return out;
}

void NotificationCenter::post(const std::string& name,
                              std::any object,
                              std::optional<Dictionary> userInfo) {
  post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  for (const auto& r : snapshot(notification.name)) {
    if (!r->active)
      continue;
    // With no queue, or when the poster is already on the target queue, the handler is called at
    // once; otherwise a task is posted.
    if (!r->queue || r->queue->runsTasksInCurrentSequence()) {
      r->handler(notification);
    } else {
      // The task holds the registration and a copy of the notification. It checks active again
      // when it runs, so a removal before delivery suppresses the call.
      r->queue->postTask([r, notification] {
        if (r->active)
          r->handler(notification);
      });
    }
  }
}

// Counts through snapshot, so every registration currently stored under the name is included.
std::size_t NotificationCenter::observerCount(const std::string& name) const {
  return snapshot(name).size();
}

}  // namespace tv::platform
