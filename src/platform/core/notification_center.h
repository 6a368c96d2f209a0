// The default notification centre: named notifications posted synchronously to the
// observers registered for that name. Observers registered with a handler run on the
// posting thread; block observers given a queue run on that queue (at once when the
// poster is already on it, otherwise posted to it).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/value.h"

namespace tv::platform {

struct Notification {
  std::string name;
  std::any object;                     // the sender's payload object, may be empty
  std::optional<Dictionary> userInfo;  // may be absent
};

class NotificationCenter : public Service {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Removal token of a block observer. Opaque.
  class ObserverToken {
   public:
    virtual ~ObserverToken() = default;
  };

  static NotificationCenter& defaultCenter();
  static std::unique_ptr<NotificationCenter> Create(Device&);

  // `observer` identifies the registration for removeObserver; it is never dereferenced.
  void addObserver(const void* observer, std::string name, Handler handler);
  // A block observer delivered on `queue` (nullptr: the posting thread).
  std::shared_ptr<ObserverToken> addObserver(std::string name, TaskRunner* queue, Handler block);
  // Removes every registration of `observer` (or the one registration of a token).
  void removeObserver(const void* observer);
  void removeObserver(const std::shared_ptr<ObserverToken>& token);

  void post(const std::string& name,
            std::any object = {},
            std::optional<Dictionary> userInfo = std::nullopt);
  void post(const Notification& notification);

  std::size_t observerCount(const std::string& name) const;

 private:
  struct Registration;
  std::vector<std::shared_ptr<Registration>> snapshot(const std::string& name) const;
  void removeIf(const std::function<bool(const Registration&)>& match);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace tv::platform
