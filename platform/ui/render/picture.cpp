/*
 * Reads single pixels back as plain colours and saves a picture as a PNG through a temporary Cairo
 * surface.
 */
#include "platform/ui/render/picture.h"

#include <cairo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace ui::render {

Picture::RGBA Picture::at(int x, int y) const {
    std::uint32_t p = word(x, y);
    int a = static_cast<int>(p >> 24);
    // Undoes the alpha premultiplication, rounding to nearest: v = 64 at a = 128 gives (16320 +
    // 64) / 128 = 128. Zero alpha gives 0 instead of dividing by zero.
    auto un = [&](int v) { return a == 0 ? 0 : std::min(255, (v * 255 + a / 2) / a); };
    return {un(static_cast<int>((p >> 16) & 0xFF)), un(static_cast<int>((p >> 8) & 0xFF)),
            un(static_cast<int>(p & 0xFF)), a};
}

bool Picture::writePNG(const std::string& path) const {
    if (width <= 0 || height <= 0) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Copied row by row because Cairo picks the stride, which may exceed width * 4.
    for (int y = 0; y < height; ++y)
        std::memcpy(d + y * stride, &pixels[static_cast<std::size_t>(y) * width], width * 4);
    cairo_surface_mark_dirty(s);
    // Written beside the target and renamed, so a reader never sees half a picture.
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep simultaneous writers of one path on separate temporary
    // files.
    std::string tmp = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    bool ok = cairo_surface_write_to_png(s, tmp.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

}  // namespace ui::render
