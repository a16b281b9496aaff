#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "binding/frame_sink.h"
#include "binding/player.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/published.h"
#include "platform/ui/state.h"
#include "platform/ui/video/video_surface.h"
#include "platform/ui/view.h"

namespace tesmora {

// The surface a player draws into: the player's drawable, feeding one UI video surface. libvlc's
// pictures come with buffers of their own, which the surface hands to the screen whole (no copy
// per picture); the window uploads them, a headless host passes them to its frame sink.
//
// attach, syncDrawable and dismantle run on the main executor; the frame callbacks on libvlc's
// video-output thread. The surface binds itself lazily: while the player's drawable is this
// surface, repeated updates do not call into the player; a surface that lost the player to
// another view never takes it back.
class VideoSurface final : public FrameSink,
                           public combine::ObservableObject,
                           public std::enable_shared_from_this<VideoSurface> {
public:
    static std::shared_ptr<VideoSurface> make() { return std::shared_ptr<VideoSurface>(new VideoSurface()); }

    void attach(const std::shared_ptr<Player>& player);
    void syncDrawable();
    // The view went: gives the player back if this surface still owns it.
    void dismantle();

    std::shared_ptr<Player> attachedPlayer() const { return attachedPlayer_.lock(); }
    const std::shared_ptr<ui::VideoFeed>& feed() const { return feed_; }
    // The picture's visible size: libvlc 3.0's memory output hands over the decoder's coded size
    // (a 120-line picture in 128 lines), so pictures are cut to this once the player knows it.
    void setVisibleSize(std::optional<std::pair<int, int>> size);

    void formatChanged(FrameChroma chroma, int width, int height) override;
    void frame(const VideoFrame& frame) override;
    void formatCleared() override;

private:
    VideoSurface() = default;
    void checkMain() const;

    std::weak_ptr<Player> attachedPlayer_;
    // Follows the attached player's video size.
    combine::AnyCancellable sizeObserver_;
    std::shared_ptr<ui::VideoFeed> feed_ = std::make_shared<ui::VideoFeed>();
    mutable std::mutex lock_;
    std::optional<std::pair<int, int>> visible_;
};

// A player's picture in a view tree: one VideoSurface per view identity, bound to `player` at
// every update and given back when the view goes. Black behind the picture, clipped to its frame,
// takes no touches.
struct VideoView {
    std::shared_ptr<Player> player;
    ui::VideoGravity gravity = ui::VideoGravity::resizeAspect;
    ui::StateObject<VideoSurface> surface{[] { return VideoSurface::make(); }};

    ui::AnyView body() const;
};

}  // namespace tesmora
