/*
 * An alert controller turns a button tap into work on the main queue: first the presenting
 * controller dismisses it, then the chosen action's handler runs. Presentation and dismissal hand
 * the alert to the device's AlertPresenter. The simulated presenter keeps shared owners of the
 * on-screen alerts in a vector, newest last.
 */
#include "platform/alert/alert.h"

#include <algorithm>

#include "platform/core/dispatch.h"

namespace tv::platform {

bool AlertController::tapButton(std::size_t index) {
  if (tapped_ || index >= actions_.size() || !presentingViewController())
    return false;
  // Set before the block is queued, so a second tap before the block runs is refused; only
  // didPresent clears it.
  tapped_ = true;
  DispatchQueue::main().async(
      [self = std::static_pointer_cast<AlertController>(shared_from_this()), index] {
        if (auto presenter = self->presentingViewController())
          presenter->dismiss(true);
        if (self->actions_[index].handler)
          self->actions_[index].handler();
      });
  return true;
}

void AlertController::didPresent() {
  tapped_ = false;
  AlertPresenter::current().show(std::static_pointer_cast<AlertController>(shared_from_this()));
}

void AlertController::didDismiss() {
  AlertPresenter::current().close(*this);
}

AlertPresenter& AlertPresenter::current() {
  return Device::current().get<AlertPresenter>();
}

std::unique_ptr<AlertPresenter> AlertPresenter::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimAlertPresenter>();
  return CreateLinux(device);
}

void SimAlertPresenter::show(const std::shared_ptr<AlertController>& alert) {
  onScreen_.push_back(alert);
  ++shownCount_;
}

void SimAlertPresenter::close(const AlertController& alert) {
  // Matched by address, since close gets only a reference; an alert that is not on screen leaves
  // the vector unchanged.
  std::erase_if(onScreen_, [&](const auto& a) { return a.get() == &alert; });
}

std::shared_ptr<AlertController> SimAlertPresenter::visible() const {
  return onScreen_.empty() ? nullptr : onScreen_.back();
}

}  // namespace tv::platform
