#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

namespace ui::render {

// A decoded image ready to draw: premultiplied ARGB8888, rows packed.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::size_t cost() const { return pixels.size() * 4; }
};

// Where the backend finds the pixels of asset and URL images (the image pipeline installs one).
// Called on the drawing thread; must not block on the network: an image not ready yet is
// nothing, and the backend draws a neutral placeholder in its place.
class BitmapSource {
public:
    virtual ~BitmapSource() = default;
    // `pixelSize` is the size the image is drawn at, in pixels, for downsampling.
    virtual std::shared_ptr<const Bitmap> bitmap(const ImageSource& source, Size pixelSize) = 0;
    // Whether the picture moves by itself (an animated GIF): the backend then keeps drawing
    // frames while it is on screen.
    virtual bool isAnimated(const ImageSource&) { return false; }
};

std::shared_ptr<BitmapSource> bitmapSource();
// Installs a source (nullptr: none, every image draws its placeholder); returns the previous one.
std::shared_ptr<BitmapSource> setBitmapSource(std::shared_ptr<BitmapSource> source);

}  // namespace ui::render
