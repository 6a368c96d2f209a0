// The runtime's scene-delegate proxy: the shell hands it every connecting scene, opened
// URL and continued user activity. It keeps them, in order, for whoever in the runtime
// serves them (routing into the web application), and posts each opened address on
// the default notification centre as kOpenURLNotification with user info {"url": ...}.
// Main queue only.
#pragma once

#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/ui/scene.h"

namespace tv::runtime {

inline constexpr char kOpenURLNotification[] = "TVOpenURL";

class SceneEventForwarder : public platform::Service {
 public:
  static SceneEventForwarder& shared();
  static std::unique_ptr<SceneEventForwarder> Create(platform::Device&);

  void sceneWillConnect(const platform::Scene& scene,
                        const platform::SceneSession& session,
                        const platform::SceneConnectionOptions& options);
  void openURLContexts(const platform::Scene& scene,
                       const std::vector<platform::OpenURLContext>& contexts);
  void continueUserActivity(const platform::Scene& scene, const platform::UserActivity& activity);

  // Every address received so far (URL contexts and web-browsing activities), oldest first.
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  std::size_t connectedSceneCount() const { return connected_; }

 private:
  void opened(const std::string& url);
  std::vector<std::string> openedURLs_;
  std::size_t connected_ = 0;
};

}  // namespace tv::runtime
