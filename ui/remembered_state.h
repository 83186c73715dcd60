#pragma once
// What the window keeps between launches: its place and size, whether found
// pairs are shown whole (the fit view), and the last settings used (the
// pressed preset and the three values). Kept in a small settings file of
// the desktop's usual place; without one the window starts as it always
// has, at the first preset, in the middle of the screen.

#include <QString>

class TMainForm;

namespace velmora::ui {

class RememberedState {
 public:
  // `file` empty: nothing is read or kept.
  explicit RememberedState(QString file = {}) : file_(std::move(file)) {}

  // $XDG_CONFIG_HOME/velmora/velmora.conf (~/.config/... when unset).
  static QString DefaultFile();

  // Puts what the file holds onto the freshly made window. A missing,
  // unreadable or damaged file, and any value that is not what the window
  // could have written, leave the fresh start.
  void Restore(TMainForm& form) const;
  // Writes what the window holds now, replacing the whole file.
  void Save(const TMainForm& form) const;
  bool Active() const { return !file_.isEmpty(); }

 private:
  QString file_;
};

}  // namespace velmora::ui
