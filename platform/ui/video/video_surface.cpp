/*
 * Carries frames from a pushing thread to the host and fits them into their views. push() stores
 * the newest frame under a mutex and wakes the host; deliverVideoFrames() walks the layout roots
 * and hands each surface's current frame to the sink, with the rectangle from videoRect().
 */
#include "platform/ui/video/video_surface.h"

#include <algorithm>

#include "platform/ui/effects.h"
#include "platform/ui/node.h"

namespace ui {

Rect videoRect(const Rect& frame, Size video, VideoGravity gravity) {
    if (gravity == VideoGravity::resize || video.width <= 0 || video.height <= 0) return frame;
    double sx = frame.width() / video.width, sy = frame.height() / video.height;
    // A 200 by 100 picture in a 100 by 100 frame has sx 0.5 and sy 1: aspect gives 100 by 50, fill
    // gives 200 by 100 and overhangs by 50 on the left and right.
    double s = gravity == VideoGravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    Size sz{video.width * s, video.height * s};
    return Rect(frame.midX() - sz.width / 2, frame.midY() - sz.height / 2, sz.width, sz.height);
}

void VideoFeed::push(VideoFrame frame) {
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
        ++serial_;
        notify = onFrame_;
    }
    // Called after the lock is released, so that a callback reading current() or serial() does not
    // deadlock.
    if (notify) notify();
}

std::optional<VideoFrame> VideoFeed::current() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

std::uint64_t VideoFeed::serial() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

void VideoFeed::setOnFrame(std::function<void()> onFrame) {
    std::lock_guard lock(mutex_);
    onFrame_ = std::move(onFrame);
}

void VideoFeed::clear() {
    std::lock_guard lock(mutex_);
    frame_.reset();
    // Counts as a change too, so a host comparing serials notices that the frame is gone.
    ++serial_;
}

AnyView VideoSurface(std::shared_ptr<VideoFeed> feed, VideoGravity gravity) {
    return AnyView(std::make_shared<VideoSurfaceImpl>(std::move(feed), gravity));
}

std::size_t deliverVideoFrames(HostCore& core, VideoSink& sink) {
    std::size_t n = 0;
    Node* root = nullptr;
    std::function<void(Node&)> walk = [&](Node& node) {
        if (!node.isPlaced() || isHiddenNode(node)) return;
        // Presented content is walked as a root of its own, after what it covers.
        if (&node != root && node.key() == ID("presented")) return;
        if (auto* v = dynamic_cast<const VideoSurfaceImpl*>(&node.view())) {
            if (v->feed)
                if (auto f = v->feed->current()) {
                    sink.present(*f, videoRect(node.frame(), {double(f->width), double(f->height)}, v->gravity),
                                 node.frame());
                    ++n;
                }
        }
        for (auto& c : node.children()) walk(*c);
    };
    for (Node* r : core.layoutRoots()) {
        // Set before the walk, so that a presented root is not skipped by the key test above.
        root = r;
        walk(*r);
    }
    return n;
}

}  // namespace ui
