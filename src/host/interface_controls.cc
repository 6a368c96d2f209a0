// The control lines of the device's interface:
//   {"control": "alertTap", "index": 0}      taps a button of the alert on screen
//   {"control": "shareFinish", "completed": true, "activityType": "mail"}
//   {"control": "shareFinish", "completed": false, "error": "Disk full"}
//                                            ends the share sheet on screen
#include <cstdint>
#include <optional>
#include <string>

#include "host/device_controls.h"
#include "platform/alert/alert.h"
#include "platform/share/share.h"

namespace tv::host {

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
}

}  // namespace tv::host
