/*
 * Keeps a view tree with owning links down and weak links up, so a view never keeps its ancestors
 * alive. A window finds itself by walking up the superviews. A controller loads its view on first
 * use and presents at most one controller, which links back to it weakly.
 */
#include "platform/ui/ui.h"

namespace tv::platform {

void View::addSubview(std::shared_ptr<View> view) {
  if (!view)
    return;
  view->superview_ = weak_from_this();
  subviews_.push_back(std::move(view));
}

Window* View::window() const {
  for (auto s = superview(); s; s = s->superview())
    if (auto* w = dynamic_cast<Window*>(s.get()))
      return w;
  return nullptr;
}

void Window::makeKeyAndVisible() {
  isKeyWindow = isVisible = true;
  if (rootViewController) {
    auto root = rootViewController->view();
    // Calling this twice still adds the root view once, because the check compares the root's
    // current parent with this window.
    if (root->superview().get() != this)
      addSubview(std::move(root));
  }
}

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    view_ = loadView();
    viewDidLoad();
  }
  return view_;
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool) {
  if (presented_ || !controller)
    return;
  presented_ = std::move(controller);
  presented_->presenting_ = weak_from_this();
  presented_->didPresent();
}

void ViewController::dismiss(bool) {
  auto presented = std::move(presented_);
  presented_.reset();
  if (!presented)
    return;
  presented->presenting_.reset();
  presented->didDismiss();
}

}  // namespace tv::platform
