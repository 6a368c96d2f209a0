#include <iostream>

#include "platform/alert/alert.h"

namespace tv::platform {
namespace {

// Built without GTK: no alert can be shown, so each is declined at once.
class AbsentAlertPresenter final : public AlertPresenter {
 public:
  void show(const std::shared_ptr<AlertController>& alert) override {
    std::cerr << "tessavine: cannot show an alert: this build has no GTK\n";
    if (auto presenter = alert->presentingViewController())
      presenter->dismiss(false);
  }
  void close(const AlertController&) override {}
};

}  // namespace

std::unique_ptr<AlertPresenter> AlertPresenter::CreateLinux(Device&) {
  return std::make_unique<AbsentAlertPresenter>();
}

}  // namespace tv::platform
