#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/av/cm_time.h"
#include "platform/av/pixel_buffer.h"

namespace av {

// Where a video renderer puts the pictures it shows: a screen surface implements it. Called on
// the renderer's executor, one picture at a time, in presentation order; `clear` when the
// renderer is flushed with its displayed image removed.
class VideoOutput {
public:
    virtual ~VideoOutput() = default;
    virtual void display(const CVPixelBuffer::Ref& picture, CMTime presentationTime) = 0;
    virtual void clear() {}
};

// Shows nothing; counts what it was given. For tests and benchmarks.
class NullVideoOutput final : public VideoOutput {
public:
    void display(const CVPixelBuffer::Ref& picture, CMTime presentationTime) override {
        std::lock_guard lock(mutex_);
        ++displayed_;
        last_ = picture;
        lastTime_ = presentationTime;
    }
    void clear() override {
        std::lock_guard lock(mutex_);
        last_.reset();
        lastTime_ = kCMTimeInvalid;
    }
    std::uint64_t displayedCount() const {
        std::lock_guard lock(mutex_);
        return displayed_;
    }
    CMTime lastTime() const {
        std::lock_guard lock(mutex_);
        return lastTime_;
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t displayed_ = 0;
    CVPixelBuffer::Ref last_;
    CMTime lastTime_ = kCMTimeInvalid;
};

}  // namespace av
