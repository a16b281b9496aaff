#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/render/bitmap.h"
#include "platform/ui/view.h"

namespace ui::images {

// A decoded picture: one frame, or the frames of an animation with how long each shows.
struct DecodedImage {
    std::vector<std::shared_ptr<const render::Bitmap>> frames;
    std::vector<double> delays;  // seconds, one per frame (animations only)
    int width = 0, height = 0;   // pixels
    bool animated() const { return frames.size() > 1; }
    double duration() const;
    // The frame shown `t` seconds after the animation started (it loops).
    const std::shared_ptr<const render::Bitmap>& frameAt(double t) const;
    std::size_t cost() const;
};

enum class ImageFormat : std::uint8_t { jpeg, png, webp, gif };
// The format by the file's first bytes, or nothing.
std::optional<ImageFormat> sniffFormat(const std::uint8_t* data, std::size_t size);

// Why a decode failed, in words for the log.
struct DecodeError {
    std::string reason;
};

// Decodes JPEG, PNG, WebP (still) and GIF (every frame). With a target size the picture is
// scaled down, never up, to fit inside it (fit) or to cover it (fill), keeping its aspect; JPEG
// is scaled down while decoding. Pictures above `maxPixels` (before scaling) are refused.
struct DecodeOptions {
    std::optional<Size> targetPixelSize = std::nullopt;
    ContentMode contentMode = ContentMode::fill;
    std::size_t maxPixels = 40u * 1000 * 1000;
    std::size_t maxFrames = 1000;
};
struct DecodeResult {
    std::shared_ptr<const DecodedImage> image;
    std::optional<DecodeError> error;
};
DecodeResult decodeImage(const std::uint8_t* data, std::size_t size, const DecodeOptions& options = {});

// The size a picture of `source` pixels is scaled to for a target (never larger than source).
Size scaledSize(Size source, Size target, ContentMode mode);
// Scales every frame of an image to the size scaledSize gives (shares it when already there).
std::shared_ptr<const DecodedImage> downsample(const std::shared_ptr<const DecodedImage>& image, Size target,
                                               ContentMode mode);

}  // namespace ui::images
