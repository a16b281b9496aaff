/*
 * Connects a Player's pictures to a view. VideoView::body() attaches the surface to the player,
 * the surface becomes the player's drawable, and frame() turns each picture into a ui::VideoFrame
 * and pushes it to the feed that the view shows. Attaching and dismantling are bound to the main
 * executor; the visible size is shared with frame() under lock_.
 */
#include "binding/video/video_view.h"

#include <algorithm>

#include "platform/dispatch/diagnostics.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/gestures.h"
#include "platform/ui/style.h"

namespace tesmora {

void VideoSurface::checkMain() const {
    if (!dispatch::mainExecutor().isCurrent())
        dispatch::detail::fatal("tesmora::VideoSurface used off the main executor");
}

void VideoSurface::attach(const std::shared_ptr<Player>& player) {
    checkMain();
    if (!player) return;
    auto current = attachedPlayer_.lock();
    // Building the view again with the same player skips this block, so the event subscription is
    // not renewed each time.
    if (current != player) {
        if (current) current->releaseDrawable(this);
        attachedPlayer_ = player;
        setVisibleSize(player->videoSize());
        std::weak_ptr<VideoSurface> weakSelf = weak_from_this();
        std::weak_ptr<Player> weakPlayer = player;
        // Weak references keep the subscription from prolonging the life of the surface or the
        // player.
        sizeObserver_ = player->events().sink([weakSelf, weakPlayer](const PlayerEvent& e) {
            if (e.kind != PlayerEvent::Kind::voutChanged && e.kind != PlayerEvent::Kind::stateChanged) return;
            auto self = weakSelf.lock();
            auto p = weakPlayer.lock();
            if (self && p) self->setVisibleSize(p->videoSize());
        });
    }
    if (player->drawableOwner() != this) player->setDrawableOwner(this);
    syncDrawable();
}

void VideoSurface::syncDrawable() {
    checkMain();
    auto player = attachedPlayer_.lock();
    // Another surface may have claimed the player since; only the current owner may set the
    // drawable.
    if (!player || player->drawableOwner() != this) return;
    if (player->drawable().get() == this) return;
    player->setDrawable(shared_from_this());
}

void VideoSurface::dismantle() {
    checkMain();
    if (auto player = attachedPlayer_.lock()) player->releaseDrawable(this);
    // Forgetting the player makes a later attach() to the same one count as new and subscribe
    // again.
    attachedPlayer_.reset();
    sizeObserver_.cancel();
}

void VideoSurface::setVisibleSize(std::optional<std::pair<int, int>> size) {
    std::lock_guard guard(lock_);
    visible_ = size;
}

void VideoSurface::formatChanged(FrameChroma, int, int) {}

void VideoSurface::formatCleared() {
    std::lock_guard guard(lock_);
    visible_.reset();
}

void VideoSurface::frame(const VideoFrame& in) {
    // Only pictures that live on by themselves are shown: the surface never copies one.
    if (!in.owner || in.width <= 0 || in.height <= 0 || !in.planes[0]) return;
    ui::VideoFrame out;
    out.format = in.chroma == FrameChroma::i420 ? ui::VideoPixelFormat::i420 : ui::VideoPixelFormat::nv12;
    out.width = in.width;
    out.height = in.height;
    {
        std::lock_guard guard(lock_);
        // Crops padding at the right and bottom: a 1920x1088 picture with a visible size of
        // 1920x1080 is shown with 1080 rows. Strides stay unchanged, since the rows in memory do.
        if (visible_ && visible_->first > 0 && visible_->second > 0) {
            out.width = std::min(in.width, visible_->first);
            out.height = std::min(in.height, visible_->second);
        }
    }
    for (int i = 0; i < 3; ++i) {
        out.planes[static_cast<std::size_t>(i)] = in.planes[i];
        out.strides[static_cast<std::size_t>(i)] = in.strides[i];
    }
    // The planes are passed on as bare pointers, so the owner must travel with them.
    out.owner = in.owner;
    // Microseconds to seconds: 1500000 becomes 1.5.
    out.pts = static_cast<double>(in.ptsUs) / 1e6;
    feed_->push(std::move(out));
}

ui::AnyView VideoView::body() const {
    auto s = surface.get();
    s->attach(player);
    // The view's callbacks hold the surface weakly and do nothing once it is gone.
    std::weak_ptr<VideoSurface> weak = s;
    return ui::allowsHitTesting(ui::VideoSurface(s->feed(), gravity)
                                    .background(ui::Color::black())
                                    .clipped()
                                    .onAppear([weak] {
                                        if (auto v = weak.lock()) v->syncDrawable();
                                    })
                                    .onDisappear([weak] {
                                        if (auto v = weak.lock()) v->dismantle();
                                    }),
                                false);
}

}  // namespace tesmora
