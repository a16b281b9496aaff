#pragma once

#include <cairo.h>

namespace ui::render {

// Blurs an ARGB32 image surface in place: three box passes each way, close to a Gaussian whose
// standard deviation is half of `radius` (device pixels), as a blur of that radius looks.
void blurSurface(cairo_surface_t* surface, double radius);

// Copies the pixels of `from` starting at (x, y) into the whole of `to` (both ARGB32 images).
void copyRegion(cairo_surface_t* from, int x, int y, cairo_surface_t* to);

enum class ColourAdjust { brightness, saturation, grayscale };
// brightness adds `amount` to each channel; saturation scales chroma by `amount`; grayscale
// mixes towards grey by `amount` (0...1).
void adjustColours(cairo_surface_t* surface, ColourAdjust kind, double amount);

}  // namespace ui::render
