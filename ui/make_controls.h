#pragma once
// How the window's pages make their controls: each with its objectName, the
// designed font weight, tool tip and glyph. Shared by the pages that build
// parts of the window.

#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QMargins>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QString>

#include <string>
#include <utility>

#include "engine/settings.h"
#include "ui/controls.h"
#include "ui/error_report.h"
#include "ui/pictures.h"

namespace velmora::ui {

// A group box's frame and caption, which docked children leave free.
inline constexpr QMargins kGroupInsets(2, 15, 2, 2);

template <typename W, typename... Args>
W* Make(QWidget* parent, const char* name, Args&&... args) {
  W* w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A control's tool tip: what it does, in a sentence or two; %1 is filled
// with `sensitivity` (thousandths) as the settings page writes it.
inline void Explain(QWidget* w, const char* text, const std::string& separator = {},
                    int sensitivity = 0) {
  QString tip = QString::fromUtf8(text);
  if (sensitivity > 0) {
    tip = tip.arg(QString::fromStdString(velmora::SensitivityText(sensitivity, separator)));
  }
  w->setToolTip(WrappingToolTip(tip));
}

inline void SetBold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

inline QPushButton* MakeBitButton(QWidget* parent, const char* name, const QString& text,
                                  Glyph glyph) {
  auto* b = Make<QPushButton>(parent, name, text);
  b->setIcon(QIcon(ButtonGlyph(glyph)));
  b->setIconSize(QSize(7, 7));
  return b;
}

// A bar of the pair viewer: its thumb has one fixed size, and its arrows and
// its track move it by one pixel.
inline QScrollBar* MakeViewerBar(QWidget* parent, const char* name, Qt::Orientation orientation,
                                 int tag) {
  auto* bar = Make<StepScrollBar>(parent, name, orientation);
  SetTag(bar, tag);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setSingleStep(1);
  return bar;
}

inline StaticText* MakeStaticText(QWidget* parent, const char* name, const QString& text) {
  auto* st = Make<StaticText>(parent, name, text);
  st->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  st->setLineWidth(1);
  st->setAlignment(Qt::AlignCenter);
  SetBold(st);
  return st;
}

inline QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* p = Make<QFrame>(parent, name);
  p->setFrameStyle(QFrame::NoFrame);
  return p;
}

// A key that clicks `button`; like the button it only works while the
// button is shown and enabled.
inline void ClickOnKey(QAbstractButton* button, const QKeySequence& key) {
  auto* shortcut = new QShortcut(key, button);
  shortcut->setAutoRepeat(false);
  QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

}  // namespace velmora::ui
