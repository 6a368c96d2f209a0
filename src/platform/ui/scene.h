// Window scenes and what the system hands them: connection options, opened URLs and
// continued user activities.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tv::platform {

enum class SceneActivationState {
  kUnattached,
  kForegroundActive,
  kForegroundInactive,
  kBackground
};

struct OpenURLContext {
  std::string url;
  std::optional<std::string> sourceApplication;
};

struct UserActivity {
  std::string activityType;  // "NSUserActivityTypeBrowsingWeb" for universal links
  std::optional<std::string> webpageURL;
};

struct ShortcutItem {
  std::string type;
  std::string localizedTitle;
};

struct SceneConnectionOptions {
  std::vector<OpenURLContext> urlContexts;
  std::vector<UserActivity> userActivities;
  std::optional<ShortcutItem> shortcutItem;
};

struct SceneSession {
  std::string persistentIdentifier;
  std::string role = "UIWindowSceneSessionRoleApplication";
};

class Scene {
 public:
  virtual ~Scene() = default;
  SceneActivationState activationState = SceneActivationState::kUnattached;
  virtual bool isWindowScene() const { return true; }
};

}  // namespace tv::platform
