// The Linux device: the real platform. Its main queue is the GLib default main
// context (the GTK main loop once a window runs), delayed work runs on that loop's
// timers; its call queue is a worker thread of its own. Stand-ins created on it take
// their Linux face.
//
// Threads: construct and destroy it on the thread that runs (or will run) the GLib
// default main context; that thread is the main thread. Installs itself on
// construction, like the simulated device.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/core/device.h"

namespace tv::platform {

class LinuxDevice final : public Device {
 public:
  LinuxDevice();
  ~LinuxDevice() override;

  TaskRunner& mainQueue() override;
  TaskRunner& callQueue() override;
  double now() const override;
  // Delayed main-queue work neither run nor swept out after being cancelled.
  std::size_t pendingDelayedTasks() const;

 private:
  class MainLoopRunner;
  class CallQueueRunner;
  std::unique_ptr<MainLoopRunner> main_;
  std::unique_ptr<CallQueueRunner> call_;
};

}  // namespace tv::platform
