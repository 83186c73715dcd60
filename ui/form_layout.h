#pragma once
// The window's layout registry: every container with the size it was designed
// at, every child with its rule and designed rectangle, applied parents before
// children on each resize. AnchorLayout does the arithmetic of one container;
// this applies it to the widgets.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <memory>
#include <utility>
#include <vector>

#include "ui/anchor_layout.h"

class QWidget;

namespace velmora::ui {

class FormLayout {
 public:
  // Declares a container with its designed size; children are placed later.
  void Container(QWidget* parent, QSize designed, QMargins dockInsets = {});
  // Registers `child` in its parent's layout and gives it its designed place.
  // The parent must have been declared a container.
  void Place(QWidget* child, LayoutRule rule, QRect designed);

  // Applies the rules of every container (or of those inside `root`),
  // parents before children.
  void Apply(QWidget* root = nullptr);

  // Takes a child out of its parent's layout (it keeps its place, and gets
  // its size set directly) or gives it the filling layout back.
  void SetFilling(QWidget* panel, bool fill);
  // Gives a control its place at once and lays out what lies inside it by
  // the same rules; the place is kept until the next layout of its parent.
  void SetBounds(QWidget* control, QRect bounds);
  // Gives a control a place for this layout only and lays out what lies
  // inside it: its designed rectangle stays, so the next layout starts from
  // the design again (a place computed from the window's size must never
  // become the design it grows from).
  void Reposition(QWidget* control, QRect bounds);

 private:
  struct ContainerLayout {
    QWidget* parent;
    AnchorLayout layout;
    std::vector<QWidget*> children;
  };
  std::pair<ContainerLayout*, int> Find(QWidget* child);

  std::vector<std::unique_ptr<ContainerLayout>> containers_;
};

}  // namespace velmora::ui
