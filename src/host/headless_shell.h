// The headless shell: the bridge on the simulated device, driven by wire messages on
// an input stream, one per line, with answers and events written to an output stream,
// one per line and nothing else. After each input line every piece of work that is
// due runs, without moving the virtual clock. Output is flushed whenever no complete
// input line is waiting, so an interactive user sees every answer at once and a
// transcript is not slowed by a flush per line.
//
// A line is a control line when it is a JSON object with a "control" member and no
// "id" member; it drives the simulated device instead of the bridge (the controls are
// listed in device_controls.h and app_controls.h; more are added with addControl). Any
// line with an "id" is a call and is answered. Each line is parsed once, within the
// wire's limits (length, depth, no NUL byte), control lines included.
//
// The app runs its own life cycle: launched, its first window scene connected and made
// active, and the page of that scene's main view controller is the one the wire lines
// reach. That happens at the first wire line unless control lines did it before (a
// launch from a quick action, a scene with connection options). When the app ends its
// process (the simulated device records the exit), the shell stops reading.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/application/application_main.h"
#include "platform/core/sim_device.h"
#include "platform/web_view/web_view.h"
#include "runtime/bridge_view_controller.h"
#include "runtime/wire.h"
#include "shell/app_delegate.h"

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
  // Processes the lines of `in` until it ends or the app ends the process; returns the
  // status the process ends with (0 when the input ran out).
  int run(std::istream& in);
  // The status the app ended the process with, once it has.
  std::optional<int> exitStatus() const;

  // The first scene's bridge (starting the app when it has not started).
  runtime::Bridge& bridge();
  platform::ApplicationMain& app() { return *app_; }
  shell::AppDelegate& appDelegate() { return appDelegate_; }
  // Launches the app and connects its first scene, active, when it has none yet.
  void start();

 private:
  void handleControl(const nlohmann::json& message);
  void attachPage();
  void refuseOverlong(const runtime::wire::LineScan& scan);

  platform::SimDevice& device_;
  std::ostream& out_;
  std::ostream& err_;
  shell::AppDelegate appDelegate_;
  std::unique_ptr<platform::ApplicationMain> app_;
  std::shared_ptr<runtime::BridgeViewController> controller_;
  std::shared_ptr<platform::SimWebView> page_;
  std::map<std::string, Control> controls_;
};

}  // namespace tv::host
