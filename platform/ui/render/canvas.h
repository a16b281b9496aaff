#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/host_core.h"
#include "platform/ui/render/picture.h"
#include "platform/ui/style.h"

namespace ui::render {

// A pixel rectangle (what a frame redrew).
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// Draws a host's laid-out tree with Cairo: the content, then what is presented over it (sheets,
// alerts, menus), into pixels it keeps between frames. A frame redraws only the region where
// something changed since the previous one: views whose look, place or focus changed, added or
// removed. Main executor only (it reads the live tree).
class Canvas {
public:
    // `size` in points; the canvas is size x scale pixels.
    Canvas(Size size, double scale = 1);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void resize(Size size, double scale);
    Size size() const;
    double scale() const;
    int pixelWidth() const;
    int pixelHeight() const;
    // The colour behind everything (the window's background).
    void setBackground(Color color);

    // Draws what changed (everything on the first frame or after resize/invalidate). Returns the
    // redrawn region, empty when nothing changed.
    PixelRect draw(HostCore& core);
    // Forgets the previous frame: the next draw redraws everything.
    void invalidate();

    // Animation: when the changes drawn in a frame came in an animated transaction (withAnimation,
    // animation(_:value:)), opacity, scale, offset and fill colours move from what was shown to
    // their new values over the animation's curve, on the dispatch clock. A canvas's first frame
    // shows the end state; so does every frame with animations disabled.
    bool isAnimating() const;
    void setAnimationsEnabled(bool enabled);

    const std::uint32_t* pixels() const;
    int stride() const;  // bytes per row
    Picture picture() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui::render
