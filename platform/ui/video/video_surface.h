#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/host_core.h"
#include "platform/ui/video/video_frame.h"
#include "platform/ui/view.h"

namespace ui {

// How a picture fills its view's frame (the player layer's video gravity).
enum class VideoGravity : std::uint8_t { resizeAspect, resizeAspectFill, resize };

// Where a picture of `video` size goes inside `frame` for a gravity (centred; fill may overflow
// the frame, which the host clips).
Rect videoRect(const Rect& frame, Size video, VideoGravity gravity);

// Frames on their way from a player to the screen. The player pushes from any thread; only the
// newest frame is kept. The host showing the surface is told through `setOnFrame` (called on the
// pushing thread: it must only wake the host).
class VideoFeed {
public:
    void push(VideoFrame frame);
    std::optional<VideoFrame> current() const;
    // Counts pushes: a host draws a frame once, when this moved.
    std::uint64_t serial() const;
    void setOnFrame(std::function<void()> onFrame);
    void clear();

private:
    mutable std::mutex mutex_;
    std::optional<VideoFrame> frame_;
    std::uint64_t serial_ = 0;
    std::function<void()> onFrame_;
};

// A view that shows a feed's frames at its frame with its gravity. The UI draws nothing there:
// the host puts the video under the UI's picture.
AnyView VideoSurface(std::shared_ptr<VideoFeed> feed, VideoGravity gravity = VideoGravity::resizeAspect);

class VideoSurfaceImpl final : public ViewImpl {
public:
    VideoSurfaceImpl(std::shared_ptr<VideoFeed> f, VideoGravity g) : feed(std::move(f)), gravity(g) {}
    std::string name() const override { return "VideoSurface"; }
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext&) const override {
        return p.replacingUnspecified({16, 9});
    }
    void place(Node&, const Rect&, const LayoutContext&) const override {}
    bool hasContent() const override { return true; }
    bool showsVideo() const override { return true; }

    std::shared_ptr<VideoFeed> feed;
    VideoGravity gravity;
};

// What receives the frames of the video surfaces on screen: the window's textures, or in a
// headless host a recording sink that tests read.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    // `destination` is where the picture goes (videoRect), `clip` the surface's frame; points.
    virtual void present(const VideoFrame& frame, const Rect& destination, const Rect& clip) = 0;
};

// Hands the newest frame of each placed video surface to `sink`, in tree order. Returns how
// many surfaces had a frame.
std::size_t deliverVideoFrames(HostCore& core, VideoSink& sink);

class RecordingVideoSink final : public VideoSink {
public:
    struct Delivery {
        VideoFrame frame;
        Rect destination, clip;
    };
    void present(const VideoFrame& frame, const Rect& destination, const Rect& clip) override {
        deliveries.push_back({frame, destination, clip});
    }
    std::vector<Delivery> deliveries;
};

}  // namespace ui
