/*
 * Implements the share sheet's life cycle and the simulated presenter. didPresent clears finished_
 * and hands the sheet to the device's presenter. finish then ends the sheet once and defers both
 * dismissal and the completion to the main queue. didDismiss takes the sheet off the presenter
 * again.
 */
#include "platform/share/share.h"

#include "platform/core/dispatch.h"

namespace tv::platform {

void ActivityViewController::setValue(std::string value, std::string_view key) {
  // Only the "subject" key is stored; a value for any other key is dropped.
  if (key == "subject")
    subject_ = std::move(value);
}

bool ActivityViewController::finish(std::optional<std::string> activityType,
                                    bool completed,
                                    std::optional<Error> error) {
  // finished_ stops a second end, for example when a presenter fails the sheet and a button also
  // calls finish; only the first call posts the task.
  if (finished_ || !presentingViewController())
    return false;
  finished_ = true;
  // The task holds a shared pointer to the sheet, so the sheet survives until the queue runs.
  // Dismissal comes before the completion, and the returned items are always empty.
  DispatchQueue::main().async(
      [self = std::static_pointer_cast<ActivityViewController>(shared_from_this()),
       activityType = std::move(activityType), completed, error = std::move(error)]() mutable {
        // The presenter is looked up again when the task runs; if the sheet was dismissed in the
        // meantime, only the completion runs.
        if (auto presenter = self->presentingViewController())
          presenter->dismiss(true);
        if (self->completion_)
          self->completion_(std::move(activityType), completed, {}, std::move(error));
      });
  return true;
}

void ActivityViewController::didPresent() {
  // The reset lets a sheet presented again after it ended be finished again.
  finished_ = false;
  ShareSheetPresenter::current().show(
      std::static_pointer_cast<ActivityViewController>(shared_from_this()));
}

void ActivityViewController::didDismiss() {
  ShareSheetPresenter::current().close(*this);
}

ShareSheetPresenter& ShareSheetPresenter::current() {
  return Device::current().get<ShareSheetPresenter>();
}

std::unique_ptr<ShareSheetPresenter> ShareSheetPresenter::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimShareSheetPresenter>();
  return CreateLinux(device);
}

void SimShareSheetPresenter::show(const std::shared_ptr<ActivityViewController>& sheet) {
  // A sheet shown twice is kept twice; shownCount_ counts shows, not distinct sheets.
  onScreen_.push_back(sheet);
  ++shownCount_;
}

void SimShareSheetPresenter::close(const ActivityViewController& sheet) {
  // Matches by address and removes every entry for that sheet.
  std::erase_if(onScreen_, [&](const auto& s) { return s.get() == &sheet; });
}

std::shared_ptr<ActivityViewController> SimShareSheetPresenter::visible() const {
  return onScreen_.empty() ? nullptr : onScreen_.back();
}

}  // namespace tv::platform
