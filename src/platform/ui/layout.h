// Constraint layout for the views of ui.h, and the device's main screen.
//
// A constraint ties one attribute of a view to an attribute of another item (a view or
// a view's safe-area layout guide): first = multiplier × second + constant. The layout
// pass (`View::layoutIfNeeded`) solves the equalities that tie a view whose
// `translatesAutoresizingMaskIntoConstraints` is off to its superview or to the
// superview's safe-area guide; a view's size comes from width and height constraints
// or else from its intrinsic content size. Other relations and items are kept but do
// not move anything. Frames may have fractions.
//
// Threads: main thread only. Ownership: a view owns the constraints added to it; a
// constraint refers to its items weakly.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/device.h"
#include "platform/ui/ui.h"

namespace tv::platform {

enum class LayoutAttribute { kLeft, kRight, kTop, kBottom, kWidth, kHeight, kCenterX, kCenterY };
enum class LayoutRelation { kLessThanOrEqual, kEqual, kGreaterThanOrEqual };

// The area of a view its content should keep to: its bounds less its safe-area insets.
struct LayoutGuide {
  std::weak_ptr<View> owningView;
  // The guide's rectangle in its owning view's bounds; empty when that view is gone.
  Rect layoutFrame() const;
};

// One end of a constraint: a view, or a layout guide.
struct LayoutItem {
  template <class V>
  LayoutItem(const std::shared_ptr<V>& view) : view(std::static_pointer_cast<View>(view)) {}
  LayoutItem(const LayoutGuide& guide) : view(guide.owningView), isGuide(true) {}
  std::weak_ptr<View> view;
  bool isGuide = false;
};

struct LayoutConstraint {
  // Shared, as views hold their constraints.
  static std::shared_ptr<LayoutConstraint> Make(LayoutItem firstItem,
                                                LayoutAttribute firstAttribute,
                                                LayoutRelation relation,
                                                LayoutItem secondItem,
                                                LayoutAttribute secondAttribute,
                                                double multiplier,
                                                double constant);

  const LayoutItem firstItem;
  const LayoutAttribute firstAttribute;
  const LayoutRelation relation;
  const LayoutItem secondItem;
  const LayoutAttribute secondAttribute;
  const double multiplier;
  const double constant;
};

// The device's screen: its size in points and the insets its safe area keeps clear
// (a phone of 390 × 844 points with 47 points at the top and 34 at the bottom until
// changed). Root views shown on it take its bounds and insets and are laid out, now and
// whenever the screen changes. Holds the root views weakly.
class MainScreen : public Service {
 public:
  static MainScreen& current();
  static std::unique_ptr<MainScreen> Create(Device& device);

  Rect bounds() const { return bounds_; }
  EdgeInsets safeAreaInsets() const { return insets_; }
  void setBounds(Size size, EdgeInsets insets);
  void show(const std::shared_ptr<View>& root);

 private:
  void place(View& root) const;

  Rect bounds_{0, 0, 390, 844};
  EdgeInsets insets_{47, 0, 34, 0};
  std::vector<std::weak_ptr<View>> roots_;
};

}  // namespace tv::platform
