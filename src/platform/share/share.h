// The share sheet: an activity view controller with its items (a text, a URL) and an
// optional subject, which shows itself when a view controller presents it. When the
// sheet ends it is dismissed and its completion learns the activity chosen, whether
// the share completed, and the error, if any. The device's `ShareSheetPresenter` puts
// it on screen: the simulated face keeps it for a test or a control to finish; the
// desktop's face shows a GTK dialog over the app's window offering what the desktop
// can do with the items (the clipboard, the browser, e-mail).
//
// Threads: main thread only; the completion runs on the main queue. Ownership: the
// presenting controller holds the sheet while it is presented; the sheet holds its
// completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/error.h"
#include "platform/ui/ui.h"

namespace tv::platform {

struct ActivityItem {
  enum class Kind { kText, kURL };
  Kind kind = Kind::kText;
  std::string value;  // the text, or the URL's text
  bool operator==(const ActivityItem&) const = default;
};

class ActivityViewController final : public ViewController {
 public:
  using CompletionWithItemsHandler = std::function<void(std::optional<std::string> activityType,
                                                        bool completed,
                                                        std::vector<ActivityItem> returnedItems,
                                                        std::optional<Error> error)>;

  explicit ActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {}

  const std::vector<ActivityItem>& items() const { return items_; }
  // Settings by key; the sheet knows "subject" (the subject of a mail, for one) and
  // ignores other keys.
  void setValue(std::string value, std::string_view key);
  const std::optional<std::string>& subject() const { return subject_; }
  void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) {
    completion_ = std::move(handler);
  }

  // The sheet ends: on the main queue it is dismissed and its completion runs. False
  // (and nothing happens) when it is not presented or has already ended.
  bool finish(std::optional<std::string> activityType, bool completed, std::optional<Error> error);

 protected:
  void didPresent() override;
  void didDismiss() override;

 private:
  std::vector<ActivityItem> items_;
  std::optional<std::string> subject_;
  CompletionWithItemsHandler completion_;
  bool finished_ = false;
};

class ShareSheetPresenter : public Service {
 public:
  static ShareSheetPresenter& current();
  static std::unique_ptr<ShareSheetPresenter> Create(Device& device);

  // Puts a presented sheet on screen. A face that cannot show it ends it at once as
  // failed.
  virtual void show(const std::shared_ptr<ActivityViewController>& sheet) = 0;
  // Takes a dismissed sheet off screen.
  virtual void close(const ActivityViewController& sheet) = 0;

 protected:
  // The GTK dialog where GTK is built in; otherwise a face that shows nothing.
  static std::unique_ptr<ShareSheetPresenter> CreateLinux(Device& device);
};

// The simulated face: keeps the sheets on screen, the newest last.
class SimShareSheetPresenter final : public ShareSheetPresenter {
 public:
  using Interface = ShareSheetPresenter;

  void show(const std::shared_ptr<ActivityViewController>& sheet) override;
  void close(const ActivityViewController& sheet) override;

  // The sheet on top; absent when none is on screen.
  std::shared_ptr<ActivityViewController> visible() const;
  // How many sheets were shown so far.
  std::size_t shownCount() const { return shownCount_; }

 private:
  std::vector<std::shared_ptr<ActivityViewController>> onScreen_;
  std::size_t shownCount_ = 0;
};

}  // namespace tv::platform
