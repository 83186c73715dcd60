#pragma once
// Places child rectangles the way the window was designed: each child keeps
// its designed rectangle at the designed parent size and follows size changes
// by its rule (anchored to edges, docked as a strip, or filling what the
// strips leave). Pure arithmetic, so it is tested without widgets.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <vector>

namespace velmora::ui {

enum class Dock { None, Top, Bottom, Left, Fill };

enum Anchor : unsigned { kAnchorLeft = 1, kAnchorTop = 2, kAnchorRight = 4, kAnchorBottom = 8 };

struct LayoutRule {
  Dock dock = Dock::None;
  unsigned anchors = kAnchorLeft | kAnchorTop;

  static LayoutRule Fixed() { return {}; }
  static LayoutRule Right() { return {Dock::None, kAnchorRight | kAnchorTop}; }
  static LayoutRule Bottom() { return {Dock::None, kAnchorLeft | kAnchorBottom}; }
  static LayoutRule RightBottom() { return {Dock::None, kAnchorRight | kAnchorBottom}; }
  static LayoutRule LeftRight() { return {Dock::None, kAnchorLeft | kAnchorRight | kAnchorTop}; }
  static LayoutRule TopBottom() { return {Dock::None, kAnchorLeft | kAnchorTop | kAnchorBottom}; }
  static LayoutRule TopStrip() { return {Dock::Top, kAnchorLeft | kAnchorTop | kAnchorRight}; }
  static LayoutRule BottomStrip() {
    return {Dock::Bottom, kAnchorLeft | kAnchorBottom | kAnchorRight};
  }
  static LayoutRule LeftStrip() { return {Dock::Left, kAnchorLeft | kAnchorTop | kAnchorBottom}; }
  static LayoutRule Fills() {
    return {Dock::Fill, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom};
  }
  // A strip whose far edge also keeps its distance to the parent's far edge,
  // so it grows with the parent.
  LayoutRule Growing() const {
    LayoutRule r = *this;
    if (dock == Dock::Left) r.anchors |= kAnchorRight;
    if (dock == Dock::Top) r.anchors |= kAnchorBottom;
    return r;
  }
  bool operator==(const LayoutRule&) const = default;
};

class AnchorLayout {
 public:
  // `dockInsets`: the part of the parent that docked children never cover
  // (a group box's frame and caption, for instance).
  explicit AnchorLayout(QSize designedParent, QMargins dockInsets = {});

  // Returns the item's index.
  int Add(LayoutRule rule, QRect designed);
  void SetRule(int index, LayoutRule rule) { items_.at(static_cast<size_t>(index)).rule = rule; }
  void SetDesigned(int index, QRect designed) {
    items_.at(static_cast<size_t>(index)).designed = designed;
  }
  LayoutRule Rule(int index) const { return items_.at(static_cast<size_t>(index)).rule; }
  QRect Designed(int index) const { return items_.at(static_cast<size_t>(index)).designed; }
  int Count() const { return static_cast<int>(items_.size()); }

  // Rectangles of all items, in the order they were added, for a parent of
  // the given size. Docking order: top strips (upper first), bottom strips
  // (lower first), left strips (leftmost first), then the filling items.
  std::vector<QRect> Compute(QSize parent) const;

 private:
  struct Item {
    LayoutRule rule;
    QRect designed;
  };
  QSize designedParent_;
  QMargins dockInsets_;
  std::vector<Item> items_;
};

}  // namespace velmora::ui
