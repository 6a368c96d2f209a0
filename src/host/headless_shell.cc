#include "host/headless_shell.h"

#include "host/device_controls.h"
#include "host/info_dictionary.h"
#include "shell/plugin_registration.h"

namespace tv::host {
namespace {

class HeadlessViewController final : public runtime::BridgeViewController {
 protected:
  void bridgeDidLoad() override { shell::registerPlugins(*bridge()); }
};

}  // namespace

HeadlessShell::HeadlessShell(platform::SimDevice& device,
                             std::ostream& out,
                             std::ostream& err,
                             const std::string& infoFile)
    : device_(device), out_(out), err_(err) {
  if (!infoFile.empty())
    loadInfoDictionary(infoFile, err_);
  controller_ = std::make_shared<HeadlessViewController>();
  page_ = std::dynamic_pointer_cast<platform::SimWebView>(controller_->view());
  page_->setSink([this](std::string_view line) { out_ << line << '\n' << std::flush; });

  addDeviceControls(*this, device_);
  device_.runUntilIdle();
}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::addControl(const std::string& name, Control control) {
  controls_[name] = std::move(control);
}

void HeadlessShell::processLine(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos)
    return;
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (message.is_object() && message.contains("control")) {
    handleControl(message);
  } else {
    page_->receiveFromPage(line);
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
  while (std::getline(in, line))
    processLine(line);
  return 0;
}

}  // namespace tv::host
