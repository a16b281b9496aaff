/*
 * Computes plane sizes and allocates frames whose planes lie back to back in one zeroed buffer.
 */
#include "platform/ui/video/video_frame.h"

#include <vector>

namespace ui {

std::size_t VideoFrame::planeSize(int i) const {
    // Chroma rows round up, so an odd height keeps its last line: height 5 gives 3 rows.
    int rows = i == 0 || format == VideoPixelFormat::rgba ? height : (height + 1) / 2;
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(strides[static_cast<std::size_t>(i)]);
}

VideoFrame VideoFrame::allocate(VideoPixelFormat format, int width, int height, double pts) {
    VideoFrame f;
    f.format = format;
    f.width = width;
    f.height = height;
    f.pts = pts;
    // Rounded up like the rows: width 5 gives 3, so an nv12 chroma row takes 6 bytes.
    int cw = (width + 1) / 2;
    switch (format) {
        case VideoPixelFormat::nv12:
            f.strides = {width, 2 * cw, 0};
            break;
        case VideoPixelFormat::i420:
            f.strides = {width, cw, cw};
            break;
        case VideoPixelFormat::p010:
            f.strides = {2 * width, 4 * cw, 0};
            break;
        case VideoPixelFormat::rgba:
            f.strides = {4 * width, 0, 0};
            break;
    }
    std::size_t total = 0;
    for (int i = 0; i < f.planeCount(); ++i) total += f.planeSize(i);
    auto memory = std::make_shared<std::vector<std::uint8_t>>(total);
    std::size_t at = 0;
    for (int i = 0; i < f.planeCount(); ++i) {
        f.planes[static_cast<std::size_t>(i)] = memory->data() + at;
        at += f.planeSize(i);
    }
    // The planes point into the vector's heap block, so they stay valid in copies of the frame,
    // which share this owner.
    f.owner = memory;
    return f;
}

}  // namespace ui
