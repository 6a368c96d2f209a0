#include "host/headless_shell.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "host/device_controls.h"
#include "host/info_dictionary.h"
#include "host/string_tables.h"
#include "platform/application/application.h"
#include "platform/core/notification_center.h"
#include "platform/core/text.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "platform/ui/layout.h"
#include "runtime/wire.h"

namespace tv::host {

HeadlessShell::HeadlessShell(platform::SimDevice& device,
                             std::ostream& out,
                             std::ostream& err,
                             const std::string& infoFile)
    : device_(device), out_(out), err_(err) {
  // Made first so that it goes last: stand-ins that keep windows (a sign-in session's
  // anchor) let their plug-ins stop observing while the device is torn down.
  device_.get<platform::NotificationCenter>();
  if (!infoFile.empty()) {
    loadInfoDictionary(infoFile, err_);
    loadStringTables(infoFile, err_);
  }
  app_ = std::make_unique<platform::ApplicationMain>(appDelegate_);
  // The system's answers about remote notifications go to the application delegate.
  platform::RemoteNotifications::shared().setDelegate(&appDelegate_);
  addDeviceControls(*this, device_);
  device_.runUntilIdle();
}

HeadlessShell::~HeadlessShell() {
  if (auto& remote = platform::RemoteNotifications::shared(); remote.delegate() == &appDelegate_)
    remote.setDelegate(nullptr);
  // The scenes (and their bridges) go while the device is still installed.
  app_.reset();
}

void HeadlessShell::start() {
  if (!app_->launched())
    app_->launch();
  if (app_->scenes().empty())
    app_->setActivationState(app_->connectScene(),
                             platform::SceneActivationState::kForegroundActive);
  attachPage();
  device_.runUntilIdle();
}

// The page of the first window scene with a main view controller answers on `out`;
// its view fills the simulated screen (which lays out what is added to it, a banner).
void HeadlessShell::attachPage() {
  if (page_)
    return;
  for (const auto& scene : app_->scenes()) {
    auto window = scene->delegate ? scene->delegate->window() : nullptr;
    auto controller =
        window
            ? std::dynamic_pointer_cast<runtime::BridgeViewController>(window->rootViewController)
            : nullptr;
    if (!controller)
      continue;
    controller_ = controller;
    device_.get<platform::MainScreen>().show(controller_->view());
    page_ = std::dynamic_pointer_cast<platform::SimWebView>(controller_->view());
    page_->setSink([this](std::string_view line) {
      out_.write(line.data(), static_cast<std::streamsize>(line.size()));
      out_.put('\n');
    });
    return;
  }
}

runtime::Bridge& HeadlessShell::bridge() {
  start();
  return *controller_->bridge();
}

std::optional<int> HeadlessShell::exitStatus() const {
  return device_.sim<platform::SimApplication>().exitStatus();
}

void HeadlessShell::addControl(const std::string& name, Control control) {
  controls_[name] = std::move(control);
}

void HeadlessShell::processLine(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos)
    return;
  auto decoded = runtime::wire::decodeCall(line);
  if (auto* control = std::get_if<runtime::wire::ControlMessage>(&decoded)) {
    handleControl(control->message);
    attachPage();
  } else {
    start();
    if (controller_)
      controller_->bridge()->receive(std::move(decoded));
    else
      err_ << "tessavine: no window scene to take the line\n";
  }
  device_.runUntilIdle();
}

void HeadlessShell::refuseOverlong(const runtime::wire::LineScan& scan) {
  bridge().receive(runtime::wire::Decoded(runtime::wire::refuseOverlong(scan)));
  device_.runUntilIdle();
}

void HeadlessShell::handleControl(const nlohmann::json& message) {
  const auto& name = message["control"];
  if (!name.is_string()) {
    err_ << "tessavine: \"control\" must be text\n";
    return;
  }
  auto it = controls_.find(name.get<std::string>());
  if (it == controls_.end()) {
    err_ << "tessavine: unknown control \"" << platform::BoundedForLog(name.get<std::string>())
         << "\"\n";
    return;
  }
  if (auto error = it->second(message); !error.empty())
    err_ << "tessavine: control \"" << it->first << "\": " << error << "\n";
}

int HeadlessShell::run(std::istream& in) {
  // Input is read in chunks as it comes; `pending` holds what is not yet handled: whole
  // lines, then the start of the next one. A line longer than the wire allows is not
  // buffered: it is scanned for its id as it streams past, up to its newline.
  std::string pending;
  std::optional<runtime::wire::LineScan> overlong;
  std::size_t searchFrom = 0;
  std::vector<char> chunk(1 << 16);
  // A tied output stream would be flushed before every read, waiting lines or not.
  std::ostream* tied = in.tie(nullptr);
  for (;;) {
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', searchFrom)) != std::string::npos;) {
      if (overlong) {
        overlong->feed(std::string_view(pending).substr(start, nl - start));
        refuseOverlong(*overlong);
        overlong.reset();
      } else {
        processLine(std::string_view(pending).substr(start, nl - start));
      }
      if (exitStatus())
        break;
      start = searchFrom = nl + 1;
    }
    if (exitStatus())
      break;
    pending.erase(0, start);
    if (!overlong && pending.size() > runtime::wire::kMaxLineBytes)
      overlong.emplace();
    if (overlong) {
      overlong->feed(pending);
      pending.clear();
    }
    searchFrom = pending.size();

    std::streamsize available = in.rdbuf()->in_avail();
    if (available <= 0) {
      out_.flush();  // nothing more is waiting: show every answer before blocking
      if (in.peek() == std::char_traits<char>::eof())
        break;
      available = in.rdbuf()->in_avail();
    }
    auto n = in.readsome(chunk.data(), std::min<std::streamsize>(
                                           available, static_cast<std::streamsize>(chunk.size())));
    pending.append(chunk.data(), static_cast<std::size_t>(n));
  }
  // The last line may end without a newline.
  if (!exitStatus()) {
    if (overlong)
      refuseOverlong(*overlong);
    else
      processLine(pending);
  }
  out_.flush();
  in.tie(tied);
  return exitStatus().value_or(0);
}

}  // namespace tv::host
