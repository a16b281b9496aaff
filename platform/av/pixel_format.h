#pragma once

// Between the pixel-buffer types and FFmpeg's pixel formats; for this library's sources only.

#include <cstdint>
#include <optional>

#include "platform/av/four_cc.h"

struct AVFrame;

namespace av {

// FFmpeg's AVPixelFormat for a pixel-buffer type; AV_PIX_FMT_NONE when there is none.
int avPixelFormatFor(FourCharCode type);
std::optional<FourCharCode> pixelFormatTypeFor(int avFormat, bool fullRange);
bool isFullRangeType(FourCharCode type);
// A frame with its own zeroed (black) pixels; nullptr on a bad type or size.
AVFrame* allocateFrame(std::int32_t width, std::int32_t height, FourCharCode type);

}  // namespace av
