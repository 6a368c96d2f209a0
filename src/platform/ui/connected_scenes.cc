/*
 * Keeps the connected scenes without duplicates: connect ignores null and already-present scenes,
 * and disconnect drops every entry pointing at the given scene.
 */
#include "platform/ui/connected_scenes.h"

#include <algorithm>

namespace tv::platform {

ConnectedScenes& ConnectedScenes::current() {
  return Device::current().get<ConnectedScenes>();
}

void ConnectedScenes::connect(std::shared_ptr<Scene> scene) {
  if (scene && std::find(scenes_.begin(), scenes_.end(), scene) == scenes_.end())
    scenes_.push_back(std::move(scene));
}

void ConnectedScenes::disconnect(const Scene& scene) {
  std::erase_if(scenes_, [&](const auto& s) { return s.get() == &scene; });
}

}  // namespace tv::platform
