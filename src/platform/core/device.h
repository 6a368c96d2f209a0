// The device: owns every platform stand-in (a "service") and the two queues the system
// runs on. Exactly one device is installed per process at a time; the process-wide
// accessors of the stand-ins (`UserDefaults::standardUserDefaults()`,
// `NotificationCenter::defaultCenter()`, `Bundle::main()`, `DispatchQueue::main()`...)
// resolve to it, so a test that installs a fresh device starts from a fresh platform.
//
// Threads: the main queue runs what the platform calls "the main thread" (UI, delegate
// callbacks, delayed work); the call queue is the serial queue on which the bridge
// delivers plug-in calls. On the simulated device both are drained by the test on its
// own thread; nothing runs by itself.
//
// Adding a stand-in: derive it from `Service` and give it
//   static std::unique_ptr<Self> Create(Device& device);
// which picks the face from `device.face()`. `Device::get<Self>()` creates it on first
// use; nothing else needs to know about it.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/task_runner.h"

namespace tv::platform {

class Service {
 public:
  virtual ~Service() = default;
};

class Device {
 public:
  enum class Face { kSimulated, kLinux };

  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Face face() const { return face_; }
  virtual TaskRunner& mainQueue() = 0;
  virtual TaskRunner& callQueue() = 0;
  // Seconds on the device's monotonic clock (virtual on the simulated device).
  virtual double now() const = 0;

  // The device's instance of a stand-in, created on first use. Thread-safe.
  template <class S>
  S& get() {
    std::lock_guard lock(servicesMutex_);
    auto it = services_.find(typeid(S));
    if (it != services_.end())
      return static_cast<S&>(*it->second);
    std::unique_ptr<S> created = S::Create(*this);
    S& ref = *created;
    services_.emplace(typeid(S), created.get());
    owned_.push_back(std::move(created));
    return ref;
  }

  // Replaces a stand-in before first use (a test's own fake, the host's configured one).
  template <class S>
  S& set(std::unique_ptr<S> service) {
    std::lock_guard lock(servicesMutex_);
    S& ref = *service;
    services_[typeid(S)] = service.get();
    owned_.push_back(std::move(service));
    return ref;
  }

  // The installed device; aborts when none is installed (a programming error).
  static Device& current();
  static Device* currentOrNull();

 protected:
  explicit Device(Face face);
  // Makes this the current device; the previous one is restored by uninstall().
  void install();
  void uninstall();
  // Destroys every stand-in, newest first. Subclasses call it before their queues go.
  void destroyServices();

 private:
  Face face_;
  Device* previous_ = nullptr;
  bool installed_ = false;
  // Recursive: creating one stand-in may create the ones it uses.
  std::recursive_mutex servicesMutex_;
  std::unordered_map<std::type_index, Service*> services_;
  std::vector<std::unique_ptr<Service>> owned_;
};

}  // namespace tv::platform
