/*
 * Draws every picture the window shows with QPainter rather than loading files. DrawPhoto paints a
 * small framed landscape from a Scene. The icon, the About picture and the preset pictures place
 * two such photos side by side and vary the second one through EditedCopy or SimilarScene. Tab
 * icons are drawn from simple shapes, and the 7 × 7 button glyphs from rows of characters. Each
 * function starts from a fresh canvas made by Blank and returns its own image, so no state is
 * shared between calls.
 */
#include "ui/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

#include "ui/texts.h"
#include "velmora/version.h"

namespace velmora::ui {

namespace {

// How one small landscape photograph looks; the presets vary these to show
// identical, edited and merely similar pictures.
struct Scene {
  // These defaults are the plain photograph, Scene{}, that every picture draws at least once.
  QColor skyTop{70, 130, 200};
  QColor skyBottom{175, 215, 240};
  QColor far{95, 120, 160};
  QColor near{70, 140, 80};
  QColor sun{255, 215, 90};
  // The sun's centre is given as a fraction of the inner photo, so 0.72 and 0.28 put it right of
  // centre and near the top at any size.
  double sunX = 0.72;  // fractions of the photo
  double sunY = 0.28;
  // ridgeShift is added to the wave phase of both ridges, and brightness multiplies every colour
  // through Scaled.
  double ridgeShift = 0.0;
  double brightness = 1.0;
};

// Each channel is multiplied and then clamped: (200, 100, 50) at 1.18 becomes (236, 118, 59),
// while 255 at 1.18 would be 300 and is held at 255. The result is always opaque.
QColor Scaled(const QColor& c, double f) {
  auto ch = [f](int v) { return std::clamp(static_cast<int>(v * f), 0, 255); };
  return QColor(ch(c.red()), ch(c.green()), ch(c.blue()));
}

// A framed photograph with sky, sun, two mountain ridges and a meadow.
void DrawPhoto(QPainter& p, const QRectF& r, const Scene& s, qreal frame) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 246));
  p.drawRoundedRect(r, frame * 0.8, frame * 0.8);
  const QRectF in = r.adjusted(frame, frame, -frame, -frame);
  // The clip keeps the sun and the ridges inside the frame; restore at the end drops it again.
  p.setClipRect(in);
  QLinearGradient sky(in.topLeft(), in.bottomLeft());
  sky.setColorAt(0, Scaled(s.skyTop, s.brightness));
  sky.setColorAt(1, Scaled(s.skyBottom, s.brightness));
  p.fillRect(in, sky);
  // The sun's radius is 12% of the inner height, so it scales with the photo.
  const qreal sunR = in.height() * 0.12;
  p.setBrush(Scaled(s.sun, s.brightness));
  p.drawEllipse(QPointF(in.left() + in.width() * s.sunX, in.top() + in.height() * s.sunY), sunR,
                sunR);
  // The path starts at the bottom left, runs through 25 points across the width and closes along
  // the bottom, giving a filled mountain shape.
  auto ridge = [&](qreal base, qreal height, qreal phase, const QColor& colour) {
    QPainterPath path;
    path.moveTo(in.left(), in.bottom());
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
      const qreal t = static_cast<qreal>(i) / steps;
      // abs(sin) * 0.8 lies in [0, 0.8] and sin * 0.2 in [-0.2, 0.2], so wave lies in [-0.2, 1.0].
      // For the far ridge (base 0.78, height 0.42) the outline therefore stays between 0.36 and
      // about 0.86 of the height.
      const qreal wave =
          std::abs(std::sin((t + phase) * 3.3)) * 0.8 + std::sin((t + phase) * 9) * 0.2;
      path.lineTo(in.left() + in.width() * t, in.top() + in.height() * (base - height * wave));
    }
    path.lineTo(in.right(), in.bottom());
    path.closeSubpath();
    p.setBrush(Scaled(colour, s.brightness));
    p.drawPath(path);
  };
  // The far ridge is drawn first so the near one covers its foot. The near ridge takes 1.7 times
  // the shift, so a shifted scene moves the two ridges by different amounts.
  ridge(0.78, 0.42, 0.1 + s.ridgeShift, s.far);
  ridge(0.95, 0.22, 0.55 + s.ridgeShift * 1.7, s.near);
  p.restore();
  p.save();
  // The outline is drawn after the clip is gone, so it covers the whole rounded frame; its width
  // is at least 1 pixel even on tiny icons.
  p.setPen(QPen(QColor(0, 0, 0, 70), std::max<qreal>(1.0, frame * 0.25)));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, frame * 0.8, frame * 0.8);
  p.restore();
}

// Only colours and brightness change here, so the ridges and the sun stay where the plain scene
// has them.
Scene EditedCopy() {
  Scene s;
  s.brightness = 1.18;
  s.skyTop = QColor(120, 120, 190);
  s.sun = QColor(255, 180, 120);
  return s;
}

// This changes the colours, moves the sun and shifts the ridges, so the second picture differs in
// layout as well as in tone.
Scene SimilarScene() {
  Scene s;
  s.skyTop = QColor(60, 110, 170);
  s.skyBottom = QColor(230, 200, 170);
  s.far = QColor(120, 110, 150);
  s.near = QColor(95, 130, 60);
  s.sunX = 0.3;
  s.sunY = 0.35;
  s.ridgeShift = 0.35;
  return s;
}

void DrawSign(QPainter& p, QPointF centre, qreal size, const QString& sign, const QColor& colour) {
  QFont f = p.font();
  f.setPixelSize(static_cast<int>(size));
  f.setBold(true);
  p.setFont(f);
  p.setPen(colour);
  // The text is centred in a square twice `size` wide around `centre`.
  QRectF box(centre.x() - size, centre.y() - size, 2 * size, 2 * size);
  p.drawText(box, Qt::AlignCenter, sign);
}

QImage Blank(int w, int h, const QColor& fill) {
  // The canvas is premultiplied ARGB, so a transparent fill gives icons a see-through background.
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  return img;
}

// Draws a 7 × 7 glyph from rows of '#' (colour) and '.' (transparent).
QPixmap FromRows(const std::array<const char*, 7>& rows, const QColor& colour) {
  QImage img(7, 7, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      // Any character other than '#' leaves its pixel transparent.
      if (rows[static_cast<size_t>(y)][x] == '#') img.setPixelColor(x, y, colour);
    }
  }
  return QPixmap::fromImage(img);
}

}  // namespace

QImage ProgramIconImage(int size) {
  QImage img = Blank(size, size, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Every coordinate below is a fraction of `size`, so each icon size gets the same drawing
  // scaled.
  const qreal s = size;
  p.save();
  // Each photo is drawn around its own centre after translate and rotate, tilted in opposite
  // directions.
  p.translate(s * 0.40, s * 0.42);
  p.rotate(-10);
  DrawPhoto(p, QRectF(-s * 0.36, -s * 0.27, s * 0.66, s * 0.50), Scene{}, s * 0.04);
  p.restore();
  p.save();
  p.translate(s * 0.60, s * 0.58);
  p.rotate(7);
  DrawPhoto(p, QRectF(-s * 0.32, -s * 0.25, s * 0.66, s * 0.50), Scene{}, s * 0.04);
  p.restore();
  // Magnifying glass over the corner where the two pictures meet.
  const QPointF lens(s * 0.64, s * 0.62);
  const qreal radius = s * 0.16;
  // The handle is drawn first, so the translucent lens drawn next covers its inner end.
  p.setPen(QPen(QColor(60, 60, 70), s * 0.075, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(lens + QPointF(radius * 0.7, radius * 0.7),
             lens + QPointF(radius * 1.55, radius * 1.55));
  p.setPen(QPen(QColor(45, 55, 75), s * 0.04));
  p.setBrush(QColor(220, 240, 255, 110));
  p.drawEllipse(lens, radius, radius);
  return img;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Seven sizes are added, from which QIcon picks the one nearest to where it is shown.
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
  return icon;
}

QImage AboutPicture() {
  QImage img = Blank(400, 300, QColor(198, 195, 198));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient bg(0, 0, 0, 300);
  bg.setColorAt(0, QColor(34, 58, 98));
  bg.setColorAt(0.75, QColor(90, 120, 160));
  bg.setColorAt(1, QColor(198, 195, 198));
  p.fillRect(img.rect(), bg);

  QFont title = p.font();
  title.setPixelSize(44);
  title.setBold(true);
  p.setFont(title);
  // A translucent dark copy drawn 2 pixels right and 2 pixels lower than the light title acts as
  // its shadow.
  p.setPen(QColor(0, 0, 0, 90));
  p.drawText(QRect(2, 20, 400, 56), Qt::AlignHCenter | Qt::AlignVCenter,
             QString::fromUtf8(velmora::texts::kAboutName));
  p.setPen(QColor(250, 246, 230));
  p.drawText(QRect(0, 18, 400, 56), Qt::AlignHCenter | Qt::AlignVCenter,
             QString::fromUtf8(velmora::texts::kAboutName));
  QFont sub = p.font();
  sub.setPixelSize(16);
  sub.setBold(false);
  p.setFont(sub);
  p.setPen(QColor(220, 228, 240));
  p.drawText(QRect(0, 72, 400, 22), Qt::AlignCenter,
             QString::fromUtf8(velmora::texts::kAboutVersionPrefix) +
                 QString::fromLatin1(velmora::kVersion));

  p.save();
  // The two photos sit at x 112 and x 288, mirror images about the sign at x 200.
  p.translate(112, 168);
  p.rotate(-4);
  DrawPhoto(p, QRectF(-75, -52, 150, 104), Scene{}, 6);
  p.restore();
  p.save();
  p.translate(288, 168);
  p.rotate(4);
  DrawPhoto(p, QRectF(-75, -52, 150, 104), EditedCopy(), 6);
  p.restore();
  DrawSign(p, QPointF(200, 166), 34, QStringLiteral("≈"), QColor(255, 230, 140));

  QFont note = p.font();
  note.setPixelSize(12);
  p.setFont(note);
  p.setPen(QColor(40, 44, 60));
  p.drawText(QRect(180, 260, 210, 30), Qt::AlignRight | Qt::AlignVCenter,
             QString::fromUtf8(velmora::texts::kAboutTagline));
  return img;
}

QImage PresetPicture(int preset) {
  QImage img = Blank(200, 150, QColor(236, 233, 226));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF left(8, 38, 82, 64);
  const QRectF right(110, 38, 82, 64);
  // Any preset other than 2 or 3 keeps the plain second scene and the "=" sign, so preset 1 shows
  // two identical photos.
  Scene second;
  QString sign = QStringLiteral("=");
  QColor signColour(40, 120, 60);
  if (preset == 2) {
    second = EditedCopy();
    sign = QStringLiteral("≈");
    signColour = QColor(180, 120, 20);
  } else if (preset == 3) {
    second = SimilarScene();
    sign = QStringLiteral("~");
    signColour = QColor(170, 60, 50);
  }
  DrawPhoto(p, left, Scene{}, 3);
  if (preset == 2) {
    // An edited copy: brighter, a little cropped, with a retouch stroke.
    p.save();
    p.setClipRect(right);
    // The edited photo is drawn larger than `right` and clipped to it, so it looks cropped; the
    // thin frame is then drawn around the clipped area.
    DrawPhoto(p, right.adjusted(-10, -8, 8, 6), second, 3);
    p.restore();
    p.setPen(QPen(QColor(0, 0, 0, 70), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(right);
    p.setPen(QPen(QColor(200, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(right.left() + 14, right.bottom() - 14),
               QPointF(right.left() + 40, right.bottom() - 24));
  } else {
    DrawPhoto(p, right, second, 3);
  }
  DrawSign(p, QPointF(100, 70), 26, sign, signColour);

  // Sensitivity gauge under the pictures: how strict the preset is.
  const int filled = preset == 1 ? 5 : preset == 2 ? 3 : 2;
  // Preset 1 fills 5 dots, preset 2 fills 3 and any other preset fills 2; the rest stay white.
  for (int i = 0; i < 5; ++i) {
    const QRectF dot(64 + i * 16, 120, 10, 10);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(i < filled ? signColour : QColor(250, 250, 250));
    p.drawEllipse(dot);
  }
  return img;
}

QPixmap TabIcon(int index) {
  QImage img = Blank(32, 22, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (index == 0) {
    // Three sliders: the expert settings.
    const std::array<int, 3> knobs{20, 9, 25};
    for (int i = 0; i < 3; ++i) {
      // The three sliders lie at y 4.5, 11 and 17.5 within the 22-pixel height.
      const qreal y = 4.5 + i * 6.5;
      p.setPen(QPen(QColor(90, 90, 100), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(3, y), QPointF(29, y));
      p.setPen(QPen(QColor(30, 60, 120), 1));
      p.setBrush(QColor(90, 150, 230));
      p.drawEllipse(QPointF(knobs[static_cast<size_t>(i)], y), 3, 3);
    }
  } else {
    // Three preset cards, the first one chosen.
    for (int i = 0; i < 3; ++i) {
      const QRectF card(2 + i * 10, 4, 8, 14);
      p.setPen(QPen(QColor(70, 70, 80), 1));
      p.setBrush(i == 0 ? QColor(240, 190, 60) : QColor(225, 225, 230));
      p.drawRoundedRect(card, 1.5, 1.5);
    }
  }
  return QPixmap::fromImage(img);
}

QPixmap ButtonGlyph(Glyph glyph) {
  switch (glyph) {
    case Glyph::Add:
      return FromRows({"...#...", "...#...", "...#...", "#######", "...#...", "...#...", "...#..."},
                      QColor(20, 130, 40));
    case Glyph::StrikeOut:
      return FromRows({".......", ".......", ".......", "#######", ".......", ".......", "......."},
                      QColor(150, 40, 40));
    case Glyph::Erase:
    // Erase and Delete share the same cross glyph.
    case Glyph::Delete:
      return FromRows({"#.....#", ".#...#.", "..#.#..", "...#...", "..#.#..", ".#...#.", "#.....#"},
                      QColor(190, 30, 30));
    case Glyph::Next:
      return FromRows({"#......", "###....", "#####..", "#######", "#####..", "###....", "#......"},
                      QColor(30, 70, 160));
    case Glyph::Go:
      return FromRows({"#..#...", "##.##..", "###.##.", "###..##", "###.##.", "##.##..", "#..#..."},
                      QColor(20, 130, 40));
    case Glyph::Swap:
      return FromRows({".....#.", "######.", ".....#.", ".......", ".#.....", ".######", ".#....."},
                      QColor(30, 70, 160));
    case Glyph::Skip:
      return FromRows({"......#", ".....##", "#...##.", "##.##..", ".###...", "..#....", "......."},
                      QColor(20, 130, 40));
    case Glyph::Stop:
      return FromRows({"#######", "#######", "#######", "#######", "#######", "#######", "#######"},
                      QColor(170, 30, 30));
  }
  // A value outside the enum gives a null pixmap.
  return {};
}

}  // namespace velmora::ui
