#pragma once
// Small widgets the window is built from where Qt has no exact counterpart:
// a picture control, a clickable static text and a page control whose user
// page changes can be refused and whose pages have fixed margins.

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <string>

namespace velmora::ui {

// The integer Tag of a control (0 when it has none).
int Tag(const QObject* control);
void SetTag(QObject* control, int tag);

// The decimal separator of the user's locale, as numbers are shown and typed.
std::string LocaleSeparator();

// Shows one picture: at its top left corner unscaled, stretched to the
// control, scaled to fit with its proportions kept, or with the control
// sized to the picture.
class ImageView : public QWidget {
  Q_OBJECT
 public:
  // Centred: unscaled, in the middle of the control.
  enum class Mode { TopLeft, Stretch, Fit, AutoSize, Centred };
  explicit ImageView(Mode mode, QWidget* parent = nullptr);
  void SetMode(Mode mode);
  Mode GetMode() const { return mode_; }

  // Shows a copy of `picture`; repaints only when it differs from the shown one,
  // so drawing the same picture again from a paint handler costs no new paint.
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }
  void ClearPicture() { SetPicture(QImage()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Mode mode_;
  QImage picture_;
};

// A static text that reports clicks.
class StaticText : public QLabel {
  Q_OBJECT
 public:
  explicit StaticText(const QString& text, QWidget* parent = nullptr);
  // Lines too long for the box lose their middle ("…") instead of both ends,
  // so a long path still shows where it starts and which file it names.
  void SetElideLines(bool elide);
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool elideLines_ = false;
};

// A panel with a raised outer and a lowered inner bevel, a pixel each.
class BevelPanel : public QFrame {
  Q_OBJECT
 public:
  explicit BevelPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A scroll bar whose thumb keeps one fixed size (it shows no proportion of
// the view) and which moves by one step for its arrows and for a click into
// its free track alike, repeating while the button is held.
class StepScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  StepScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool trackHeld_ = false;
};

// A tab bar that asks before the user changes the current tab by mouse,
// wheel or keyboard. Program changes (setCurrentIndex) never ask.
class GuardedTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit GuardedTabBar(QWidget* parent = nullptr);
  std::function<bool()> userChangeAllowed;
  // Height of the tabs; 0 keeps the style's own.
  int tabHeight = 0;
  // While user changes are refused, every tab but the current one is drawn
  // disabled, so the tabs show that they cannot be chosen.
  bool TabLooksEnabled(int index) const;

 protected:
  void initStyleOption(QStyleOptionTab* option, int tabIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QSize tabSizeHint(int index) const override;

 private:
  bool Allowed() const { return !userChangeAllowed || userChangeAllowed(); }
};

// A page control whose pages always lie at fixed margins inside it, so that
// every page has the same, predictable size even while it is hidden.
class PageControl : public QTabWidget {
  Q_OBJECT
 public:
  PageControl(QMargins pageMargins, QWidget* parent = nullptr);
  ~PageControl() override;

  // Asked before every page change the user makes; true allows it.
  void SetUserChangeHook(std::function<bool()> allowed);
  // Draws the tabs again after the hook's answer changed.
  void UserChangeAllowanceChanged();
  bool TabLooksEnabled(int index) const { return bar_->TabLooksEnabled(index); }
  QMargins PageMargins() const { return pageMargins_; }
  // The pages' rectangle inside the control for its current size.
  QRect PageRect() const;
  // Gives the page stack and every page their geometry at once, without
  // waiting for resize events that hidden widgets receive only when shown.
  void LayoutPages();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QMargins pageMargins_;
  GuardedTabBar* bar_;
  class Style;
  Style* style_;
};

}  // namespace velmora::ui
