// Writes the program icon as a PNG for the desktop menu: make_icon <file> [size].

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "ui/pictures.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output.png> [size]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int size = argc > 2 ? std::atoi(argv[2]) : 256;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "size must lie in 16..1024\n");
    return 2;
  }
  if (!velmora::ui::ProgramIconImage(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
