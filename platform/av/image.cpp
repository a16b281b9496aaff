/*
 * Makes tightly packed 8-bit RGBA images, either by converting and shrinking a video frame through
 * libswscale or by taking over ready pixels. Both factories return null on failure and otherwise
 * fill data_ with width x height x 4 bytes, the layout pixel() indexes into.
 */
#include "platform/av/image.h"

#include <algorithm>
#include <cmath>

#include "platform/av/ffmpeg_compat.h"
#include "platform/av/pixel_format.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace av {

CGImage::Ref CGImage::createFromPixelBuffer(const CVPixelBuffer& buffer, std::optional<std::int32_t> maxWidth,
                                            std::optional<std::int32_t> maxHeight) {
    const AVFrame* f = buffer.frame();
    int w = f->width, h = f->height;
    double scale = 1.0;
    // The scale starts at 1 and can only drop, so a frame is not enlarged, and sharing one scale
    // keeps the aspect ratio. 1920x1080 limited to 640 by 640 gives 640x360. Limits of zero or
    // less are ignored.
    if (maxWidth && *maxWidth > 0) scale = std::min(scale, double(*maxWidth) / w);
    if (maxHeight && *maxHeight > 0) scale = std::min(scale, double(*maxHeight) / h);
    // Very thin frames could round to 0: 1000x1 at a maximum width of 100 would be 0.1 high, so it
    // becomes 1.
    int ow = std::max(1, int(std::lround(w * scale))), oh = std::max(1, int(std::lround(h * scale)));
    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(f->format), ow, oh, AV_PIX_FMT_RGBA,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    FourCharCode type = buffer.pixelFormatType();
    if (type != kCVPixelFormatType_32RGBA && type != kCVPixelFormatType_32BGRA) {
        // BT.601 applies when the matrix attachment is missing or not one of those below.
        int space = SWS_CS_ITU601;
        if (auto m = buffer.attachment(kCVImageBufferYCbCrMatrixKey); m && m->stringValue()) {
            if (*m->stringValue() == kCVImageBufferYCbCrMatrix_ITU_R_709_2)
                space = SWS_CS_ITU709;
            else if (*m->stringValue() == kCVImageBufferYCbCrMatrix_ITU_R_2020)
                space = SWS_CS_BT2020;
            else if (*m->stringValue() == kCVImageBufferYCbCrMatrix_SMPTE_240M_1995)
                space = SWS_CS_SMPTE240M;
        }
        const int* coefficients = sws_getCoefficients(space);
        // The output is full range. The last three values are neutral: brightness 0, then contrast
        // and saturation of 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws, coefficients, isFullRangeType(type) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                 1, 0, 1 << 16, 1 << 16);
    }
    std::shared_ptr<CGImage> img(new CGImage());
    img->width_ = ow;
    img->height_ = oh;
    img->data_.resize(std::size_t(ow) * oh * 4);
    std::uint8_t* dst[4] = {img->data_.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {ow * 4, 0, 0, 0};
    int rows = sws_scale(sws, f->data, f->linesize, 0, h, dst, dstStride);
    // Freed before the result is checked, so the failure return does not leak the context.
    sws_freeContext(sws);
    if (rows <= 0) return nullptr;
    return img;
}

CGImage::Ref CGImage::createWithRGBA(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels) {
    if (width < 1 || height < 1 || pixels.size() != std::size_t(width) * height * 4) return nullptr;
    std::shared_ptr<CGImage> img(new CGImage());
    img->width_ = width;
    img->height_ = height;
    img->data_ = std::move(pixels);
    return img;
}

std::uint32_t CGImage::pixel(std::int32_t x, std::int32_t y) const {
    // Outside the image the result is 0, which a fully transparent black pixel gives too.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const std::uint8_t* p = &data_[(std::size_t(y) * width_ + x) * 4];
    // Red ends up in the top byte and alpha in the lowest: bytes 11 22 33 44 in hex read as
    // 0x11223344.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace av
