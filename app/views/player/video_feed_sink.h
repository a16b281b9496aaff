#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "binding/frame_sink.h"
#include "platform/ui/video/video_surface.h"

namespace orvane {

// Carries libvlc's decoded pictures into a video surface's feed. libvlc's planes are valid only
// during its call, so each picture is copied into one of a few reused buffers (a buffer goes back
// to the pool once the screen has let go of the frame that holds it). Called on libvlc's video
// thread; the size and counters are read from any thread.
class VideoFeedSink final : public tesmora::FrameSink {
public:
    explicit VideoFeedSink(std::shared_ptr<ui::VideoFeed> feed);

    void formatChanged(tesmora::FrameChroma chroma, int width, int height) override;
    void frame(const tesmora::VideoFrame& frame) override;
    void formatCleared() override;

    const std::shared_ptr<ui::VideoFeed>& feed() const { return feed_; }
    // The picture size of the open output, none while no output is open.
    std::optional<std::pair<int, int>> videoSize() const;
    std::uint64_t framesDelivered() const { return frames_.load(); }
    // The picture's visible size, when known: libvlc 3.0's memory output hands over the decoder's
    // coded size (a 120-line picture in 128 lines), so pictures are cut to this.
    void setVisibleSize(std::optional<std::pair<int, int>> size);
    // Called (on the video thread) for a picture while the visible size is unknown, at most once
    // until the next setVisibleSize or askAgainForVisibleSize.
    void setOnVisibleSizeUnknown(std::function<void()> callback);
    void askAgainForVisibleSize() { asked_.store(false); }
    // Called (on the video thread) after the first picture since the last reset.
    void setOnFirstFrame(std::function<void()> callback);
    void resetFirstFrame() { sawFirst_.store(false); }

private:
    // Spare picture buffers. A frame's owner gives its buffer back here when the screen lets go
    // of it (under the pool's lock, so the next writer sees the reader done).
    struct Pool {
        std::mutex lock;
        std::vector<std::unique_ptr<std::vector<std::uint8_t>>> spare;
    };
    std::shared_ptr<std::vector<std::uint8_t>> takeBuffer(std::size_t size);

    std::shared_ptr<ui::VideoFeed> feed_;
    mutable std::mutex lock_;
    std::optional<std::pair<int, int>> size_;
    std::optional<std::pair<int, int>> visible_;
    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();
    std::function<void()> onFirstFrame_;
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<bool> sawFirst_{false};
    std::atomic<bool> asked_{false};
    std::function<void()> onVisibleUnknown_;
};

}  // namespace orvane
