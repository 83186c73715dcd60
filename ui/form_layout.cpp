/*
 * Keeps an AnchorLayout for each declared container, with the child widgets in the same order as
 * its rules, and writes computed rectangles back onto the widgets. Apply walks containers in
 * declaration order, so parents are laid out before children only when they were declared first.
 * Place needs its parent's Container call beforehand.
 */
#include "ui/form_layout.h"

#include <QWidget>

#include "ui/controls.h"

namespace velmora::ui {

void FormLayout::Container(QWidget* parent, QSize designed, QMargins dockInsets) {
  containers_.push_back(std::unique_ptr<ContainerLayout>(
      new ContainerLayout{parent, AnchorLayout(designed, dockInsets), {}}));
}

void FormLayout::Place(QWidget* child, LayoutRule rule, QRect designed) {
  for (auto& c : containers_) {
    if (c->parent == child->parentWidget()) {
      c->layout.Add(rule, designed);
      c->children.push_back(child);
      child->setGeometry(designed);
      return;
    }
  }
  // Reached only when no declared container is the child's parent; in builds without asserts the
  // child stays unregistered.
  Q_ASSERT_X(false, "FormLayout::Place", "parent declared as a container first");
}

std::pair<FormLayout::ContainerLayout*, int> FormLayout::Find(QWidget* child) {
  for (auto& c : containers_) {
    for (size_t i = 0; i < c->children.size(); ++i) {
      if (c->children[i] == child) return {c.get(), static_cast<int>(i)};
    }
  }
  return {nullptr, -1};
}

void FormLayout::Apply(QWidget* root) {
  for (auto& c : containers_) {
    if (root && c->parent != root && !root->isAncestorOf(c->parent)) continue;
    const std::vector<QRect> rects = c->layout.Compute(c->parent->size());
    // rects and children share indices because Place adds a rule and a child together.
    for (size_t i = 0; i < rects.size(); ++i) {
      QWidget* child = c->children[i];
      child->setGeometry(rects[i]);
      if (auto* pages = qobject_cast<PageControl*>(child)) pages->LayoutPages();
    }
  }
}

void FormLayout::SetFilling(QWidget* panel, bool fill) {
  auto [container, index] = Find(panel);
  if (!container) return;
  if (fill) {
    container->layout.SetRule(index, LayoutRule::Fills());
  } else {
    container->layout.SetRule(index, LayoutRule::Fixed());
    // Fixed takes the panel's current geometry as its new design, so it stays where the filling
    // layout last put it.
    container->layout.SetDesigned(index, panel->geometry());
  }
}

void FormLayout::SetBounds(QWidget* control, QRect bounds) {
  auto [container, index] = Find(control);
  if (container) container->layout.SetDesigned(index, bounds);
  control->setGeometry(bounds);
  Apply(control);
}

void FormLayout::Reposition(QWidget* control, QRect bounds) {
  control->setGeometry(bounds);
  Apply(control);
}

}  // namespace velmora::ui
