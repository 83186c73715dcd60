/*
 * Computes each child's rectangle from its designed rectangle, its rule and how far the parent's
 * size differs from the designed parent. Compute first takes docked strips in order: top, then
 * bottom, then left. Each strip is cut from a free area that starts inside the dock insets and
 * shrinks with every strip. Fill items then share whatever area remains. Undocked items shift or
 * stretch by the size difference according to their anchors.
 */
#include "ui/anchor_layout.h"

#include <algorithm>

namespace velmora::ui {

AnchorLayout::AnchorLayout(QSize designedParent, QMargins dockInsets)
    : designedParent_(designedParent), dockInsets_(dockInsets) {}

int AnchorLayout::Add(LayoutRule rule, QRect designed) {
  items_.push_back({rule, designed});
  // Indices are positions in items_, so Compute's output lines up with them.
  return Count() - 1;
}

namespace {

// One axis of an anchored control: start and length for a parent that grew by `delta`.
void Follow(bool nearAnchor, bool farAnchor, int delta, int& start, int& length) {
  if (farAnchor && nearAnchor) {
    length += delta;
  } else if (farAnchor) {
    start += delta;
  }
}

QRect Normalised(int x, int y, int w, int h) {
  // A parent smaller than designed can make lengths negative; they become 0.
  return QRect(x, y, std::max(w, 0), std::max(h, 0));
}

}  // namespace

std::vector<QRect> AnchorLayout::Compute(QSize parent) const {
  const int dW = parent.width() - designedParent_.width();
  const int dH = parent.height() - designedParent_.height();
  std::vector<QRect> out(items_.size());

  // Free area left by the docked items, as edges.
  int left = dockInsets_.left();
  int top = dockInsets_.top();
  int right = parent.width() - dockInsets_.right();
  int bottom = parent.height() - dockInsets_.bottom();

  auto byDock = [&](Dock dock, auto less) {
    std::vector<size_t> order;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].rule.dock == dock) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return less(items_[a].designed, items_[b].designed);
    });
    return order;
  };

  for (size_t i : byDock(Dock::Top, [](QRect a, QRect b) { return a.top() < b.top(); })) {
    const Item& it = items_[i];
    // Only a top strip with the bottom anchor (see Growing) follows the height change; the clamp
    // keeps it within the free height left.
    int h = it.designed.height() + ((it.rule.anchors & kAnchorBottom) ? dH : 0);
    h = std::clamp(h, 0, std::max(bottom - top, 0));
    out[i] = Normalised(left, top, right - left, h);
    top += h;
  }
  // Lower bottom strips are placed first, so they sit nearest the parent's edge.
  for (size_t i : byDock(Dock::Bottom, [](QRect a, QRect b) { return a.bottom() > b.bottom(); })) {
    const Item& it = items_[i];
    const int h = std::clamp(it.designed.height(), 0, std::max(bottom - top, 0));
    out[i] = Normalised(left, bottom - h, right - left, h);
    bottom -= h;
  }
  for (size_t i : byDock(Dock::Left, [](QRect a, QRect b) { return a.left() < b.left(); })) {
    const Item& it = items_[i];
    int w = it.designed.width() + ((it.rule.anchors & kAnchorRight) ? dW : 0);
    w = std::clamp(w, 0, std::max(right - left, 0));
    out[i] = Normalised(left, top, w, bottom - top);
    left += w;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (it.rule.dock == Dock::Fill) {
      // Every Fill item gets the same leftover area.
      out[i] = Normalised(left, top, right - left, bottom - top);
    } else if (it.rule.dock == Dock::None) {
      int x = it.designed.x(), w = it.designed.width();
      int y = it.designed.y(), h = it.designed.height();
      Follow(it.rule.anchors & kAnchorLeft, it.rule.anchors & kAnchorRight, dW, x, w);
      Follow(it.rule.anchors & kAnchorTop, it.rule.anchors & kAnchorBottom, dH, y, h);
      out[i] = Normalised(x, y, w, h);
    }
  }
  return out;
}

}  // namespace velmora::ui
