/*
 * Keeps the window geometry, the picture-fit switch and the search settings in an INI file between
 * runs. Save clears the file and writes all six keys. Restore applies the geometry and the fit
 * switch each on its own, but the settings only when all four values parse and lie in range. The
 * settings go through the preset buttons and the spin boxes, clicking the preset before the three
 * values are set.
 */
#include "ui/remembered_state.h"

#include <QButtonGroup>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>

#include <optional>

#include "engine/settings.h"
#include "ui/main_form.h"

namespace velmora::ui {
namespace {

// The keys of the file.
constexpr char kGeometry[] = "window/geometry";
constexpr char kFit[] = "window/fit";
constexpr char kPreset[] = "settings/preset";
constexpr char kPoints[] = "settings/points";
constexpr char kDirections[] = "settings/directions";
constexpr char kSensitivity[] = "settings/sensitivity";

// An integer value within [min, max], written as the window writes it.
std::optional<int> Whole(const QSettings& file, const char* key, int min, int max) {
  bool ok = false;
  // The value is read as a string and parsed, so text such as "12abc" fails and is treated the
  // same as a value out of range.
  const int value = file.value(QLatin1String(key)).toString().toInt(&ok);
  if (!ok || value < min || value > max) return std::nullopt;
  return value;
}

// The limits come from RangeOf, so the file can never set more than a spin box allows.
std::optional<int> OfSetting(const QSettings& file, const char* key, Setting setting) {
  const SettingRange range = RangeOf(setting);
  return Whole(file, key, range.Min, range.Max);
}

}  // namespace

QString RememberedState::DefaultFile() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // With no writable configuration location this returns an empty path.
  return config.isEmpty() ? QString() : config + QStringLiteral("/velmora/velmora.conf");
}

void RememberedState::Restore(TMainForm& form) const {
  if (!Active()) return;
  const QSettings file(file_, QSettings::IniFormat);
  // An unreadable or malformed file is ignored as a whole, and the window keeps its defaults.
  if (file.status() != QSettings::NoError) return;

  const QByteArray geometry = file.value(QLatin1String(kGeometry)).toByteArray();
  if (!geometry.isEmpty()) form.restoreGeometry(geometry);
  const QString fit = file.value(QLatin1String(kFit)).toString();
  // Only the exact words "true" and "false" are accepted; anything else leaves FitPictures as it
  // is.
  if (fit == QLatin1String("true") || fit == QLatin1String("false")) {
    form.review().FitPictures = fit == QLatin1String("true");
  }

  // The settings only as a whole: a preset, then the three values, each
  // through its control as the user would set it.
  const std::optional<int> preset = Whole(file, kPreset, 1, 3);
  const std::optional<int> points = OfSetting(file, kPoints, Setting::PointCount);
  const std::optional<int> directions = OfSetting(file, kDirections, Setting::DirectionCount);
  const std::optional<int> sensitivity = OfSetting(file, kSensitivity, Setting::Sensitivity);
  // All four values must be valid before any is applied, so the settings are never restored in
  // part.
  if (!preset || !points || !directions || !sensitivity) return;
  // An id with no button skips the click, but the three values are still set.
  if (QAbstractButton* button = form.presetGroup->button(*preset)) button->click();
  form.sbPixCount->setValue(*points);
  form.sbPixFreq->setValue(*directions);
  form.sbCorrel->setValue(*sensitivity);
}

void RememberedState::Save(const TMainForm& form) const {
  if (!Active()) return;
  QSettings file(file_, QSettings::IniFormat);
  // Whatever else the file held, damaged lines included, goes.
  file.clear();
  file.setValue(QLatin1String(kGeometry), form.saveGeometry());
  file.setValue(QLatin1String(kFit), form.review().FitPictures);
  // checkedId is -1 when no preset is checked. Restore then rejects it as outside 1 to 3, so none
  // of the settings come back.
  file.setValue(QLatin1String(kPreset), form.presetGroup->checkedId());
  file.setValue(QLatin1String(kPoints), form.sbPixCount->value());
  file.setValue(QLatin1String(kDirections), form.sbPixFreq->value());
  file.setValue(QLatin1String(kSensitivity), form.sbCorrel->value());
  // sync writes the file now rather than when the QSettings object is destroyed.
  file.sync();
}

}  // namespace velmora::ui
