/*
 * Turns encoded picture bytes into premultiplied 32-bit frames, scaled down when a target is
 * given. decodeImage picks a decoder from the leading bytes; the decoder checks the dimensions
 * against the options before it allocates its output, then returns either an image or an error.
 * JPEG may already come back reduced, and downsample then brings any format to the exact size. GIF
 * frames are composed on one running canvas and stored as full pictures, so showing a frame needs
 * no knowledge of the ones before it.
 */
#include "platform/ui/images/image_decoder.h"

#include <cairo.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

namespace ui::images {

double DecodedImage::duration() const {
    double d = 0;
    for (double x : delays) d += x;
    return d;
}

// Wraps t into one loop, then subtracts delays until the remainder falls inside a frame. With
// delays 0.1 and 0.2, t = 0.55 wraps to 0.25; taking off 0.1 leaves 0.15, which is under 0.2, so
// the second frame shows. Negative times count as 0. Needs at least one frame, and one delay per
// frame when animated.
const std::shared_ptr<const render::Bitmap>& DecodedImage::frameAt(double t) const {
    double total = duration();
    if (!animated() || total <= 0) return frames.front();
    double at = std::fmod(std::max(0.0, t), total);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (at < delays[i]) return frames[i];
        at -= delays[i];
    }
    // Reached when rounding in the subtractions leaves a remainder just past the last delay.
    return frames.back();
}

std::size_t DecodedImage::cost() const {
    std::size_t c = 0;
    for (auto& f : frames) c += f->cost();
    return c;
}

// Each length test comes before the bytes are read, so short or empty input simply matches
// nothing. For WebP, bytes 4 to 7 hold the RIFF chunk size, which varies, and are skipped.
std::optional<ImageFormat> sniffFormat(const std::uint8_t* d, std::size_t n) {
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::jpeg;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::png;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return ImageFormat::webp;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return ImageFormat::gif;
    return std::nullopt;
}

// Fit takes the smaller of the two ratios, fill the larger. For 4000x3000 and a 1000x1000 target
// the ratios are 0.25 and 0.333, so fit gives 1000x750 and fill 1333x1000. An empty source or
// target returns the source size, and a very thin picture keeps at least one pixel per side.
Size scaledSize(Size source, Size target, ContentMode mode) {
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return source;
    double sx = target.width / source.width, sy = target.height / source.height;
    double s = mode == ContentMode::fit ? std::min(sx, sy) : std::max(sx, sy);
    if (s >= 1) return source;
    return {std::max(1.0, std::round(source.width * s)), std::max(1.0, std::round(source.height * s))};
}

namespace {

using render::Bitmap;

// Straight BGRA (the ARGB32 word layout on little-endian machines) to premultiplied.
void premultiply(std::vector<std::uint32_t>& px) {
    for (auto& p : px) {
        std::uint32_t a = p >> 24;
        if (a == 255) continue;
        // Adding 127 rounds the division to nearest: 200 at alpha 128 becomes 25727 / 255 = 100.
        auto m = [&](std::uint32_t c) { return (c * a + 127) / 255; };
        p = (a << 24) | (m((p >> 16) & 0xFF) << 16) | (m((p >> 8) & 0xFF) << 8) | m(p & 0xFF);
    }
}

// Expects premultiplied pixels, as cairo's ARGB32 does. Both surfaces borrow the vectors' memory,
// so src and out must outlive them; the const_cast only satisfies cairo's signature, since the
// source surface is never drawn on.
std::shared_ptr<const Bitmap> scaleBitmap(const Bitmap& src, int w, int h) {
    if (w == src.width && h == src.height) return std::make_shared<Bitmap>(src);
    auto out = std::make_shared<Bitmap>();
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<std::size_t>(w) * h);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(src.pixels.data())), CAIRO_FORMAT_ARGB32, src.width,
        src.height, src.width * 4);
    cairo_surface_t* d = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out->pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(d);
    cairo_scale(cr, double(w) / src.width, double(h) / src.height);
    cairo_set_source_surface(cr, s, 0, 0);
    // GOOD averages every source pixel under a destination pixel when shrinking.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Samples past the border repeat the edge pixels; otherwise they would be transparent and the
    // picture's edges would fade.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Replaces the destination pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishes any pending drawing into out->pixels before the surface goes away.
    cairo_surface_flush(d);
    cairo_surface_destroy(d);
    cairo_surface_destroy(s);
    return out;
}

DecodeResult fail(std::string why) { return {nullptr, DecodeError{std::move(why)}}; }

DecodeResult single(std::shared_ptr<Bitmap> bm) {
    auto img = std::make_shared<DecodedImage>();
    img->width = bm->width;
    img->height = bm->height;
    img->frames.push_back(std::move(bm));
    return {img, std::nullopt};
}

// Limiting each side to 65535 first keeps w * h below 2^32, so the product can't wrap, and keeps a
// row's byte count (side * 4) well within an int.
bool tooLarge(std::size_t w, std::size_t h, const DecodeOptions& o) {
    return w == 0 || h == 0 || w > 65535 || h > 65535 || w * h > o.maxPixels;
}

// ---- JPEG

struct JpegError {
    // Must stay the first member: jpegExit receives a pointer to mgr and casts it back to the
    // whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
// libjpeg requires that error_exit never returns. The text is formatted into the struct before the
// jump, because the handler in decodeJpeg reads it after destroying the decompressor.
void jpegExit(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    c->err->format_message(c, e->message);
    std::longjmp(e->jump, 1);
}
// Drops warnings and trace messages, which libjpeg would otherwise print to stderr; decoding
// carries on after them.
void jpegQuiet(j_common_ptr, int) {}

DecodeResult decodeJpeg(const std::uint8_t* d, std::size_t n, const DecodeOptions& o) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegExit;
    err.mgr.emit_message = jpegQuiet;
    std::shared_ptr<Bitmap> bm;
    // Returns 0 when first called; a later libjpeg error lands here again with 1. It must be set
    // before the first libjpeg call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return fail(std::string("JPEG: ") + err.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, d, static_cast<unsigned long>(n));
    jpeg_read_header(&info, TRUE);
    if (tooLarge(info.image_width, info.image_height, o)) {
        jpeg_destroy_decompress(&info);
        return fail("JPEG: picture too large");
    }
    // Decode at 1/2, 1/4 or 1/8 when that still covers the target: much less work than a full
    // decode followed by a scale.
    if (o.targetPixelSize) {
        Size want =
            scaledSize({double(info.image_width), double(info.image_height)}, *o.targetPixelSize, o.contentMode);
        // For 4000x3000 filling 1000x1000 the wanted size is 1333x1000. Half size, 2000x1500,
        // still covers it, but a quarter, 1000x750, doesn't, so denom stays 2 and downsample does
        // the rest.
        unsigned denom = 1;
        while (denom < 8 && info.image_width / (denom * 2) >= want.width &&
               info.image_height / (denom * 2) >= want.height)
            denom *= 2;
        info.scale_num = 1;
        info.scale_denom = denom;
    }
    // Gives the same byte order as the other decoders, with alpha filled as opaque, so no
    // premultiply step is needed. Like the scale, it must be set before jpeg_start_decompress,
    // which also computes the output size used below.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    bm = std::make_shared<Bitmap>();
    bm->width = static_cast<int>(info.output_width);
    bm->height = static_cast<int>(info.output_height);
    bm->pixels.resize(static_cast<std::size_t>(bm->width) * bm->height);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the next
    // row in the bitmap.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(&bm->pixels[static_cast<std::size_t>(info.output_scanline) * bm->width]);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return single(std::move(bm));
}

// ---- PNG

DecodeResult decodePng(const std::uint8_t* d, std::size_t n, const DecodeOptions& o) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, d, n)) return fail(std::string("PNG: ") + img.message);
    if (tooLarge(img.width, img.height, o)) {
        png_image_free(&img);
        return fail("PNG: picture too large");
    }
    // Asks libpng to convert whatever the file holds, such as palette, grey or 16-bit data, to
    // four 8-bit channels with straight alpha.
    img.format = PNG_FORMAT_BGRA;
    auto bm = std::make_shared<Bitmap>();
    bm->width = static_cast<int>(img.width);
    bm->height = static_cast<int>(img.height);
    bm->pixels.resize(static_cast<std::size_t>(bm->width) * bm->height);
    // A row stride of 0 means tightly packed rows, which matches the vector. On success libpng
    // releases its own state, so only the failure paths call png_image_free.
    if (!png_image_finish_read(&img, nullptr, bm->pixels.data(), 0, nullptr)) {
        std::string m = img.message;
        png_image_free(&img);
        return fail("PNG: " + m);
    }
    premultiply(bm->pixels);
    return single(std::move(bm));
}

// ---- WebP

DecodeResult decodeWebp(const std::uint8_t* d, std::size_t n, const DecodeOptions& o) {
    // Only the header is parsed here, so size and animation are checked before any pixel memory is
    // allocated.
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(d, n, &f) != VP8_STATUS_OK) return fail("WebP: not a WebP picture");
    if (tooLarge(static_cast<std::size_t>(f.width), static_cast<std::size_t>(f.height), o))
        return fail("WebP: picture too large");
    if (f.has_animation) return fail("WebP: animated WebP is not supported");
    auto bm = std::make_shared<Bitmap>();
    bm->width = f.width;
    bm->height = f.height;
    bm->pixels.resize(static_cast<std::size_t>(f.width) * f.height);
    if (!WebPDecodeBGRAInto(d, n, reinterpret_cast<std::uint8_t*>(bm->pixels.data()), bm->pixels.size() * 4,
                            f.width * 4))
        return fail("WebP: damaged picture");
    premultiply(bm->pixels);
    return single(std::move(bm));
}

// ---- GIF

struct GifReader {
    const std::uint8_t* data;
    std::size_t size, at = 0;
};
// Feeds giflib from memory. Near the end it copies fewer bytes than asked, and giflib treats the
// short count as a read error.
int gifRead(GifFileType* g, GifByteType* buf, int len) {
    auto* r = static_cast<GifReader*>(g->UserData);
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), r->size - r->at);
    std::memcpy(buf, r->data + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

// Replays the frames in order on one canvas and stores a copy after each. After DGifOpen succeeds,
// each way out must call close, which frees the colour maps and raster data used in the loop.
DecodeResult decodeGif(const std::uint8_t* d, std::size_t n, const DecodeOptions& o) {
    GifReader reader{d, n};
    int error = 0;
    GifFileType* g = DGifOpen(&reader, gifRead, &error);
    if (!g) return fail(std::string("GIF: ") + GifErrorString(error));
    auto close = [&] {
        int e = 0;
        DGifCloseFile(g, &e);
    };
    if (DGifSlurp(g) != GIF_OK || g->ImageCount < 1) {
        // The text is copied before close, since g no longer exists afterwards.
        std::string why = GifErrorString(g->Error) ? GifErrorString(g->Error) : "damaged picture";
        close();
        return fail("GIF: " + why);
    }
    int W = g->SWidth, H = g->SHeight;
    if (tooLarge(static_cast<std::size_t>(W), static_cast<std::size_t>(H), o) ||
        static_cast<std::size_t>(W) * H * std::min<std::size_t>(g->ImageCount, o.maxFrames) > o.maxPixels * 4) {
        close();
        return fail("GIF: picture too large");
    }
    auto img = std::make_shared<DecodedImage>();
    img->width = W;
    img->height = H;
    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(W) * H, 0), saved;
    // Frames past maxFrames are dropped, not treated as an error.
    int count = std::min(g->ImageCount, static_cast<int>(o.maxFrames));
    for (int i = 0; i < count; ++i) {
        SavedImage& si = g->SavedImages[i];
        GraphicsControlBlock gcb{};
        // Index 0 is a real palette entry, so the zeroed struct would wrongly name it as
        // transparent for a frame without a control block.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(g, i, &gcb);
        // A frame's own palette wins over the global one. With neither, the frame is skipped and
        // adds no delay, which keeps frames and delays in step.
        ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : g->SColorMap;
        if (!map) continue;
        // Must happen before drawing: this disposal mode brings back the canvas as it was before
        // the frame.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
        const GifImageDesc& id = si.ImageDesc;
        for (int y = 0; y < id.Height; ++y)
            for (int x = 0; x < id.Width; ++x) {
                int cx = id.Left + x, cy = id.Top + y;
                // A frame's rectangle may reach past the canvas; the overhang is clipped.
                if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
                int idx = si.RasterBits[static_cast<std::size_t>(y) * id.Width + x];
                // Transparent pixels leave the canvas as it is, so earlier frames show through.
                // Indexes beyond the palette are treated the same way.
                if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
                GifColorType c = map->Colors[idx];
                canvas[static_cast<std::size_t>(cy) * W + cx] = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
            }
        auto frame = std::make_shared<Bitmap>();
        frame->width = W;
        frame->height = H;
        frame->pixels = canvas;
        img->frames.push_back(std::move(frame));
        // Browsers show delays under 20 ms as 100 ms; so do we.
        double delay = gcb.DelayTime / 100.0;
        img->delays.push_back(delay < 0.02 ? 0.1 : delay);
        // Disposal runs after the frame was copied, so it affects only what the next frame is
        // drawn on. Background here means transparent, and only the frame's own clipped rectangle
        // is cleared.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, id.Top); y < std::min(H, id.Top + id.Height); ++y)
                for (int x = std::max(0, id.Left); x < std::min(W, id.Left + id.Width); ++x)
                    canvas[static_cast<std::size_t>(y) * W + x] = 0;
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !saved.empty()) {
            canvas = saved;
        }
    }
    close();
    if (img->frames.empty()) return fail("GIF: no frame could be read");
    // A single frame is a still picture, and stills carry no delays.
    if (img->frames.size() == 1) img->delays.clear();
    return {img, std::nullopt};
}

}  // namespace

std::shared_ptr<const DecodedImage> downsample(const std::shared_ptr<const DecodedImage>& image, Size target,
                                               ContentMode mode) {
    if (!image) return nullptr;
    Size s = scaledSize({double(image->width), double(image->height)}, target, mode);
    int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
    // Returns the same object, not a copy, so the caller may end up sharing it.
    if (w == image->width && h == image->height) return image;
    auto out = std::make_shared<DecodedImage>();
    out->width = w;
    out->height = h;
    out->delays = image->delays;
    for (auto& f : image->frames) out->frames.push_back(scaleBitmap(*f, w, h));
    return out;
}

DecodeResult decodeImage(const std::uint8_t* data, std::size_t size, const DecodeOptions& options) {
    auto format = sniffFormat(data, size);
    if (!format) return fail("not a JPEG, PNG, WebP or GIF picture");
    DecodeResult r;
    switch (*format) {
        case ImageFormat::jpeg:
            r = decodeJpeg(data, size, options);
            break;
        case ImageFormat::png:
            r = decodePng(data, size, options);
            break;
        case ImageFormat::webp:
            r = decodeWebp(data, size, options);
            break;
        case ImageFormat::gif:
            r = decodeGif(data, size, options);
            break;
    }
    // A failed decode has no image and keeps its error. For a JPEG this starts from the reduced
    // size, which still covers the wanted one.
    if (r.image && options.targetPixelSize)
        r.image = downsample(r.image, *options.targetPixelSize, options.contentMode);
    return r;
}

}  // namespace ui::images
