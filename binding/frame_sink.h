#pragma once

#include <cstdint>
#include <memory>

namespace tesmora {

enum class FrameChroma { i420, nv12 };

// One decoded picture. Without an owner it is valid only during the sink's call: the planes belong
// to the engine and are written again for a later picture. With an owner the planes stay as they
// are for as long as any copy of the owner lives, so the sink may keep the picture instead of
// copying it.
struct VideoFrame {
    FrameChroma chroma = FrameChroma::i420;
    int width = 0;
    int height = 0;
    // I420: Y, U, V; NV12: Y, interleaved UV (the third plane is null).
    const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int planeCount = 0;
    // Presentation time on the engine's clock, microseconds.
    std::int64_t ptsUs = 0;
    std::shared_ptr<const void> owner;
};

// Receives decoded pictures on the engine's video-output thread, one call at a time. Called once
// per picture while playing: an implementation must not block and should not allocate.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The output opened (or changed size); comes before the frames of that size.
    virtual void formatChanged(FrameChroma chroma, int width, int height) = 0;
    virtual void frame(const VideoFrame& frame) = 0;
    // The output closed; no frame follows until the next formatChanged.
    virtual void formatCleared() = 0;
};

}  // namespace tesmora
