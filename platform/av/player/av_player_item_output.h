#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/av/cm_time.h"
#include "platform/av/pixel_buffer.h"
#include "platform/av/render_synchronizer.h"

namespace av {

class AVPlayerItemOutput {
public:
    virtual ~AVPlayerItemOutput() = default;
};

// Pictures of the item as they are presented, for a caller that draws them itself. Thread-safe.
class AVPlayerItemVideoOutput final : public AVPlayerItemOutput {
public:
    static std::shared_ptr<AVPlayerItemVideoOutput> create() { return std::make_shared<AVPlayerItemVideoOutput>(); }

    // The item time the picture on screen at `hostTime` belongs to (host time: CMClock's).
    CMTime itemTimeForHostTime(CMTime hostTime) const;
    // True when a picture at or before `itemTime` came after the last one copied.
    bool hasNewPixelBufferForItemTime(CMTime itemTime) const;
    // The newest picture at or before `itemTime` (nullptr for none); `displayTime` gets its time.
    CVPixelBuffer::Ref copyPixelBufferForItemTime(CMTime itemTime, CMTime* displayTime = nullptr);

    // The player's side.
    void pushPicture(CVPixelBuffer::Ref picture, CMTime time);
    void setTimebase(std::shared_ptr<CMTimebase> timebase);
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<CMTime, CVPixelBuffer::Ref>> pictures_;
    CMTime lastCopied_ = kCMTimeInvalid;
    std::shared_ptr<CMTimebase> timebase_;
};

class AVPlayerItemLegibleOutput;

// Told the on-screen cues whenever they change, with the item time of the change.
class AVPlayerItemLegibleOutputPushDelegate {
public:
    virtual ~AVPlayerItemLegibleOutputPushDelegate() = default;
    virtual void legibleOutput(AVPlayerItemLegibleOutput& output, const std::vector<std::string>& attributedStrings,
                               CMTime itemTime) = 0;
};

// The cues of the selected legible option (a WebVTT rendition), as text. The delegate is called
// on the player thread.
class AVPlayerItemLegibleOutput final : public AVPlayerItemOutput {
public:
    static std::shared_ptr<AVPlayerItemLegibleOutput> create() { return std::make_shared<AVPlayerItemLegibleOutput>(); }
    void setDelegate(std::shared_ptr<AVPlayerItemLegibleOutputPushDelegate> delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<AVPlayerItemLegibleOutputPushDelegate> delegate() const {
        std::lock_guard lock(mutex_);
        return delegate_;
    }
    bool suppressesPlayerRendering = false;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<AVPlayerItemLegibleOutputPushDelegate> delegate_;
};

}  // namespace av
