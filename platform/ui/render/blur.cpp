#include "platform/ui/render/blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ui::render {

namespace {

// One box pass of half-width r along a line of n pixels, `step` words apart.
void boxLine(const std::uint32_t* in, std::uint32_t* out, int n, int step, int r) {
    if (n <= 0) return;
    const int window = 2 * r + 1;
    std::uint32_t sum[4] = {0, 0, 0, 0};
    auto add = [&](std::uint32_t p, int sign) {
        for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((p >> (8 * c)) & 0xFF);
    };
    auto px = [&](int i) { return in[std::clamp(i, 0, n - 1) * step]; };
    for (int i = -r; i <= r; ++i) add(px(i), 1);
    for (int i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        for (int c = 0; c < 4; ++c) v |= ((sum[c] + window / 2) / window) << (8 * c);
        out[i * step] = v;
        add(px(i + r + 1), 1);
        add(px(i - r), -1);
    }
}

}  // namespace

void blurSurface(cairo_surface_t* surface, double radius) {
    if (radius < 0.5) return;
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface) / 4;
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // Three boxes of width b give a Gaussian of variance 3 (b^2 - 1) / 12.
    double sigma = radius / 2;
    int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    std::vector<std::uint32_t> line(std::max(w, h)), tmp(std::max(w, h));
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = data + static_cast<std::size_t>(y) * stride;
        std::memcpy(line.data(), row, w * 4);
        for (int pass = 0; pass < 3; ++pass) {
            boxLine(line.data(), tmp.data(), w, 1, r);
            line.swap(tmp);
        }
        std::memcpy(row, line.data(), w * 4);
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) line[y] = data[static_cast<std::size_t>(y) * stride + x];
        for (int pass = 0; pass < 3; ++pass) {
            boxLine(line.data(), tmp.data(), h, 1, r);
            line.swap(tmp);
        }
        for (int y = 0; y < h; ++y) data[static_cast<std::size_t>(y) * stride + x] = line[y];
    }
    cairo_surface_mark_dirty(surface);
}

void copyRegion(cairo_surface_t* from, int x, int y, cairo_surface_t* to) {
    cairo_surface_flush(from);
    int fw = cairo_image_surface_get_width(from), fh = cairo_image_surface_get_height(from);
    int tw = cairo_image_surface_get_width(to), th = cairo_image_surface_get_height(to);
    const auto* src = cairo_image_surface_get_data(from);
    auto* dst = cairo_image_surface_get_data(to);
    int fs = cairo_image_surface_get_stride(from), ts = cairo_image_surface_get_stride(to);
    for (int row = 0; row < th; ++row) {
        int sy = y + row;
        if (sy < 0 || sy >= fh) continue;
        int sx0 = std::max(0, x), sx1 = std::min(fw, x + tw);
        if (sx1 <= sx0) continue;
        std::memcpy(dst + row * ts + (sx0 - x) * 4, src + sy * fs + sx0 * 4, (sx1 - sx0) * 4);
    }
    cairo_surface_mark_dirty(to);
}

void adjustColours(cairo_surface_t* surface, ColourAdjust kind, double amount) {
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface) / 4;
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t& p = data[static_cast<std::size_t>(y) * stride + x];
            double a = (p >> 24) / 255.0;
            if (a <= 0) continue;
            double r = ((p >> 16) & 0xFF) / 255.0 / a, g = ((p >> 8) & 0xFF) / 255.0 / a, b = (p & 0xFF) / 255.0 / a;
            double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            switch (kind) {
                case ColourAdjust::brightness: r += amount, g += amount, b += amount; break;
                case ColourAdjust::saturation:
                    r = l + (r - l) * amount, g = l + (g - l) * amount, b = l + (b - l) * amount;
                    break;
                case ColourAdjust::grayscale: {
                    double t = std::clamp(amount, 0.0, 1.0);
                    r += (l - r) * t, g += (l - g) * t, b += (l - b) * t;
                    break;
                }
            }
            auto ch = [&](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
            p = (p & 0xFF000000u) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
        }
    cairo_surface_mark_dirty(surface);
}

}  // namespace ui::render
