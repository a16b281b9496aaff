#pragma once

#include "binding/playback_values.h"

namespace tesmora {

// Where a picture goes inside its drawable, for the compositor that shows the memory output's
// frames (libvlc 3.0 hands those over at their decoded size, whatever aspect ratio is set):
// automatic fits the picture's own shape, a ratio fits that shape instead, fill covers the whole
// drawable (the overflow is clipped by the caller). Centred; all sizes in the drawable's units.
struct PictureRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PictureRect&) const = default;
};

// `sampleAspect` is the picture's pixel shape (width over height of one pixel); none or a
// degenerate size gives an empty rectangle.
PictureRect placePicture(const AspectRatio& ratio, double drawableWidth, double drawableHeight, int pictureWidth,
                         int pictureHeight, double sampleAspect = 1.0);

}  // namespace tesmora
