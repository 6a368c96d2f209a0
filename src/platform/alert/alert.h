// Alerts: an alert controller (title, message, buttons with a title, a style and a
// handler) that shows itself when a view controller presents it and closes when it is
// dismissed. The device's `AlertPresenter` puts it on screen: the simulated face keeps
// it for a test or a control to tap; the desktop's face shows a GTK dialog over the
// app's window.
//
// Threads: main thread only. Ownership: the presenting controller holds the alert while
// it is presented; the alert holds its actions and their handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/ui/ui.h"

namespace tv::platform {

enum class AlertActionStyle { kDefault, kCancel, kDestructive };

struct AlertAction {
  std::string title;
  AlertActionStyle style = AlertActionStyle::kDefault;
  std::function<void()> handler;  // may be empty
};

class AlertController final : public ViewController {
 public:
  enum class Style { kAlert, kActionSheet };

  AlertController(std::string title, std::string message, Style style = Style::kAlert)
      : title_(std::move(title)), message_(std::move(message)), style_(style) {}

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  Style preferredStyle() const { return style_; }
  void addAction(AlertAction action) { actions_.push_back(std::move(action)); }
  const std::vector<AlertAction>& actions() const { return actions_; }

  // A tap on the button at `index`: on the main queue, the alert is dismissed and then
  // the button's handler runs. False (and nothing happens) when the alert is not
  // presented, already tapped or has no such button.
  bool tapButton(std::size_t index);

 protected:
  void didPresent() override;
  void didDismiss() override;

 private:
  std::string title_;
  std::string message_;
  Style style_;
  std::vector<AlertAction> actions_;
  bool tapped_ = false;
};

class AlertPresenter : public Service {
 public:
  static AlertPresenter& current();
  static std::unique_ptr<AlertPresenter> Create(Device& device);

  // Puts a presented alert on screen. A face that cannot show it dismisses it at once,
  // so its presenter is left presenting nothing.
  virtual void show(const std::shared_ptr<AlertController>& alert) = 0;
  // Takes a dismissed alert off screen.
  virtual void close(const AlertController& alert) = 0;

 protected:
  // GTK dialogs where GTK is built in; otherwise a face that shows nothing.
  static std::unique_ptr<AlertPresenter> CreateLinux(Device& device);
};

// The simulated face: keeps the alerts on screen, the newest last.
class SimAlertPresenter final : public AlertPresenter {
 public:
  using Interface = AlertPresenter;

  void show(const std::shared_ptr<AlertController>& alert) override;
  void close(const AlertController& alert) override;

  // The alert on top; absent when none is on screen.
  std::shared_ptr<AlertController> visible() const;
  // How many alerts were shown so far.
  std::size_t shownCount() const { return shownCount_; }

 private:
  std::vector<std::shared_ptr<AlertController>> onScreen_;
  std::size_t shownCount_ = 0;
};

}  // namespace tv::platform
