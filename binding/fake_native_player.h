#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "binding/native_player.h"

namespace tesmora {

// A scriptable native player for state-machine tests. Commands are recorded in the engine's shared
// transcript as "<player number>:<command>@<executor label>", so a test sees the order of commands
// across players and on which executor each ran. `stop()` behaves like libvlc 3.0's: synchronous,
// and it reports stopped from inside the call when the player was not stopped already.
class FakeNativeEngine;

class FakeNativePlayer final : public NativePlayer {
public:
    FakeNativePlayer(FakeNativeEngine& engine, int number, EventSink sink);

    std::uintptr_t address() const override;
    NativeState state() const override;
    std::int64_t timeMs() const override;
    int audioVolume() const override;
    std::optional<std::pair<int, int>> videoSize() const override;
    std::string lastError() const override;
    std::vector<Track> tracks(TrackType type) const override;

    void setMedia(const Media& media) override;
    int play() override;
    void setPause(bool paused) override;
    void stop() override;
    int setAudioVolume(int percent) override;
    bool selectTrack(TrackType type, const std::optional<std::string>& id) override;
    void jumpTime(std::int64_t offsetMs) override;
    void setFrameSink(std::shared_ptr<FrameSink> sink) override { frameSink_ = std::move(sink); }
    const std::shared_ptr<FrameSink>& frameSink() const { return frameSink_; }
    void release() override;
    bool setRate(float rate) override;
    bool setAudioDelayUs(std::int64_t us) override;
    bool setSubtitleDelayUs(std::int64_t us) override;
    void setAspectRatio(const std::optional<std::string>& ratio) override;
    bool seekTimeMs(std::int64_t ms, bool fast) override;
    bool seekPosition(double position, bool fast) override;
    bool nextFrame() override;
    bool takeSnapshot(const std::string& path, unsigned width, unsigned height) override;
    bool setEqualizer(const NativeEqualizer* equalizer) override;
    bool setAudioOutput(const std::string& name) override;
    std::vector<AudioDevice> audioDevices() const override;
    bool setAudioDevice(const std::string& id) override;
    bool setStereoMode(int mode) override;
    int stereoMode() const override;
    std::vector<Title> titles() const override;
    void setCurrentTitle(int title) override { record("title " + std::to_string(title)); }
    void setCurrentChapter(int chapter) override { record("chapter " + std::to_string(chapter)); }
    void navigate(NavigationAction action) override { record(std::string("navigate ") + description(action)); }
    int updateViewpoint(const Viewpoint& v, bool absolute) override;
    void setTeletext(int page) override { record("teletext " + std::to_string(page)); }
    bool setDeinterlace(const std::optional<std::string>& mode) override;
    bool setRenderer(const NativeRendererItem* item) override;
    // Filter options are kept (not written to the transcript); strings written are listed in order.
    int videoFilterInt(VideoFilter filter, unsigned option) const override;
    void setVideoFilterInt(VideoFilter filter, unsigned option, int value) override;
    void setVideoFilterString(VideoFilter filter, unsigned option, const std::string& value) override;
    std::vector<std::string> filterStrings() const;

    // Scripting, from the test thread.
    void emit(const PlayerEvent& event);
    // Sets the native state and emits the matching stateChanged.
    void emitState(PlayerState state);
    void setNativeState(PlayerState state);
    void setTimeMs(std::int64_t ms);
    void setAudioVolumeReading(int percent);
    void refuseNextPlay(std::string message);
    void setTracks(std::vector<Track> tracks);
    void setVideoSize(std::optional<std::pair<int, int>> size);
    // The next setRate answers false.
    void refuseNextRate();
    // Output modules and devices this player accepts; titles it lists.
    std::vector<std::string> acceptedOutputs{"pulse"};
    std::vector<AudioDevice> scriptedDevices;
    std::vector<Title> scriptedTitles;
    bool refuseRenderer = false;
    // stop() then reports nothing (a native player that never confirms).
    std::atomic<bool> silentStop{false};

    int number() const { return number_; }
    const Media* media() const { return media_.get(); }
    // The direct video callbacks installed on this player (none when cleared).
    std::optional<std::pair<NativeVideoCallbacks, void*>> directVideoCallbacks() const;
    void setDirectVideoCallbacks(std::optional<std::pair<NativeVideoCallbacks, void*>> callbacks);

private:
    void record(const std::string& command);

    FakeNativeEngine& engine_;
    int number_;
    EventSink sink_;
    mutable std::mutex lock_;
    PlayerState state_ = PlayerState::idle;
    std::int64_t timeMs_ = 0;
    int volume_ = -1;
    std::string refusal_;
    bool refuse_ = false;
    bool refuseRate_ = false;
    int stereo_ = 0;
    std::map<std::pair<int, unsigned>, int> filterInts_;
    std::vector<std::string> filterStrings_;
    bool released_ = false;
    std::unique_ptr<Media> media_;
    std::vector<Track> tracks_;
    std::optional<std::pair<int, int>> videoSize_;
    std::shared_ptr<FrameSink> frameSink_;
    std::optional<std::pair<NativeVideoCallbacks, void*>> direct_;
};

// A scripted native medium: parse requests are recorded and answered by report().
class FakeNativeMedia final : public NativeMedia {
public:
    bool attachParsedListener(ParsedListener listener) override;
    void detachParsedListener() override;
    int requestParse(std::int32_t timeoutMs) override;
    void stopParse() override;
    std::map<MetadataKey, std::string> metadata() const override { return values; }
    std::int64_t durationMs() const override { return duration; }
    std::int64_t type() const override { return 1; }
    std::vector<Track> tracks() const override { return {}; }
    std::optional<std::string> mrl() const override { return std::nullopt; }
    std::optional<MediaStatistics> statistics() const override { return std::nullopt; }
    bool saveMetadata() override { return saves; }
    void setMetadata(MetadataKey key, const std::string& value) override { values[key] = value; }
    int addSlave(MediaSlaveType, std::uint32_t, const std::string&) override { return 0; }
    void clearSlaves() override {}

    // Delivers a parse outcome as the engine's thread would; false when no listener is attached.
    bool report(ParseReport report);

    // Scripting and what was seen.
    bool refuseAttach = false;
    int requestResult = 0;
    // Runs inside requestParse (for races: cancel or report from there).
    std::function<void()> duringRequest;
    // A stop answers with this report at once, as libvlc does for a stopped request.
    std::optional<ParseReport> reportOnStop;
    bool saves = true;
    std::map<MetadataKey, std::string> values;
    std::int64_t duration = -1;
    std::vector<std::int32_t> requests;
    int stops = 0;
    int attaches = 0;
    bool attached() const;

private:
    mutable std::mutex lock_;
    ParsedListener listener_;
};

// A media list of addresses, with a real (non-recursive) lock.
class FakeNativeMediaList final : public NativeMediaList {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }
    int countLocked() const override { return static_cast<int>(urls.size()); }
    bool isReadOnly() const override { return false; }
    int appendLocked(const Media& media) override;
    int insertLocked(const Media& media, std::int32_t index) override;
    int removeLocked(std::int32_t index) override;
    std::optional<std::pair<std::string, std::shared_ptr<NativeMedia>>> itemLocked(std::int32_t index) const override;
    std::vector<std::string> urls;

private:
    std::mutex mutex_;
};

// A scripted list player: commands go to the engine's transcript as "L<number>:<command>"; the
// media player it is given is written by its number ("player 2", "placeholder").
class FakeNativeListPlayer final : public NativeListPlayer {
public:
    FakeNativeListPlayer(FakeNativeEngine& engine, int number) : engine_(engine), number_(number) {}
    void setMediaPlayer(NativePlayer* player) override;
    void setMediaList(NativeMediaList* list) override;
    void setPlaybackMode(int mode) override { record("mode " + std::to_string(mode)); }
    void play() override { record("play"); }
    void setPause(bool paused) override { record(paused ? "pause" : "resume"); }
    PlayerState state() const override { return scriptedState; }
    bool isPlaying() const override { return scriptedState == PlayerState::playing; }
    int playItemAtIndex(int index) override;
    int next() override;
    int previous() override;
    void stop() override { record("stop"); }
    void release() override { record("release"); }

    PlayerState scriptedState = PlayerState::idle;
    // What next() and previous() answer.
    int stepResult = 0;

private:
    void record(const std::string& command);
    FakeNativeEngine& engine_;
    int number_;
};

class FakeNativeEngine final : public NativeEngine {
public:
    std::shared_ptr<NativeMediaList> makeMediaList() override { return std::make_shared<FakeNativeMediaList>(); }
    std::shared_ptr<NativeListPlayer> makeListPlayer() override;
    std::shared_ptr<FakeNativeListPlayer> listPlayer(std::size_t index) const;
    std::size_t listPlayerCount() const;
    std::shared_ptr<NativePlayer> makePlayer(NativePlayer::EventSink sink) override;
    void setLogSink(LogSink sink) override;
    bool setDialogSink(DialogSink) override { return false; }
    void clearDialogSink() override {}
    std::vector<AudioOutput> audioOutputs() const override { return scriptedAudioOutputs; }
    // Every call returns nextMedia (made fresh when unset); null when refuseMedia.
    std::shared_ptr<NativeMedia> makeMedia(const Media&) override {
        if (refuseMedia) return nullptr;
        if (!nextMedia) nextMedia = std::make_shared<FakeNativeMedia>();
        return nextMedia;
    }
    std::shared_ptr<FakeNativeMedia> nextMedia;
    bool refuseMedia = false;
    std::vector<AudioOutput> scriptedAudioOutputs;
    // Recorded as "<n>:direct video install" / "<n>:direct video clear" (executor label included).
    bool installDirectVideoCallbacks(std::uintptr_t player, const NativeVideoCallbacks& callbacks,
                                     void* opaque) override;
    void clearDirectVideoCallbacks(std::uintptr_t player) override;
    // Sends one line through the installed log sink, as libvlc would; false when none is installed.
    bool log(int level, const char* module, const char* message);
    int logSinkInstalls = 0;
    int logSinkRemovals = 0;

    std::vector<std::string> transcript() const;
    void clearTranscript();
    // Players in creation order (1-based numbers in the transcript).
    std::shared_ptr<FakeNativePlayer> player(std::size_t index) const;
    std::size_t playerCount() const;

private:
    friend class FakeNativePlayer;
    friend class FakeNativeListPlayer;
    std::vector<std::shared_ptr<FakeNativeListPlayer>> listPlayers_;
    void append(std::string line);

    mutable std::mutex lock_;
    std::vector<std::string> transcript_;
    std::vector<std::shared_ptr<FakeNativePlayer>> players_;
    LogSink logSink_;
};

}  // namespace tesmora
