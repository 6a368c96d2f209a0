// The small part of a UI kit the runtime and the shell drive: views with a frame,
// colour, opacity and alpha; view controllers that present other controllers; popover
// anchoring. The simulated device keeps them as plain objects a test can inspect; a
// real window system (the web view's host) mirrors what it needs from them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv::platform {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
  static Color black() { return {0, 0, 0, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
  bool operator==(const Color&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

class Window;
struct LayoutConstraint;
struct LayoutGuide;
class Scene;

// Main thread only.
class View : public std::enable_shared_from_this<View> {
 public:
  virtual ~View() = default;

  Rect frame;
  Rect bounds() const { return {0, 0, frame.width, frame.height}; }
  double alpha = 1.0;
  bool opaque = true;
  bool hidden = false;
  std::optional<Color> backgroundColor;

  void addSubview(std::shared_ptr<View> view);
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // The window the view is in, through its ancestors; absent when not in a window.
  virtual Window* window() const;

  // Layout (layout.h): the insets the safe area keeps clear, whether the frame is set
  // by hand (true) or by constraints, and the size the view asks for when constraints
  // give it none.
  EdgeInsets safeAreaInsets;
  bool translatesAutoresizingMaskIntoConstraints = true;
  virtual std::optional<Size> intrinsicContentSize() const { return std::nullopt; }
  LayoutGuide safeAreaLayoutGuide();
  void addConstraints(std::vector<std::shared_ptr<LayoutConstraint>> constraints);
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  // Sets the frames of the constrained views of this subtree now.
  void layoutIfNeeded();
  // The window system's own widget that shows this view (a GtkWidget* on Linux), when
  // the view has one; the host view puts it on screen at the view's frame.
  virtual void* nativeWidget() const { return nullptr; }

 private:
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  std::weak_ptr<View> superview_;
};

class ViewController;

class Window : public View {
 public:
  Window() = default;
  explicit Window(Scene* scene) : windowScene(scene) {}

  std::shared_ptr<ViewController> rootViewController;
  bool isKeyWindow = false;
  bool isVisible = false;
  Scene* windowScene = nullptr;  // not owned; a scene outlives its windows
  // Shows the window with its root view controller's view (loaded now) inside it.
  void makeKeyAndVisible();
  Window* window() const override { return const_cast<Window*>(this); }
};

// Where a controller's popover points: a view and a rectangle in it.
struct PopoverAnchor {
  std::weak_ptr<View> sourceView;
  Rect sourceRect;
  unsigned permittedArrowDirections = 0;  // 0: no arrow
};

// Main thread only.
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  virtual ~ViewController() = default;

  // The root view, created on first use by loadView().
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }

  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  // The controller that presents this one; absent when it is not presented.
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  // Presents `controller` unless this controller already presents one.
  virtual void present(std::shared_ptr<ViewController> controller, bool animated);
  virtual void dismiss(bool animated);

  // The view life cycle, called by whoever shows the controller's view.
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}

  // Set by centrePopover and friends; read by whoever shows the popover.
  PopoverAnchor popoverAnchor;

 protected:
  virtual std::shared_ptr<View> loadView() { return std::make_shared<View>(); }
  virtual void viewDidLoad() {}
  // Run on the presented controller once it is presented and once it is dismissed: the
  // place where a controller that a window system draws shows or closes itself.
  virtual void didPresent() {}
  virtual void didDismiss() {}

 private:
  std::shared_ptr<View> view_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
};

}  // namespace tv::platform
