#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/audio_types.h"
#include "binding/dialog.h"
#include "binding/discovery.h"
#include "binding/equalizer.h"
#include "binding/frame_sink.h"
#include "binding/media.h"
#include "binding/native_discovery.h"
#include "binding/native_media.h"
#include "binding/playback_values.h"
#include "binding/player_controls.h"
#include "binding/player_event.h"
#include "binding/track.h"

namespace tesmora {

// What the player asks of the native library. The libvlc 3.0 adapter (vlc3_engine.h) is the only
// place that knows libvlc's enums and quirks; FakeNativeEngine scripts the same interface for tests.
//
// Threads: the getters (state, timeMs, audioVolume, lastError, address) are cheap and safe from any
// thread. setMedia, play, setPause, stop, setAudioVolume and release may block or call the event
// sink from inside (libvlc 3.0's stop does), so the Player issues them on its own serial executor
// and never on the main executor.

// The native player's own state, as the adapter reports it. A medium that ran to its end reads as
// stopped.
using NativeState = PlayerState;

// libvlc's memory-output callbacks in their C form, for callers that hand libvlc their own buffers
// (the picture-in-picture path). libvlc calls them on its video-output threads.
struct NativeVideoCallbacks {
    unsigned (*setup)(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                      unsigned* lines) = nullptr;
    void (*cleanup)(void* opaque) = nullptr;
    void* (*lock)(void* opaque, void** planes) = nullptr;
    void (*unlock)(void* opaque, void* picture, void* const* planes) = nullptr;
    void (*display)(void* opaque, void* picture) = nullptr;
};

class NativePlayer {
public:
    // Called on any thread, possibly from inside a command; `source` is the emitting player's address.
    using EventSink = std::function<void(std::uintptr_t source, const PlayerEvent& event)>;

    virtual ~NativePlayer() = default;

    virtual std::uintptr_t address() const = 0;
    virtual NativeState state() const = 0;
    virtual std::int64_t timeMs() const = 0;
    // Percent; negative when there is no audio output yet.
    virtual int audioVolume() const = 0;
    virtual std::string lastError() const = 0;
    // The picture size of the first video output (its visible area), none while there is none.
    virtual std::optional<std::pair<int, int>> videoSize() const = 0;
    // The current medium's tracks of one type, with the playing one marked selected.
    virtual std::vector<Track> tracks(TrackType type) const = 0;

    virtual void setMedia(const Media& media) = 0;
    // 0 on success, -1 when the start is refused.
    virtual int play() = 0;
    virtual void setPause(bool paused) = 0;
    virtual void stop() = 0;
    // 0 on success, -1 when refused.
    virtual int setAudioVolume(int percent) = 0;
    // Plays the track with this id exclusively within its type, or none of that type. False when
    // the id is unknown or the selection is refused.
    virtual bool selectTrack(TrackType type, const std::optional<std::string>& id) = 0;
    // Seeks by an offset from the current time.
    virtual void jumpTime(std::int64_t offsetMs) = 0;
    // Decoded pictures go to this sink instead of a window (null is ignored:
    // once chosen, libvlc 3.0 cannot leave its memory output).
    // Takes effect at the next play(); the sink is kept until release().
    virtual void setFrameSink(std::shared_ptr<FrameSink> sink) = 0;
    // Stops delivering events and gives the native handle back. Nothing may be called afterwards.
    virtual void release() = 0;

    // Settings and seeking; an adapter without one refuses it (false). Rate 1.0 is normal speed;
    // delays are microseconds; an aspect ratio is libvlc's "W:H" text, none for the picture's own.
    virtual bool setRate(float) { return false; }
    virtual bool setAudioDelayUs(std::int64_t) { return false; }
    virtual bool setSubtitleDelayUs(std::int64_t) { return false; }
    virtual void setAspectRatio(const std::optional<std::string>&) {}
    virtual bool seekTimeMs(std::int64_t, bool /*fast*/) { return false; }
    virtual bool seekPosition(double, bool /*fast*/) { return false; }
    virtual bool nextFrame() { return false; }
    // Writes the picture now shown as PNG; 0 for width or height keeps the picture's proportions.
    virtual bool takeSnapshot(const std::string& /*path*/, unsigned /*width*/, unsigned /*height*/) { return false; }

    // Quick controls the player calls on the main executor (libvlc answers them at once). Each
    // refuses (false, -1, empty, none) where the adapter has nothing for it.
    virtual bool setEqualizer(const NativeEqualizer* /*none: off*/) { return false; }
    virtual bool setAudioOutput(const std::string&) { return false; }
    virtual std::vector<AudioDevice> audioDevices() const { return {}; }
    virtual bool setAudioDevice(const std::string&) { return false; }
    virtual std::optional<std::string> currentAudioDevice() const { return std::nullopt; }
    virtual int stereoMode() const { return 0; }
    virtual bool setStereoMode(int) { return false; }
    virtual std::vector<Title> titles() const { return {}; }
    // A negative title is the current one.
    virtual std::vector<Chapter> chapters(int /*title*/) const { return {}; }
    virtual int titleCount() const { return -1; }
    virtual int chapterCount() const { return -1; }
    virtual int currentTitle() const { return -1; }
    virtual void setCurrentTitle(int) {}
    virtual int currentChapter() const { return -1; }
    virtual void setCurrentChapter(int) {}
    virtual void nextChapter() {}
    virtual void previousChapter() {}
    virtual void navigate(NavigationAction) {}
    // 0 applied, -1 refused, -2 no viewpoint record could be made.
    virtual int updateViewpoint(const Viewpoint&, bool /*absolute*/) { return -1; }
    virtual int teletext() const { return 0; }
    virtual void setTeletext(int) {}
    // Deinterlacing with the filter `mode`, or off with none.
    virtual bool setDeinterlace(const std::optional<std::string>&) { return false; }
    // Sends playback to the receiver, or back to this machine with null.
    virtual bool setRenderer(const NativeRendererItem*) { return false; }
    // libvlc 3.0's logo, marquee and adjust filter options, by the option's number in its family.
    enum class VideoFilter : std::uint8_t { logo, marquee, adjust };
    virtual int videoFilterInt(VideoFilter, unsigned /*option*/) const { return 0; }
    virtual void setVideoFilterInt(VideoFilter, unsigned /*option*/, int) {}
    virtual void setVideoFilterString(VideoFilter, unsigned /*option*/, const std::string&) {}
    virtual float videoFilterFloat(VideoFilter, unsigned /*option*/) const { return 0; }
    virtual void setVideoFilterFloat(VideoFilter, unsigned /*option*/, float) {}

    // The adapter's own handle, for another object of the same adapter (a list player).
    virtual void* nativeHandle() const { return nullptr; }
};

// libvlc's list player: walks a media list on a media player it is given, by its playback mode
// (0 once, 1 loop, 2 repeat). Used from the main executor, except stop() and release() (3.0's stop
// is synchronous), which run off it.
class NativeListPlayer {
public:
    virtual ~NativeListPlayer() = default;
    // Null hands it a placeholder, so it lets go of the one it had (libvlc cannot unset it).
    virtual void setMediaPlayer(NativePlayer* player) = 0;
    virtual void setMediaList(NativeMediaList* list) = 0;
    virtual void setPlaybackMode(int mode) = 0;
    virtual void play() = 0;
    virtual void setPause(bool paused) = 0;
    virtual PlayerState state() const = 0;
    virtual bool isPlaying() const = 0;
    // 0 on success.
    virtual int playItemAtIndex(int index) = 0;
    virtual int next() = 0;
    virtual int previous() = 0;
    virtual void stop() = 0;
    virtual void release() = 0;
};

class NativeEngine {
public:
    virtual ~NativeEngine() = default;
    // Never null; the sink is installed before any event can be delivered.
    virtual std::shared_ptr<NativePlayer> makePlayer(NativePlayer::EventSink sink) = 0;

    // Raw libvlc level, module (may be empty), formatted message; called on libvlc's threads.
    using LogSink = std::function<void(int level, const char* module, const char* message)>;
    // Installs (or, with an empty sink, removes) the engine's log callback. Removal returns only
    // once no call of the old sink is running.
    virtual void setLogSink(LogSink sink) = 0;

    // Becomes the instance's dialog provider; false (and nothing installed) when one is already
    // installed. clearDialogSink returns once no call of the sink is running.
    virtual bool setDialogSink(DialogSink sink) = 0;
    virtual void clearDialogSink() = 0;

    // A native medium for parsing and queries; null when the engine cannot make one.
    virtual std::shared_ptr<NativeMedia> makeMedia(const Media& media) = 0;

    // Lists and discovery; an engine without them (the fake) makes none and lists nothing.
    virtual std::shared_ptr<NativeMediaList> makeMediaList() { return nullptr; }
    virtual std::shared_ptr<NativeMediaDiscoverer> makeMediaDiscoverer(const std::string&) { return nullptr; }
    virtual std::vector<DiscoveryService> mediaDiscoveryServices(DiscoveryCategory) const { return {}; }
    virtual std::shared_ptr<NativeRendererDiscoverer> makeRendererDiscoverer(const std::string&,
                                                                             NativeRendererDiscoverer::Sink) {
        return nullptr;
    }
    virtual std::vector<RendererService> rendererServices() const { return {}; }

    // A list player; none when the engine has none.
    virtual std::shared_ptr<class NativeListPlayer> makeListPlayer() { return nullptr; }

    // The instance's audio output modules, in libvlc's order.
    virtual std::vector<AudioOutput> audioOutputs() const = 0;

    // Hands the pictures of the native player at `player` (its address) to `callbacks` with
    // `opaque`, taking precedence over its frame sink from the next video output on; clearing gives
    // them back to the frame sink. An output already open keeps calling what it opened with.
    // Main executor; false when the engine has no such player or no memory output.
    virtual bool installDirectVideoCallbacks(std::uintptr_t /*player*/, const NativeVideoCallbacks& /*callbacks*/,
                                             void* /*opaque*/) {
        return false;
    }
    virtual void clearDirectVideoCallbacks(std::uintptr_t /*player*/) {}
};

}  // namespace tesmora
