// The application's connected scenes, in the order they connected (the order in which
// a search visits them). The shell connects its window's scene; the simulated device's
// controls add and change scenes. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/device.h"
#include "platform/ui/scene.h"

namespace tv::platform {

class ConnectedScenes : public Service {
 public:
  static ConnectedScenes& current();
  static std::unique_ptr<ConnectedScenes> Create(Device&) {
    return std::make_unique<ConnectedScenes>();
  }

  const std::vector<std::shared_ptr<Scene>>& scenes() const { return scenes_; }
  void connect(std::shared_ptr<Scene> scene);
  void disconnect(const Scene& scene);

 private:
  std::vector<std::shared_ptr<Scene>> scenes_;
};

}  // namespace tv::platform
