#pragma once
// Every picture the window shows, drawn by code: the program icon, the About
// picture, the three preset pictures, the tab icons and the button glyphs.

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace velmora::ui {

// The program icon at `size` × `size` pixels.
QImage ProgramIconImage(int size);
QIcon ProgramIcon();

// 400 × 300: program name, version and a stylised pair of pictures.
QImage AboutPicture();

// 200 × 150 for preset 1 (identical pictures), 2 (an edited copy) and
// 3 (similar pictures).
QImage PresetPicture(int preset);

// 32 × 22: 0 the expert tab, 1 the quick setup tab.
QPixmap TabIcon(int index);

enum class Glyph { Add, StrikeOut, Erase, Next, Go, Swap, Delete, Skip, Stop };
// 7 × 7 button glyphs.
QPixmap ButtonGlyph(Glyph glyph);

}  // namespace velmora::ui
