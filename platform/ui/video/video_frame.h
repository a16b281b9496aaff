#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace ui {

// The layouts a player hands frames over in. NV12 and P010: a luma plane and one interleaved
// chroma plane at half size (P010: 16-bit little-endian words, the value in the high 10 bits).
// I420: three planes, chroma at half size. RGBA: one plane, 8 bits per channel in that order.
enum class VideoPixelFormat : std::uint8_t { nv12, i420, p010, rgba };

// One decoded picture. The planes are not copied: `owner` keeps their memory alive for as long
// as any copy of the frame exists (a pool buffer, an FFmpeg frame, a vector).
struct VideoFrame {
    VideoPixelFormat format = VideoPixelFormat::nv12;
    int width = 0, height = 0;
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> strides{};  // bytes per row of each plane
    std::shared_ptr<const void> owner;
    double pts = 0;  // presentation time, seconds

    int planeCount() const { return format == VideoPixelFormat::i420 ? 3 : format == VideoPixelFormat::rgba ? 1 : 2; }
    // The size in bytes of plane i (rows x stride).
    std::size_t planeSize(int i) const;

    // A frame with its own zeroed memory (tests, generators); `plane(i)` writes it.
    static VideoFrame allocate(VideoPixelFormat format, int width, int height, double pts = 0);
    std::uint8_t* plane(int i) const { return const_cast<std::uint8_t*>(planes[static_cast<std::size_t>(i)]); }
};

}  // namespace ui
