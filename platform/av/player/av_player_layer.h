#pragma once

#include <memory>
#include <mutex>

#include "platform/av/pixel_buffer.h"
#include "platform/av/player/av_player.h"
#include "platform/av/player/key_value_observing.h"
#include "platform/ui/video/video_surface.h"

namespace av {

inline constexpr std::string_view AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr std::string_view AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline constexpr std::string_view AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

struct CGRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CGRect&) const = default;
};

// Shows a player's pictures on a video surface (`VideoSurface(layer->feed(), layer->gravity())`).
// isReadyForDisplay turns true with the first picture and, as on the platform, stays true when
// the player's item is replaced (the last picture stays up until the next one comes).
class AVPlayerLayer : public KeyValueObservable, public std::enable_shared_from_this<AVPlayerLayer> {
public:
    using Ref = std::shared_ptr<AVPlayerLayer>;
    static Ref create(AVPlayer::Ref player = nullptr);
    ~AVPlayerLayer();

    AVPlayer::Ref player() const;
    void setPlayer(AVPlayer::Ref player);
    bool isReadyForDisplay() const;  // KVO "readyForDisplay"
    std::string videoGravity() const;
    void setVideoGravity(std::string_view gravity);
    ui::VideoGravity gravity() const;
    CGRect bounds() const;
    void setBounds(CGRect bounds);
    // Where the picture sits inside the bounds, for the gravity; zero before a picture.
    CGRect videoRect() const;
    const std::shared_ptr<ui::VideoFeed>& feed() const { return feed_; }

    // The player's side: a presented picture.
    void display(const CVPixelBuffer::Ref& picture, CMTime time);

private:
    AVPlayerLayer() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<AVPlayer> player_;
    bool ready_ = false;
    std::string gravity_ = std::string(AVLayerVideoGravityResizeAspect);
    CGRect bounds_;
    CMVideoDimensions pictureSize_;
    std::shared_ptr<ui::VideoFeed> feed_ = std::make_shared<ui::VideoFeed>();
};

}  // namespace av
