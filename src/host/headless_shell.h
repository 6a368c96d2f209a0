// The headless shell: the bridge on the simulated device, driven by wire messages on
// an input stream, one per line, with answers and events written to an output stream,
// one per line and nothing else. After each input line every piece of work that is
// due runs, without moving the virtual clock. Output is flushed whenever no complete
// input line is waiting, so an interactive user sees every answer at once and a
// transcript is not slowed by a flush per line.
//
// A line is a control line when it is a JSON object with a "control" member and no
// "id" member; it drives the simulated device instead of the bridge (the controls are
// listed in device_controls.h; more are added with addControl). Any line with an "id"
// is a call and is answered. Each line is parsed once, within the wire's limits (length,
// depth, no NUL byte), control lines included.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/sim_device.h"
#include "platform/web_view/web_view.h"
#include "runtime/bridge_view_controller.h"

namespace tv::host {

class HeadlessShell {
 public:
  // Returns an error message, or empty on success.
  using Control = std::function<std::string(const nlohmann::json& message)>;

  // Boots the bridge and its plug-ins on `device`, reading the app's information
  // dictionary from `infoFile` when given.
  HeadlessShell(platform::SimDevice& device,
                std::ostream& out,
                std::ostream& err,
                const std::string& infoFile = {});
  ~HeadlessShell();

  void addControl(const std::string& name, Control control);
  // Handles one input line, then runs what is due.
  void processLine(std::string_view line);
  // Processes every line of `in`; returns the exit status (0).
  int run(std::istream& in);

  runtime::Bridge& bridge() { return *controller_->bridge(); }

 private:
  void handleControl(const nlohmann::json& message);
  void refuseOverlong(std::string_view head);

  platform::SimDevice& device_;
  std::ostream& out_;
  std::ostream& err_;
  std::shared_ptr<runtime::BridgeViewController> controller_;
  std::shared_ptr<platform::SimWebView> page_;
  std::map<std::string, Control> controls_;
};

}  // namespace tv::host
