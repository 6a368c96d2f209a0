// The control lines of the app's life cycle (every "scene" is the index of a connected
// scene, oldest first, 0 when left out):
//   {"control": "launch", "shortcutItem": {"type": "contact"}, "url": "..."}
//                         launches the app (both options may be left out)
//   {"control": "connect", "shortcutItem": {...}, "urlContexts": [{"url": "..."}],
//    "userActivities": [{"activityType": "...", "webpageURL": "..."}],
//    "role": "...", "kind": "window" | "other"}
//                         connects a scene session (launching first if needed)
//   {"control": "activate" | "deactivate" | "foreground" | "background", "scene": 0}
//   {"control": "openURL", "url": "...", "sourceApplication": "..."}
//   {"control": "userActivity", "activityType": "...", "webpageURL": "..."}
//   {"control": "quickAction", "type": "contact"}     a quick action while running
//   {"control": "timeZoneChange"}                     the system time zone changed
//   {"control": "lowPowerMode", "enabled": true}
//   {"control": "menuCommand", "action": "openContact"}
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/device_controls.h"
#include "platform/application/application.h"
#include "platform/core/text.h"

namespace tv::host {
namespace {

using nlohmann::json;

// Reads an optional text member; false when present and not text.
bool readText(const json& m, const char* key, std::optional<std::string>& out) {
  auto it = m.find(key);
  if (it == m.end())
    return true;
  if (!it->is_string())
    return false;
  out = it->get<std::string>();
  return true;
}

// {"type": "contact", "title": "Contact"}: the title may be left out.
std::optional<platform::ShortcutItem> readShortcut(const json& item) {
  std::optional<std::string> type, title;
  if (!item.is_object() || !readText(item, "type", type) || !type ||
      !readText(item, "title", title))
    return std::nullopt;
  return platform::ShortcutItem{*type, title.value_or("")};
}

// The connection options of a "connect" line; an error text when they are malformed.
std::string readConnectionOptions(const json& m, platform::SceneConnectionOptions& options) {
  if (auto item = m.find("shortcutItem"); item != m.end()) {
    options.shortcutItem = readShortcut(*item);
    if (!options.shortcutItem)
      return "\"shortcutItem\" needs a text \"type\" (and text \"title\" if any)";
  }
  if (auto urls = m.find("urlContexts"); urls != m.end()) {
    const char* wrong =
        "\"urlContexts\" must be an array of {\"url\": text, \"sourceApplication\": text}";
    if (!urls->is_array())
      return wrong;
    for (const auto& u : *urls) {
      std::optional<std::string> url, source;
      if (!u.is_object() || !readText(u, "url", url) || !url ||
          !readText(u, "sourceApplication", source))
        return wrong;
      options.urlContexts.push_back({*url, source});
    }
  }
  if (auto activities = m.find("userActivities"); activities != m.end()) {
    const char* wrong =
        "\"userActivities\" must be an array of {\"activityType\": text, \"webpageURL\": text}";
    if (!activities->is_array())
      return wrong;
    for (const auto& a : *activities) {
      std::optional<std::string> type, url;
      if (!a.is_object() || !readText(a, "activityType", type) || !type ||
          !readText(a, "webpageURL", url))
        return wrong;
      options.userActivities.push_back({*type, url});
    }
  }
  return {};
}

// The scene a line names with "scene" (an index, oldest first; default 0).
platform::Scene* sceneOf(HeadlessShell& shell, const json& m, std::string& error) {
  std::size_t index = 0;
  if (auto s = m.find("scene"); s != m.end()) {
    if (!s->is_number_unsigned()) {
      error = "\"scene\" must be the index of a connected scene";
      return nullptr;
    }
    index = s->get<std::size_t>();
  }
  auto* scene = shell.app().scene(index);
  if (!scene)
    error = "no connected scene " + std::to_string(index);
  return scene;
}

}  // namespace

void addAppControls(HeadlessShell& shell, platform::SimDevice& device) {
  shell.addControl("launch", [&shell](const json& m) -> std::string {
    platform::LaunchOptions options;
    if (auto item = m.find("shortcutItem"); item != m.end()) {
      options.shortcutItem = readShortcut(*item);
      if (!options.shortcutItem)
        return "\"shortcutItem\" needs a text \"type\" (and text \"title\" if any)";
    }
    if (!readText(m, "url", options.url))
      return "\"url\" must be text";
    if (shell.app().launched())
      return "the app has already launched";
    shell.app().launch(options);
    return {};
  });
  shell.addControl("connect", [&shell](const json& m) -> std::string {
    platform::SceneConnectionOptions options;
    if (auto error = readConnectionOptions(m, options); !error.empty())
      return error;
    std::optional<std::string> role, kind;
    if (!readText(m, "role", role))
      return "\"role\" must be text";
    if (!readText(m, "kind", kind) || (kind && *kind != "window" && *kind != "other"))
      return "\"kind\" must be \"window\" or \"other\"";
    if (!shell.app().launched())
      shell.app().launch();
    shell.app().connectScene(std::move(options),
                             role.value_or(platform::kWindowSceneSessionRoleApplication),
                             kind == "other" ? platform::ApplicationMain::SceneKind::kOther
                                             : platform::ApplicationMain::SceneKind::kWindow);
    return {};
  });
  const std::pair<const char*, platform::SceneActivationState> moves[] = {
      {"activate", platform::SceneActivationState::kForegroundActive},
      {"deactivate", platform::SceneActivationState::kForegroundInactive},
      {"foreground", platform::SceneActivationState::kForegroundInactive},
      {"background", platform::SceneActivationState::kBackground},
  };
  for (const auto& move : moves) {
    // A named copy: clang 14 cannot capture a structured binding.
    auto state = move.second;
    shell.addControl(move.first, [&shell, state](const json& m) -> std::string {
      std::string error;
      if (auto* scene = sceneOf(shell, m, error))
        shell.app().setActivationState(*scene, state);
      return error;
    });
  }
  shell.addControl("openURL", [&shell](const json& m) -> std::string {
    std::optional<std::string> url, source;
    if (!readText(m, "url", url) || !url || !readText(m, "sourceApplication", source))
      return "openURL needs \"url\", text (and text \"sourceApplication\" if any)";
    std::string error;
    if (auto* scene = sceneOf(shell, m, error))
      shell.app().openURLContexts(*scene, {{*url, source}});
    return error;
  });
  shell.addControl("userActivity", [&shell](const json& m) -> std::string {
    std::optional<std::string> type, url;
    if (!readText(m, "activityType", type) || !type || !readText(m, "webpageURL", url))
      return "userActivity needs \"activityType\", text (and text \"webpageURL\" if any)";
    std::string error;
    if (auto* scene = sceneOf(shell, m, error))
      shell.app().continueUserActivity(*scene, {*type, url});
    return error;
  });
  shell.addControl("quickAction", [&shell](const json& m) -> std::string {
    auto item = readShortcut(m);
    if (!item)
      return "quickAction needs \"type\", text (and text \"title\" if any)";
    std::string error;
    if (auto* scene = sceneOf(shell, m, error))
      shell.app().performQuickAction(*scene, *item);
    return error;
  });
  shell.addControl("timeZoneChange", [&shell](const json&) -> std::string {
    shell.app().systemTimeZoneDidChange();
    return {};
  });
  shell.addControl("lowPowerMode", [&device](const json& m) -> std::string {
    auto enabled = m.find("enabled");
    if (enabled == m.end() || !enabled->is_boolean())
      return "lowPowerMode needs \"enabled\", true or false";
    device.sim<platform::SimApplication>().setLowPowerModeEnabled(enabled->get<bool>());
    return {};
  });
  shell.addControl("menuCommand", [&shell](const json& m) -> std::string {
    std::optional<std::string> action;
    if (!readText(m, "action", action) || !action)
      return "menuCommand needs \"action\", text such as \"openContact\"";
    if (!shell.app().sendAction(*action))
      return "no menu command has the action \"" + platform::BoundedForLog(*action) + "\"";
    return {};
  });
}

}  // namespace tv::host
