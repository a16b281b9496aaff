/*
 * Turns the pictures a player presents into frames for a video surface's feed, and works out where
 * they sit inside the layer's bounds. The player calls display() for a picture, which wraps its
 * planes in a frame, notes its size and readiness under the mutex, then pushes it to the feed. The
 * player is held weakly, so a layer does not keep it alive.
 */
#include "platform/av/player/av_player_layer.h"

#include <algorithm>

namespace av {

AVPlayerLayer::Ref AVPlayerLayer::create(AVPlayer::Ref player) {
    Ref layer(new AVPlayerLayer());
    // Needs `layer` to be owned already: setPlayer() calls shared_from_this(), which would throw
    // inside the constructor.
    layer->setPlayer(std::move(player));
    return layer;
}

AVPlayerLayer::~AVPlayerLayer() = default;

AVPlayer::Ref AVPlayerLayer::player() const {
    std::lock_guard lock(mutex_);
    return player_.lock();
}

bool AVPlayerLayer::isReadyForDisplay() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

std::string AVPlayerLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

void AVPlayerLayer::setVideoGravity(std::string_view gravity) {
    std::lock_guard lock(mutex_);
    gravity_ = std::string(gravity);
}

ui::VideoGravity AVPlayerLayer::gravity() const {
    std::string g = videoGravity();
    if (g == AVLayerVideoGravityResizeAspectFill) return ui::VideoGravity::resizeAspectFill;
    if (g == AVLayerVideoGravityResize) return ui::VideoGravity::resize;
    return ui::VideoGravity::resizeAspect;
}

CGRect AVPlayerLayer::bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

void AVPlayerLayer::setBounds(CGRect bounds) {
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
}

CGRect AVPlayerLayer::videoRect() const {
    // bounds() and gravity() take the same non-recursive mutex, so both are called outside the
    // locked block.
    CGRect b = bounds();
    CMVideoDimensions size;
    {
        std::lock_guard lock(mutex_);
        size = pictureSize_;
    }
    if (size.width <= 0 || size.height <= 0) return {};
    ui::Rect r = ui::videoRect(ui::Rect{b.x, b.y, b.width, b.height}, ui::Size{double(size.width), double(size.height)},
                               gravity());
    return {r.minX(), r.minY(), r.width(), r.height()};
}

void AVPlayerLayer::display(const CVPixelBuffer::Ref& picture, CMTime time) {
    if (!picture) return;
    ui::VideoFrame frame;
    FourCharCode type = picture->pixelFormatType();
    if (type == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
        type == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)
        frame.format = ui::VideoPixelFormat::nv12;
    else if (type == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange ||
             type == kCVPixelFormatType_420YpCbCr10BiPlanarFullRange)
        frame.format = ui::VideoPixelFormat::p010;
    else if (type == kCVPixelFormatType_32RGBA)
        frame.format = ui::VideoPixelFormat::rgba;
    else
        return;
    frame.width = picture->width();
    frame.height = picture->height();
    for (std::size_t i = 0; i < std::min<std::size_t>(picture->planeCount(), 3); ++i) {
        frame.planes[i] = picture->baseAddressOfPlane(i);
        frame.strides[i] = int(picture->bytesPerRowOfPlane(i));
    }
    // The plane pointers above are borrowed from the picture; holding it here keeps them valid
    // while the frame waits in the feed.
    frame.owner = picture;
    frame.pts = time.seconds();
    bool becameReady = false;
    {
        std::lock_guard lock(mutex_);
        pictureSize_ = {frame.width, frame.height};
        becameReady = !ready_;
        ready_ = true;
    }
    // Pushed and announced after the lock is released, so an observer can call isReadyForDisplay()
    // without deadlock.
    feed_->push(std::move(frame));
    if (becameReady) didChange("readyForDisplay");
}

void AVPlayerLayer::setPlayer(AVPlayer::Ref player) {
    {
        std::lock_guard lock(mutex_);
        player_ = player;
    }
    if (player) player->attachLayer(shared_from_this());
}

}  // namespace av
