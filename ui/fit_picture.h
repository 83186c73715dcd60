#pragma once
// A whole picture made to fit a view: scaled down (never up) with its
// proportions kept, smoothly. A 12-megapixel photo is first averaged down by
// whole blocks of pixels in one pass over its bytes, then scaled the rest of
// the way by Qt's smooth scaling, so a fit costs a few milliseconds where
// scaling the 24-bit picture directly would take a good part of a second.

#include <QImage>
#include <QSize>

#include <atomic>

#include "engine/bitmap.h"

namespace velmora::ui {

// The size `picture` takes in `view`: its own when it fits, else the largest
// that fits with the proportions kept.
QSize FitSize(QSize picture, QSize view);

// The picture (blue, green, red bytes) at FitSize, as a 32-bit image. Null
// when `stop` is set meanwhile (it is looked at once per row made).
QImage FitPicture(BitmapView picture, QSize view, const std::atomic<bool>* stop = nullptr);

// The same size at once, a pixel of the picture for each pixel shown: what
// is shown while FitPicture is made on another thread.
QImage QuickFitPicture(BitmapView picture, QSize view);

}  // namespace velmora::ui
