#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/av/cf_value.h"
#include "platform/av/pixel_buffer.h"

struct AVFrame;

namespace av {

inline constexpr std::string_view kCVPixelBufferPoolMinimumBufferCountKey = "MinimumBufferCount";
inline constexpr std::string_view kCVPixelBufferPoolAllocationThresholdKey = "PoolAllocationThreshold";

// Pixel buffers of one size and format, recycled: a buffer whose last holder lets go returns its
// pixels to the pool (not its attachments). Thread-safe; buffers may outlive the pool.
class CVPixelBufferPool : public std::enable_shared_from_this<CVPixelBufferPool> {
public:
    using Ref = std::shared_ptr<CVPixelBufferPool>;
    // `poolAttributes` may give kCVPixelBufferPoolMinimumBufferCountKey; `pixelBufferAttributes`
    // must give width, height and pixel format type.
    static CVReturn create(const CFDictionary& poolAttributes, const CFDictionary& pixelBufferAttributes, Ref& out);
    ~CVPixelBufferPool();

    CVReturn createPixelBuffer(CVPixelBuffer::Ref& out);
    // With kCVPixelBufferPoolAllocationThresholdKey: refuses with
    // kCVReturnWouldExceedAllocationThreshold once that many buffers are out.
    CVReturn createPixelBufferWithAuxAttributes(const CFDictionary& auxAttributes, CVPixelBuffer::Ref& out);
    // Drops the idle buffers.
    void flush();

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    FourCharCode pixelFormatType() const { return format_; }
    std::size_t outstandingCount() const;
    std::size_t idleCount() const;

private:
    CVPixelBufferPool() = default;
    void giveBack(AVFrame* frame);
    std::int32_t width_ = 0, height_ = 0;
    FourCharCode format_ = 0;
    mutable std::mutex mutex_;
    std::vector<AVFrame*> idle_;
    std::size_t outstanding_ = 0;
};

}  // namespace av
