// The settings page: each scroll bar holds one setting and its edit box shows
// it; typed values apply on Enter; the presets set all three.

#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>

#include "engine/settings.h"
#include "ui/main_form.h"

using velmora::Setting;

namespace {

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

bool IsDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

constexpr QChar kBackspace(8);
constexpr QChar kEnter(13);

}  // namespace

void TMainForm::sbPixCountChange(QObject* Sender) {
  switch (velmora::ui::Tag(Sender)) {
    case 1:
      edPixCount->setText(Text(velmora::IntegerText(sbPixCount->value())));
      break;
    case 2:
      edPixFreq->setText(Text(velmora::IntegerText(sbPixFreq->value())));
      break;
    case 3:
      edCorrel->setText(Text(velmora::SensitivityText(sbCorrel->value(), separator_)));
      break;
    default:
      break;
  }
  Repaint();
}

void TMainForm::edPixCountKeyPress(QObject* Sender, QChar& Key) {
  if (Key != kBackspace && Key != kEnter && !IsDigit(Key)) {
    Key = QChar();
    return;
  }
  if (Key != kEnter) return;
  const bool points = velmora::ui::Tag(Sender) == 1;
  QLineEdit* edit = points ? edPixCount : edPixFreq;
  QScrollBar* bar = points ? sbPixCount : sbPixFreq;
  const std::optional<int> value = velmora::TypedCountValue(
      points ? Setting::PointCount : Setting::DirectionCount, edit->text().toStdString());
  if (value) {
    // Moving the bar rewrites the box through its change handler.
    bar->setValue(*value);
  } else {
    edit->setText(Text(velmora::IntegerText(bar->value())));
  }
}

void TMainForm::edCorrelKeyPress(QObject*, QChar& Key) {
  // The comma, and the separator the box itself shows under the user's
  // locale (a period under an English one), so its text can be typed back.
  const std::string& separator = separator_;
  const bool isSeparator = Key == QLatin1Char(',') || QString(Key).toStdString() == separator;
  if (Key != kBackspace && Key != kEnter && !isSeparator && !IsDigit(Key)) {
    Key = QChar();
    return;
  }
  if (Key != kEnter) return;
  const std::optional<int> value =
      velmora::TypedSensitivityValue(edCorrel->text().toStdString(), separator);
  if (value) {
    sbCorrel->setValue(*value);
  } else {
    edCorrel->setText(Text(velmora::SensitivityText(sbCorrel->value(), separator)));
  }
}

void TMainForm::sbCh1Click(QObject* Sender) {
  auto* button = qobject_cast<QToolButton*>(Sender);
  if (!button || !button->isChecked()) return;
  const int preset = velmora::ui::Tag(button);
  // Each bar notifies only when its value really changes.
  sbPixCount->setValue(velmora::PresetValue(Setting::PointCount, preset));
  sbPixFreq->setValue(velmora::PresetValue(Setting::DirectionCount, preset));
  sbCorrel->setValue(velmora::PresetValue(Setting::Sensitivity, preset));
}
