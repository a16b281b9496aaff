#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/av/pixel_buffer.h"

namespace av {

// An immutable picture: 8-bit RGBA, premultiplied alpha last (opaque for video), rows packed.
class CGImage {
public:
    using Ref = std::shared_ptr<const CGImage>;

    // Converts the pixel buffer through swscale, honouring its matrix tag (BT.601, BT.709,
    // BT.2020) and its range; scaled to fit `maxWidth` x `maxHeight` when given (aspect kept).
    // nullptr when the buffer cannot be converted.
    static Ref createFromPixelBuffer(const CVPixelBuffer& buffer, std::optional<std::int32_t> maxWidth = std::nullopt,
                                     std::optional<std::int32_t> maxHeight = std::nullopt);
    static Ref createWithRGBA(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::size_t bytesPerRow() const { return std::size_t(width_) * 4; }
    std::size_t bitsPerComponent() const { return 8; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    // The pixel at (x, y) as R, G, B, A.
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const;

private:
    CGImage() = default;
    std::int32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> data_;
};

}  // namespace av
