// An alert: a controller with a title, a message and buttons ("actions"), presented
// from another controller, which keeps it until it is dismissed. Main queue only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace tv::platform {

class AlertController : public ViewController {
 public:
  enum class Style { kAlert, kActionSheet };
  struct Action {
    enum class Style { kDefault, kCancel, kDestructive };
    std::string title;
    Style style = Style::kDefault;
    std::function<void()> handler;  // may be empty: the tap only dismisses
  };

  AlertController(std::string title, std::string message, Style style)
      : title_(std::move(title)), message_(std::move(message)), style_(style) {}

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  Style preferredStyle() const { return style_; }
  const std::vector<Action>& actions() const { return actions_; }
  void addAction(Action action) { actions_.push_back(std::move(action)); }

 private:
  std::string title_;
  std::string message_;
  Style style_;
  std::vector<Action> actions_;
};

}  // namespace tv::platform
