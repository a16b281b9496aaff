/*
 * Copies decoded frames into reusable buffers and pushes them to a video feed. Each frame is
 * checked, its planes are packed one behind another, and its size is cut to the visible area
 * before the push. One lock guards the sizes and callbacks, another the buffer pool, and callbacks
 * run with neither held, so they may call the setters.
 */
#include "app/views/player/video_feed_sink.h"

#include <algorithm>
#include <cstring>

namespace orvane {

VideoFeedSink::VideoFeedSink(std::shared_ptr<ui::VideoFeed> feed) : feed_(std::move(feed)) {}

void VideoFeedSink::formatChanged(tesmora::FrameChroma, int width, int height) {
    std::lock_guard guard(lock_);
    size_ = std::make_pair(width, height);
}

void VideoFeedSink::formatCleared() {
    std::lock_guard guard(lock_);
    size_.reset();
}

std::optional<std::pair<int, int>> VideoFeedSink::videoSize() const {
    std::lock_guard guard(lock_);
    // A decoded size of 1920x1088 with a visible size of 1920x1080 gives 1920x1080.
    if (size_ && visible_)
        return std::make_pair(std::min(size_->first, visible_->first), std::min(size_->second, visible_->second));
    return size_;
}

void VideoFeedSink::setVisibleSize(std::optional<std::pair<int, int>> size) {
    {
        std::lock_guard guard(lock_);
        visible_ = size;
    }
    // Lets a later frame ask again if the visible size has been cleared.
    asked_.store(false);
}

void VideoFeedSink::setOnVisibleSizeUnknown(std::function<void()> callback) {
    std::lock_guard guard(lock_);
    onVisibleUnknown_ = std::move(callback);
}

void VideoFeedSink::setOnFirstFrame(std::function<void()> callback) {
    std::lock_guard guard(lock_);
    onFirstFrame_ = std::move(callback);
}

std::shared_ptr<std::vector<std::uint8_t>> VideoFeedSink::takeBuffer(std::size_t size) {
    std::unique_ptr<std::vector<std::uint8_t>> buffer;
    {
        std::lock_guard guard(pool_->lock);
        if (!pool_->spare.empty()) {
            buffer = std::move(pool_->spare.back());
            pool_->spare.pop_back();
        }
    }
    if (!buffer) buffer = std::make_unique<std::vector<std::uint8_t>>();
    buffer->resize(size);
    std::weak_ptr<Pool> pool = pool_;
    // The deleter returns the buffer to the pool, which keeps at most four spares. The weak
    // pointer lets a frame outlive the sink: with the pool gone, the buffer is simply freed.
    return std::shared_ptr<std::vector<std::uint8_t>>(buffer.release(), [pool](std::vector<std::uint8_t>* b) {
        std::unique_ptr<std::vector<std::uint8_t>> owned(b);
        if (auto p = pool.lock()) {
            std::lock_guard guard(p->lock);
            if (p->spare.size() < 4) p->spare.push_back(std::move(owned));
        }
    });
}

void VideoFeedSink::frame(const tesmora::VideoFrame& in) {
    if (in.width <= 0 || in.height <= 0 || !in.planes[0]) return;
    const bool i420 = in.chroma == tesmora::FrameChroma::i420;
    // Rounds up for odd heights: 5 rows of luma need 3 of chroma.
    const int chromaHeight = (in.height + 1) / 2;
    const int rows[3] = {in.height, chromaHeight, chromaHeight};
    const int planes = i420 ? 3 : 2;
    std::size_t total = 0;
    for (int i = 0; i < planes; ++i) total += static_cast<std::size_t>(in.strides[i]) * rows[i];
    auto buffer = takeBuffer(total);

    std::optional<std::pair<int, int>> visible;
    std::function<void()> askVisible;
    {
        std::lock_guard guard(lock_);
        visible = visible_;
        if (!visible) askVisible = onVisibleUnknown_;
    }
    // The exchange lets one frame ask, not every frame. This frame keeps the visible size read
    // above, even if the callback sets one.
    if (askVisible && !asked_.exchange(true)) askVisible();
    ui::VideoFrame out;
    out.format = i420 ? ui::VideoPixelFormat::i420 : ui::VideoPixelFormat::nv12;
    out.width = in.width;
    out.height = in.height;
    // Only the stated size shrinks; strides and copied bytes stay whole, so padding at the right
    // and bottom is left out of view.
    if (visible && visible->first > 0 && visible->second > 0) {
        out.width = std::min(in.width, visible->first);
        out.height = std::min(in.height, visible->second);
    }
    out.pts = static_cast<double>(in.ptsUs) / 1e6;
    std::size_t offset = 0;
    for (int i = 0; i < planes; ++i) {
        const std::size_t bytes = static_cast<std::size_t>(in.strides[i]) * rows[i];
        if (in.planes[i]) std::memcpy(buffer->data() + offset, in.planes[i], bytes);
        out.planes[static_cast<std::size_t>(i)] = buffer->data() + offset;
        out.strides[static_cast<std::size_t>(i)] = in.strides[i];
        offset += bytes;
    }
    // The plane pointers point into this buffer, so the frame must own it.
    out.owner = buffer;
    feed_->push(std::move(out));
    frames_.fetch_add(1);
    // Comes after the push, so the frame has already reached the feed when the callback runs.
    if (!sawFirst_.exchange(true)) {
        std::function<void()> callback;
        {
            std::lock_guard guard(lock_);
            callback = onFirstFrame_;
        }
        if (callback) callback();
    }
}

}  // namespace orvane
