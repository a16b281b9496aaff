/*
 * Hands out pixel buffers of one fixed size and format and recycles their frames. create checks
 * the attributes and may preallocate; a request then takes an idle frame or allocates one, and the
 * buffer's deleter brings the frame back through giveBack. The idle list and the outstanding count
 * share one mutex, which is not held while a request allocates.
 */
#include "platform/av/pixel_buffer_pool.h"

#include "platform/av/ffmpeg_compat.h"
#include "platform/av/pixel_format.h"

namespace av {

CVReturn CVPixelBufferPool::create(const CFDictionary& poolAttributes, const CFDictionary& attributes, Ref& out) {
    out.reset();
    auto w = findInt(attributes, kCVPixelBufferWidthKey);
    auto h = findInt(attributes, kCVPixelBufferHeightKey);
    auto f = findInt(attributes, kCVPixelBufferPixelFormatTypeKey);
    if (!w || !h || !f || *w < 1 || *h < 1 || *w > 16384 || *h > 16384) return kCVReturnInvalidArgument;
    if (avPixelFormatFor(FourCharCode(*f)) == AV_PIX_FMT_NONE) return kCVReturnInvalidPixelFormat;
    Ref pool(new CVPixelBufferPool());
    pool->width_ = std::int32_t(*w);
    pool->height_ = std::int32_t(*h);
    pool->format_ = FourCharCode(*f);
    std::int64_t minimum = findInt(poolAttributes, kCVPixelBufferPoolMinimumBufferCountKey).value_or(0);
    // At most 64 frames are preallocated, so a minimum of 100 gives 64. If one fails, dropping
    // pool frees the earlier ones through flush.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(minimum, 64); ++i) {
        AVFrame* frame = allocateFrame(pool->width_, pool->height_, pool->format_);
        if (!frame) return kCVReturnAllocationFailed;
        pool->idle_.push_back(frame);
    }
    out = std::move(pool);
    return kCVReturnSuccess;
}

CVPixelBufferPool::~CVPixelBufferPool() { flush(); }

CVReturn CVPixelBufferPool::createPixelBuffer(CVPixelBuffer::Ref& out) {
    return createPixelBufferWithAuxAttributes({}, out);
}

CVReturn CVPixelBufferPool::createPixelBufferWithAuxAttributes(const CFDictionary& aux, CVPixelBuffer::Ref& out) {
    out.reset();
    AVFrame* frame = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The threshold limits buffers in use, not idle frames: with 3, a request is refused once
        // 3 are outstanding. Counting up before the lock is released stops two threads from both
        // taking the last place.
        if (auto threshold = findInt(aux, kCVPixelBufferPoolAllocationThresholdKey);
            threshold && std::int64_t(outstanding_) >= *threshold)
            return kCVReturnWouldExceedAllocationThreshold;
        if (!idle_.empty()) {
            // A recycled frame keeps its previous pixels; only a new one starts black.
            frame = idle_.back();
            idle_.pop_back();
        }
        ++outstanding_;
    }
    if (!frame) frame = allocateFrame(width_, height_, format_);
    if (!frame) {
        std::lock_guard lock(mutex_);
        --outstanding_;
        return kCVReturnPoolAllocationFailed;
    }
    // The buffer owns a second reference to the pixels; the pool's own frame comes back when the
    // buffer goes.
    AVFrame* ref = av_frame_alloc();
    if (!ref || av_frame_ref(ref, frame) < 0) {
        av_frame_free(&ref);
        giveBack(frame);
        return kCVReturnPoolAllocationFailed;
    }
    std::weak_ptr<CVPixelBufferPool> weak = weak_from_this();
    CVPixelBuffer* raw = new CVPixelBuffer(ref, format_);
    // The weak pointer lets the pool die before its buffers; the deleter then frees the frame
    // itself. The buffer is deleted first, so its own reference is gone before the frame can be
    // reused.
    out = CVPixelBuffer::Ref(raw, [weak, frame](CVPixelBuffer* b) {
        delete b;
        AVFrame* f = frame;
        if (auto pool = weak.lock())
            pool->giveBack(f);
        else
            av_frame_free(&f);
    });
    return kCVReturnSuccess;
}

void CVPixelBufferPool::giveBack(AVFrame* frame) {
    std::lock_guard lock(mutex_);
    if (outstanding_ > 0) --outstanding_;
    idle_.push_back(frame);
}

// Frames still in use aren't touched and rejoin the idle list later.
void CVPixelBufferPool::flush() {
    std::vector<AVFrame*> idle;
    {
        std::lock_guard lock(mutex_);
        idle.swap(idle_);
    }
    for (AVFrame*& f : idle) av_frame_free(&f);
}

std::size_t CVPixelBufferPool::outstandingCount() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

std::size_t CVPixelBufferPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace av
