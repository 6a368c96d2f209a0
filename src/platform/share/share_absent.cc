#include "platform/share/share.h"

namespace tv::platform {
namespace {

// Built without GTK: no sheet can be shown, so each ends at once as failed.
class AbsentShareSheetPresenter final : public ShareSheetPresenter {
 public:
  void show(const std::shared_ptr<ActivityViewController>& sheet) override {
    sheet->finish(std::nullopt, false,
                  Error{"ShareSheet", 1, "This build cannot show a share sheet"});
  }
  void close(const ActivityViewController&) override {}
};

}  // namespace

std::unique_ptr<ShareSheetPresenter> ShareSheetPresenter::CreateLinux(Device&) {
  return std::make_unique<AbsentShareSheetPresenter>();
}

}  // namespace tv::platform
