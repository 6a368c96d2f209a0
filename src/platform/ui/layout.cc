/*
 * Lays out a view tree from its equality constraints and keeps the main screen's roots sized to
 * it. layoutIfNeeded gathers every constraint held in the subtree, then walks the tree top-down.
 * It frames each subview from the constraints whose first item it is, measured against its
 * superview, that superview's safe-area guide or a sibling. MainScreen gives each root the
 * screen's bounds and insets, then runs that pass.
 */
#include "platform/ui/layout.h"

#include <optional>

namespace tv::platform {
namespace {

// Reads one attribute from a rectangle; centers are halfway along, so {10, 0, 100, 40} gives
// kCenterX 60.
double valueOf(const Rect& r, LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::kLeft:
      return r.x;
    case LayoutAttribute::kRight:
      return r.x + r.width;
    case LayoutAttribute::kTop:
      return r.y;
    case LayoutAttribute::kBottom:
      return r.y + r.height;
    case LayoutAttribute::kWidth:
      return r.width;
    case LayoutAttribute::kHeight:
      return r.height;
    case LayoutAttribute::kCenterX:
      return r.x + r.width / 2;
    case LayoutAttribute::kCenterY:
      return r.y + r.height / 2;
  }
  return 0;
}

// The rectangle of a constraint's second item in `parent`'s bounds: the parent itself,
// its safe-area guide, or a sibling; absent for anything else.
std::optional<Rect> rectInParent(const LayoutItem& item, const View& parent) {
  // An item whose view is gone, or that is neither the parent nor one of its direct children,
  // leaves its constraint unused.
  auto view = item.view.lock();
  if (!view)
    return std::nullopt;
  if (view.get() == &parent)
    return item.isGuide ? LayoutGuide{view}.layoutFrame() : parent.bounds();
  // Siblings are solved in subview order, so a sibling framed later is read at its old frame.
  if (!item.isGuide && view->superview().get() == &parent)
    return view->frame;
  return std::nullopt;
}

// Sets the frame of `child` of `parent` from the equalities that constrain it.
void solve(View& child, View& parent, const std::vector<const LayoutConstraint*>& constraints) {
  std::optional<double> width, height, left, right, top, bottom, centerX, centerY;
  // Constraints are applied in order, so a later one on the same attribute replaces an earlier
  // one.
  for (const LayoutConstraint* c : constraints) {
    if (c->relation != LayoutRelation::kEqual)
      continue;
    auto second = rectInParent(c->secondItem, parent);
    if (!second)
      continue;
    double value = c->multiplier * valueOf(*second, c->secondAttribute) + c->constant;
    switch (c->firstAttribute) {
      case LayoutAttribute::kWidth:
        width = value;
        break;
      case LayoutAttribute::kHeight:
        height = value;
        break;
      case LayoutAttribute::kLeft:
        left = value;
        break;
      case LayoutAttribute::kRight:
        right = value;
        break;
      case LayoutAttribute::kTop:
        top = value;
        break;
      case LayoutAttribute::kBottom:
        bottom = value;
        break;
      case LayoutAttribute::kCenterX:
        centerX = value;
        break;
      case LayoutAttribute::kCenterY:
        centerY = value;
        break;
    }
  }
  auto intrinsic = child.intrinsicContentSize();
  Rect frame = child.frame;
  // Two opposite edges give a size only when none was set: left 16 and right 374 give width 358.
  if (left && right && !width)
    width = *right - *left;
  if (top && bottom && !height)
    height = *bottom - *top;
  // Size falls back to the intrinsic content size, then to the current frame.
  frame.width = width.value_or(intrinsic ? intrinsic->width : frame.width);
  frame.height = height.value_or(intrinsic ? intrinsic->height : frame.height);
  // An edge beats the opposite edge, which beats the center: with right 374 and width 100, x is
  // 274. With none of these, x stays.
  if (left)
    frame.x = *left;
  else if (right)
    frame.x = *right - frame.width;
  else if (centerX)
    frame.x = *centerX - frame.width / 2;
  if (top)
    frame.y = *top;
  else if (bottom)
    frame.y = *bottom - frame.height;
  else if (centerY)
    frame.y = *centerY - frame.height / 2;
  child.frame = frame;
}

// Depth-first, so constraints a view holds for its descendants are found too.
void collect(const View& view, std::vector<const LayoutConstraint*>& out) {
  for (const auto& c : view.constraints())
    out.push_back(c.get());
  for (const auto& sub : view.subviews())
    collect(*sub, out);
}

void layOut(View& view, const std::vector<const LayoutConstraint*>& all) {
  for (const auto& sub : view.subviews()) {
    // Such a view keeps its frame, but its subviews are still laid out below.
    if (sub->translatesAutoresizingMaskIntoConstraints)
      continue;
    std::vector<const LayoutConstraint*> mine;
    for (const LayoutConstraint* c : all)
      if (c->firstItem.view.lock() == sub && !c->firstItem.isGuide)
        mine.push_back(c);
    // All siblings are framed before any subtree is visited.
    solve(*sub, view, mine);
  }
  for (const auto& sub : view.subviews())
    layOut(*sub, all);
}

}  // namespace

Rect LayoutGuide::layoutFrame() const {
  auto view = owningView.lock();
  if (!view)
    return {};
  // With bounds 390 × 844 at the origin and insets of 47 top and 34 bottom, the guide is {0, 47,
  // 390, 763}.
  Rect b = view->bounds();
  const EdgeInsets& i = view->safeAreaInsets;
  return {b.x + i.left, b.y + i.top, b.width - i.left - i.right, b.height - i.top - i.bottom};
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::Make(LayoutItem firstItem,
                                                         LayoutAttribute firstAttribute,
                                                         LayoutRelation relation,
                                                         LayoutItem secondItem,
                                                         LayoutAttribute secondAttribute,
                                                         double multiplier,
                                                         double constant) {
  return std::make_shared<LayoutConstraint>(
      LayoutConstraint{std::move(firstItem), firstAttribute, relation, std::move(secondItem),
                       secondAttribute, multiplier, constant});
}

LayoutGuide View::safeAreaLayoutGuide() {
  // Empty, and its frame empty, unless the view is owned by a shared_ptr.
  return LayoutGuide{weak_from_this()};
}

void View::addConstraints(std::vector<std::shared_ptr<LayoutConstraint>> constraints) {
  for (auto& c : constraints)
    if (c)
      constraints_.push_back(std::move(c));
}

void View::layoutIfNeeded() {
  std::vector<const LayoutConstraint*> all;
  collect(*this, all);
  layOut(*this, all);
}

MainScreen& MainScreen::current() {
  return Device::current().get<MainScreen>();
}

std::unique_ptr<MainScreen> MainScreen::Create(Device&) {
  return std::make_unique<MainScreen>();
}

void MainScreen::setBounds(Size size, EdgeInsets insets) {
  bounds_ = {0, 0, size.width, size.height};
  insets_ = insets;
  // Roots whose views are gone are dropped first, so every remaining lock() yields a view.
  std::erase_if(roots_, [](const auto& r) { return r.expired(); });
  for (const auto& r : roots_)
    place(*r.lock());
}

void MainScreen::show(const std::shared_ptr<View>& root) {
  if (!root)
    return;
  // The same root shown twice is kept twice and placed twice on each change.
  roots_.push_back(root);
  place(*root);
}

void MainScreen::place(View& root) const {
  root.frame = bounds_;
  root.safeAreaInsets = insets_;
  root.layoutIfNeeded();
}

}  // namespace tv::platform
