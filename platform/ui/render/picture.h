#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui::render {

// Pixels in Cairo's and SDL's ARGB8888 layout: one 32-bit word per pixel, alpha premultiplied,
// rows packed (`width` words each).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    struct RGBA {
        int r = 0, g = 0, b = 0, a = 0;  // 0...255, not premultiplied
        bool operator==(const RGBA&) const = default;
    };
    std::uint32_t word(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    RGBA at(int x, int y) const;
    // Writes a PNG file; false (with nothing left behind) when it cannot.
    bool writePNG(const std::string& path) const;
};

}  // namespace ui::render
