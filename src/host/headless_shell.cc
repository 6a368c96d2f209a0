#include "host/headless_shell.h"

#include "host/device_controls.h"
#include "host/info_dictionary.h"
#include "host/string_tables.h"
#include "platform/application/application.h"
#include "platform/core/notification_center.h"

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
  addDeviceControls(*this, device_);
  device_.runUntilIdle();
}

HeadlessShell::~HeadlessShell() {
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

// The page of the first window scene with a main view controller answers on `out`.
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
    page_ = std::dynamic_pointer_cast<platform::SimWebView>(controller_->view());
    page_->setSink([this](std::string_view line) { out_ << line << '\n' << std::flush; });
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
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (message.is_object() && message.contains("control")) {
    handleControl(message);
    attachPage();
  } else {
    start();
    if (page_)
      page_->receiveFromPage(line);
    else
      err_ << "tessavine: no window scene to take the line\n";
  }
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
    err_ << "tessavine: unknown control \"" << name.get<std::string>() << "\"\n";
    return;
  }
  if (auto error = it->second(message); !error.empty())
    err_ << "tessavine: control \"" << it->first << "\": " << error << "\n";
}

int HeadlessShell::run(std::istream& in) {
  std::string line;
  while (!exitStatus() && std::getline(in, line))
    processLine(line);
  return exitStatus().value_or(0);
}

}  // namespace tv::host
