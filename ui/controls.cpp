/*
 * Qt widgets used by the window. There are small property helpers and ImageView, which draws one
 * picture in one of several placements. StepScrollBar makes a press on the track step once and
 * then repeat. StaticText shows plain text, can elide each line and reports clicks. PageControl
 * owns a GuardedTabBar and a per-widget proxy style that places the bar, frame and pages by fixed
 * margins. The hook given through SetUserChangeHook is consulted by the bar for mouse, wheel and
 * arrow keys, and by PageControl for Ctrl page-switch keys.
 */
#include "ui/controls.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QStyleOptionTab>
#include <QWheelEvent>

#include <algorithm>

namespace velmora::ui {

int Tag(const QObject* control) {
  // A null control or one never tagged reads as 0.
  return control ? control->property("Tag").toInt() : 0;
}
void SetTag(QObject* control, int tag) {
  control->setProperty("Tag", tag);
}

std::string LocaleSeparator() {
  return QLocale().decimalPoint().toStdString();
}

// --- ImageView ---

ImageView::ImageView(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {}

void ImageView::SetMode(Mode mode) {
  // Setting the same mode again causes no repaint.
  if (mode_ == mode) return;
  mode_ = mode;
  update();
}

void ImageView::SetPicture(const QImage& picture) {
  if (picture_ == picture) return;
  picture_ = picture;
  // AutoSize sizes the widget to the picture; a null picture leaves the size as it is.
  if (mode_ == Mode::AutoSize && !picture_.isNull()) resize(picture_.size());
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter p(this);
  switch (mode_) {
    case Mode::TopLeft:
    case Mode::AutoSize:
      p.drawImage(QPoint(0, 0), picture_);
      break;
    case Mode::Stretch:
      p.drawImage(rect(), picture_);
      break;
    case Mode::Centred: {
      QRect target(QPoint(0, 0), picture_.size());
      // The picture keeps its size; when it is larger than the widget, it is cut off evenly on the
      // sides.
      target.moveCenter(rect().center());
      p.drawImage(target.topLeft(), picture_);
      break;
    }
    case Mode::Fit: {
      // A 200x100 picture in a 100x100 view becomes 100x50, placed from y 25.
      QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
      QRect target(QPoint(0, 0), fitted);
      target.moveCenter(rect().center());
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(target, picture_);
      break;
    }
  }
}

// --- BevelPanel ---

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::NoFrame);
  // Leaves room for the two one-pixel shade lines painted below.
  setContentsMargins(2, 2, 2, 2);
}

void BevelPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  // Outer line raised, inner line sunken.
  qDrawShadePanel(&painter, rect(), palette(), false, 1);
  qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), true, 1);
}

// --- StepScrollBar ---

StepScrollBar::StepScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
  // No page: the thumb takes the style's fixed smallest size.
  setPageStep(0);
}

void StepScrollBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle::SubControl hit = style()->hitTestComplexControl(
        QStyle::CC_ScrollBar, &option, event->position().toPoint(), this);
    // A press on the track moves by a single step, not a page, then repeats after 500 ms every 50
    // ms while held.
    if (hit == QStyle::SC_ScrollBarAddPage || hit == QStyle::SC_ScrollBarSubPage) {
      const SliderAction step =
          hit == QStyle::SC_ScrollBarAddPage ? SliderSingleStepAdd : SliderSingleStepSub;
      trackHeld_ = true;
      setRepeatAction(step, 500, 50);
      triggerAction(step);
      event->accept();
      return;
    }
  }
  QScrollBar::mousePressEvent(event);
}

void StepScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  // The release that ends a track press stops the repeat and does not reach QScrollBar.
  if (trackHeld_) {
    trackHeld_ = false;
    setRepeatAction(SliderNoAction);
    event->accept();
    return;
  }
  QScrollBar::mouseReleaseEvent(event);
}

// --- StaticText ---

StaticText::StaticText(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Captions show file names, which are data: "<b>" in a name is not markup.
  setTextFormat(Qt::PlainText);
}

void StaticText::SetElideLines(bool elide) {
  elideLines_ = elide;
  update();
}

void StaticText::paintEvent(QPaintEvent* event) {
  if (!elideLines_) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  // Lines are laid out inside both the contents rectangle and the label's margin.
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QFontMetrics metrics(font());
  const QStringList lines = text().split(QLatin1Char('\n'));
  const int lineHeight = metrics.height();
  int y = area.top();
  if (!(alignment() & Qt::AlignTop)) {
    // Centres the block of lines when not top-aligned: 3 lines of 15 px in 100 px start 27 px
    // down.
    y += std::max(0, (area.height() - lineHeight * int(lines.size())) / 2);
  }
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  for (const QString& line : lines) {
    // Eliding in the middle keeps both ends of a long file name visible.
    const QString shown = metrics.elidedText(line, Qt::ElideMiddle, area.width());
    painter.drawText(QRect(area.left(), y, area.width(), lineHeight),
                     (alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, shown);
    y += lineHeight;
  }
}

void StaticText::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Emits only when the left button is released over the label.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
}

// --- GuardedTabBar ---

GuardedTabBar::GuardedTabBar(QWidget* parent) : QTabBar(parent) {}

void GuardedTabBar::mousePressEvent(QMouseEvent* event) {
  const int target = tabAt(event->position().toPoint());
  // Only a press on another tab is refused; pressing the current tab still reaches QTabBar.
  if (event->button() == Qt::LeftButton && target >= 0 && target != currentIndex() && !Allowed()) {
    event->accept();
    return;
  }
  QTabBar::mousePressEvent(event);
}

void GuardedTabBar::wheelEvent(QWheelEvent* event) {
  if (!Allowed()) {
    event->accept();
    return;
  }
  QTabBar::wheelEvent(event);
}

void GuardedTabBar::keyPressEvent(QKeyEvent* event) {
  // These keys move between tabs, so they are refused while changes are not allowed.
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!Allowed()) {
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QTabBar::keyPressEvent(event);
}

bool GuardedTabBar::TabLooksEnabled(int index) const {
  // The current tab always looks enabled; the others look enabled only while a change is allowed.
  return isEnabled() && isTabEnabled(index) && (index == currentIndex() || Allowed());
}

void GuardedTabBar::initStyleOption(QStyleOptionTab* option, int tabIndex) const {
  QTabBar::initStyleOption(option, tabIndex);
  if (TabLooksEnabled(tabIndex)) return;
  // Clearing these states makes the style paint the tab as disabled and without hover.
  option->state &= ~(QStyle::State_Enabled | QStyle::State_MouseOver);
  option->palette.setCurrentColorGroup(QPalette::Disabled);
}

QSize GuardedTabBar::tabSizeHint(int index) const {
  QSize size = QTabBar::tabSizeHint(index);
  // Zero or less keeps the style's own height.
  if (tabHeight > 0) size.setHeight(tabHeight);
  return size;
}

// --- PageControl ---

// Places the tab bar, the frame and the pages of one page control at its
// fixed margins; everything else is left to the application's style.
class PageControl::Style : public QProxyStyle {
 public:
  explicit Style(const PageControl* owner)
      : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), owner_(owner) {}

  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    QRect base = QProxyStyle::subElementRect(element, option, widget);
    // Other widgets and calls without an option get the plain style's rectangles.
    if (widget != owner_ || !option) return base;
    const QRect all = option->rect;
    const QMargins m = owner_->PageMargins();
    const QRect pages = all.marginsRemoved(m);
    switch (element) {
      case SE_TabWidgetTabContents:
        return pages;
      case SE_TabWidgetTabPane:
        // The frame starts 3 px above the pages' top margin and runs to the bottom.
        return QRect(all.left(), all.top() + m.top() - 3, all.width(), all.height() - m.top() + 3);
      case SE_TabWidgetTabBar:
        // The bar sits 2 px in from the left, is never wider than the control minus 4, and is as
        // tall as tabHeight.
        return QRect(all.left() + 2, all.top(), std::min(base.width(), all.width() - 4),
                     m.top() - 2);
      default:
        return base;
    }
  }

 private:
  const PageControl* owner_;
};

PageControl::PageControl(QMargins pageMargins, QWidget* parent)
    : QTabWidget(parent), pageMargins_(pageMargins), bar_(new GuardedTabBar(this)) {
  // Tabs fill the top margin less the 2 px the bar's rectangle also leaves.
  bar_->tabHeight = pageMargins.top() - 2;
  setTabBar(bar_);
  style_ = new Style(this);
  setStyle(style_);
}

PageControl::~PageControl() {
  // The widget is given back the default style before the proxy it points to is deleted.
  setStyle(nullptr);
  delete style_;
}

void PageControl::SetUserChangeHook(std::function<bool()> allowed) {
  bar_->userChangeAllowed = std::move(allowed);
}

void PageControl::UserChangeAllowanceChanged() {
  bar_->update();
}

QRect PageControl::PageRect() const {
  return rect().marginsRemoved(pageMargins_);
}

void PageControl::LayoutPages() {
  const QRect pages = PageRect();
  // The tab widget's internal stack is placed inside the margins, and each page fills it from its
  // origin.
  if (auto* stack = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    stack->setGeometry(pages);
  }
  for (int i = 0; i < count(); ++i) widget(i)->setGeometry(QRect(QPoint(0, 0), pages.size()));
}

void PageControl::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  const bool switchesPage = ctrl && (key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                                     key == Qt::Key_PageUp || key == Qt::Key_PageDown);
  // With no hook set, these keys always switch pages; with one that returns false, they are
  // swallowed.
  if (switchesPage && bar_->userChangeAllowed && !bar_->userChangeAllowed()) {
    event->accept();
    return;
  }
  QTabWidget::keyPressEvent(event);
}

}  // namespace velmora::ui
