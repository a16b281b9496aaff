/*
 * Edits the pixels of cairo image surfaces in place: blur, region copy and colour adjustment. The
 * code treats a pixel as one 32-bit word of premultiplied ARGB, so surfaces must have that format.
 * Direct access needs cairo's own order of calls: flush before touching the data, mark dirty after
 * writing it. The blur approximates a Gaussian with three box passes along the rows and then three
 * along the columns.
 */
#include "platform/ui/render/blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ui::render {

namespace {

// One box pass of half-width r along a line of n pixels (edges repeated), into `out`.
// `padded` is scratch of at least n + 2r + 1 words.
void boxLine(const std::uint32_t* in, std::uint32_t* out, int n, int r, std::uint32_t* padded) {
    if (n <= 0) return;
    // Repeating the edge pixels lets the window run past both ends without tests in the loop. The
    // right side gets one pixel more, because the last step of the loop below reads index n + 2r.
    for (int i = 0; i < r; ++i) padded[i] = in[0];
    std::memcpy(padded + r, in, static_cast<std::size_t>(n) * 4);
    for (int i = 0; i <= r; ++i) padded[r + n + i] = in[n - 1];
    const std::uint32_t window = 2 * r + 1;
    // Fixed-point reciprocal: sum * inv >> 24 divides by the window, rounded.
    const std::uint64_t inv = ((1ULL << 24) + window / 2) / window;
    // Running sums, one per channel. Each step adds the pixel entering the window and subtracts
    // the one leaving, so the cost per pixel does not depend on r.
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int i = 0; i < 2 * r + 1; ++i) {
        std::uint32_t p = padded[i];
        s0 += p & 0xFF, s1 += (p >> 8) & 0xFF, s2 += (p >> 16) & 0xFF, s3 += p >> 24;
    }
    for (int i = 0; i < n; ++i) {
        // The sums are widened to 64 bits by inv before the shift. With r = 1 the window is 3 and
        // inv is 5592405; a sum of 300 gives 100.
        out[i] = static_cast<std::uint32_t>((s0 * inv + (1u << 23)) >> 24) |
                 static_cast<std::uint32_t>(((s1 * inv + (1u << 23)) >> 24) << 8) |
                 static_cast<std::uint32_t>(((s2 * inv + (1u << 23)) >> 24) << 16) |
                 static_cast<std::uint32_t>(((s3 * inv + (1u << 23)) >> 24) << 24);
        std::uint32_t add = padded[i + 2 * r + 1], sub = padded[i];
        // The difference may wrap below zero, but unsigned arithmetic brings the sum back to its
        // true value.
        s0 += (add & 0xFF) - (sub & 0xFF);
        s1 += ((add >> 8) & 0xFF) - ((sub >> 8) & 0xFF);
        s2 += ((add >> 16) & 0xFF) - ((sub >> 16) & 0xFF);
        s3 += (add >> 24) - (sub >> 24);
    }
}

}  // namespace

// Blurs in place with a standard deviation of half the radius. A radius under 0.5 leaves the
// surface untouched.
void blurSurface(cairo_surface_t* surface, double radius) {
    if (radius < 0.5) return;
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface) / 4;
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // Three boxes of width b give a Gaussian of variance 3 (b^2 - 1) / 12.
    double sigma = radius / 2;
    // Setting the variance to sigma squared gives b = sqrt(4 sigma^2 + 1), and r = (b - 1) / 2. A
    // radius of 10 means sigma 5, b about 10.05 and r rounded from 4.52 to 5.
    int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    std::vector<std::uint32_t> line(std::max(w, h)), tmp(std::max(w, h)), padded(std::max(w, h) + 2 * r + 2);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = data + static_cast<std::size_t>(y) * stride;
        std::memcpy(line.data(), row, w * 4);
        for (int pass = 0; pass < 3; ++pass) {
            boxLine(line.data(), tmp.data(), w, r, padded.data());
            // Swapping makes the output the next input, so after the third pass the result is in
            // `line` again.
            line.swap(tmp);
        }
        std::memcpy(row, line.data(), w * 4);
    }
    for (int x = 0; x < w; ++x) {
        // Columns are gathered into a contiguous line first, so the same box pass serves both
        // directions.
        for (int y = 0; y < h; ++y) line[y] = data[static_cast<std::size_t>(y) * stride + x];
        for (int pass = 0; pass < 3; ++pass) {
            boxLine(line.data(), tmp.data(), h, r, padded.data());
            line.swap(tmp);
        }
        for (int y = 0; y < h; ++y) data[static_cast<std::size_t>(y) * stride + x] = line[y];
    }
    cairo_surface_mark_dirty(surface);
}

// Fills `to` with the part of `from` whose top left corner is at (x, y), which may lie partly or
// wholly outside. Pixels of `to` with no counterpart in `from` keep what they had.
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
        // The span is clipped to the source, and the target offset makes up for it: with x = -3
        // the copy starts at source column 0 and target column 3.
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
            // A fully transparent pixel has no colour to recover, and the division by alpha below
            // would fail.
            if (a <= 0) continue;
            // The adjustments need plain colour, so alpha is divided out here and multiplied back
            // in at the end.
            double r = ((p >> 16) & 0xFF) / 255.0 / a, g = ((p >> 8) & 0xFF) / 255.0 / a, b = (p & 0xFF) / 255.0 / a;
            // The weights add up to 1, so for a grey pixel l equals its channels, and saturation
            // and grayscale leave it as it is.
            double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            switch (kind) {
                case ColourAdjust::brightness:
                    r += amount, g += amount, b += amount;
                    break;
                case ColourAdjust::saturation:
                    // An amount of 0 gives grey, 1 changes nothing and more than 1 pushes the
                    // channels further from grey.
                    r = l + (r - l) * amount, g = l + (g - l) * amount, b = l + (b - l) * amount;
                    break;
                case ColourAdjust::grayscale: {
                    double t = std::clamp(amount, 0.0, 1.0);
                    r += (l - r) * t, g += (l - g) * t, b += (l - b) * t;
                    break;
                }
            }
            auto ch = [&](double v) {
                // Clamping before the multiplication keeps each channel no larger than alpha, as
                // premultiplied pixels require. Alpha itself is carried over unchanged.
                return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255));
            };
            p = (p & 0xFF000000u) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
        }
    cairo_surface_mark_dirty(surface);
}

}  // namespace ui::render
