#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "binding/media_list.h"
#include "binding/native_player.h"
#include "binding/native_player_handle_lifetime.h"
#include "binding/player.h"
#include "binding/vlc_instance.h"

namespace tesmora {

// How a list player walks its list; the number is libvlc's playback mode.
enum class PlaybackMode : std::uint8_t { default_ = 0, loop = 1, repeat = 2 };
std::string_view description(PlaybackMode mode);

// Plays the items of a media list one after another on a Player. Confined to the main executor.
// While it drives a player, that player reports no end of playback (the end of one item is not
// the end); the native list player holds a lease on the player's native handle, and a native list
// player whose player or list must be unset is replaced (libvlc cannot unset either), the old one
// stopped and released off the main executor.
class MediaListPlayer : public std::enable_shared_from_this<MediaListPlayer> {
public:
    static std::shared_ptr<MediaListPlayer> make(std::shared_ptr<VLCInstance> instance);
    ~MediaListPlayer();
    MediaListPlayer(const MediaListPlayer&) = delete;
    MediaListPlayer& operator=(const MediaListPlayer&) = delete;

    const std::shared_ptr<Player>& mediaPlayer() const { return mediaPlayer_; }
    void setMediaPlayer(std::shared_ptr<Player> player);
    const std::shared_ptr<MediaList>& mediaList() const { return mediaList_; }
    void setMediaList(std::shared_ptr<MediaList> list);
    PlaybackMode playbackMode() const { return playbackMode_; }
    void setPlaybackMode(PlaybackMode mode);

    void play();
    void pause();
    void resume();
    void togglePause();
    PlayerState state() const;
    bool isPlaying() const;
    // invalidInput for a negative index or one past the list; invalidState without a list;
    // operationFailed("Play item at index N") when refused.
    void play(std::int64_t index);
    // The list's first item with this address; operationFailed("Play media item") when none.
    void play(const Media& media);
    // Returns at once; the native stop runs off the main executor.
    void stop();
    // operationFailed("Advance to next item") / ("Go to previous item") when there is none.
    void next();
    void previous();

    // The player replaced its native handle: bind the new one, ending the lease on the old.
    void rebindToPlayersNativeHandle();
    // Another list player takes the player: let it go without stopping it.
    void releasePlayer(const Player& player);

private:
    explicit MediaListPlayer(std::shared_ptr<VLCInstance> instance);
    void bindPlayersHandle();
    void detachPlayer(Player& player, bool markStopPending);
    void rebuildNativeListPlayer(bool stopOld);
    void checkMain() const;

    std::shared_ptr<VLCInstance> instance_;
    std::shared_ptr<NativeListPlayer> native_;
    std::shared_ptr<Player> mediaPlayer_;
    std::shared_ptr<NativePlayerHandleLease> nativePlayerBindingLease_;
    std::shared_ptr<MediaList> mediaList_;
    PlaybackMode playbackMode_ = PlaybackMode::default_;
};

}  // namespace tesmora
