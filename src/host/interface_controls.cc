// The control lines of the device's interface:
//   {"control": "alertTap", "index": 0}      taps a button of the alert on screen
//   {"control": "shareFinish", "completed": true, "activityType": "mail"}
//   {"control": "shareFinish", "completed": false, "error": "Disk full"}
//                                            ends the share sheet on screen
//   {"control": "scene", "index": 0, "state": "foregroundActive", "kind": "window"}
//                                            sets (or, at the next index, connects) a
//                                            scene; "kind" "other" is not a window scene
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/device_controls.h"
#include "platform/alert/alert.h"
#include "platform/share/share.h"
#include "platform/ui/connected_scenes.h"

namespace tv::host {
namespace {

// A scene of a kind other than a window scene.
class OtherScene final : public platform::Scene {
 public:
  bool isWindowScene() const override { return false; }
};

std::optional<platform::SceneActivationState> sceneState(const std::string& name) {
  using platform::SceneActivationState;
  static const std::map<std::string, SceneActivationState> kStates = {
      {"unattached", SceneActivationState::kUnattached},
      {"foregroundActive", SceneActivationState::kForegroundActive},
      {"foregroundInactive", SceneActivationState::kForegroundInactive},
      {"background", SceneActivationState::kBackground},
  };
  auto it = kStates.find(name);
  return it == kStates.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

void addInterfaceControls(HeadlessShell& shell, platform::SimDevice& device) {
  shell.addControl("alertTap", [&device](const nlohmann::json& m) -> std::string {
    auto index = m.find("index");
    if (index == m.end() || !index->is_number_unsigned())
      return "alertTap needs \"index\", a button's position from 0";
    auto alert = device.sim<platform::SimAlertPresenter>().visible();
    if (!alert)
      return "no alert is on screen";
    if (!alert->tapButton(index->get<std::uint64_t>()))
      return "the alert on screen has no button at index " + index->dump();
    return {};
  });
  // Ends the share sheet on screen: with "error" (its description) it failed; otherwise
  // "completed" says whether the user shared, through "activityType" if given.
  shell.addControl("shareFinish", [&device](const nlohmann::json& m) -> std::string {
    auto completed = m.find("completed");
    auto activity = m.find("activityType");
    auto error = m.find("error");
    if (completed == m.end() || !completed->is_boolean())
      return "shareFinish needs \"completed\", true or false";
    if (activity != m.end() && !activity->is_string())
      return "\"activityType\" must be text";
    if (error != m.end() && !error->is_string())
      return "\"error\" must be text, the error's description";
    auto sheet = device.sim<platform::SimShareSheetPresenter>().visible();
    if (!sheet)
      return "no share sheet is on screen";
    sheet->finish(activity == m.end() ? std::nullopt : std::optional(activity->get<std::string>()),
                  completed->get<bool>(),
                  error == m.end()
                      ? std::nullopt
                      : std::optional(platform::Error{"ShareSheet", 1, error->get<std::string>()}));
    return {};
  });
  // Sets the state of the connected scene at "index"; the index just past the last
  // connects a new scene, a window scene unless "kind" is "other".
  shell.addControl("scene", [](const nlohmann::json& m) -> std::string {
    auto index = m.find("index");
    auto state = m.find("state");
    auto kind = m.value("kind", nlohmann::json("window"));
    auto& connected = platform::ConnectedScenes::current();
    if (index == m.end() || !index->is_number_unsigned() ||
        index->get<std::uint64_t>() > connected.scenes().size())
      return "scene needs \"index\", a connected scene's position from 0, or the next one";
    auto activation = state != m.end() && state->is_string() ? sceneState(state->get<std::string>())
                                                             : std::nullopt;
    if (!activation)
      return "scene needs \"state\": \"unattached\", \"foregroundActive\", "
             "\"foregroundInactive\" or \"background\"";
    if (kind != "window" && kind != "other")
      return "\"kind\" must be \"window\" or \"other\"";
    auto position = index->get<std::uint64_t>();
    if (position == connected.scenes().size()) {
      connected.connect(kind == "window" ? std::make_shared<platform::Scene>()
                                         : std::make_shared<OtherScene>());
    } else if (connected.scenes()[position]->isWindowScene() != (kind == "window")) {
      return "the scene at that index is of another kind";
    }
    connected.scenes()[position]->activationState = *activation;
    return {};
  });
}

}  // namespace tv::host
