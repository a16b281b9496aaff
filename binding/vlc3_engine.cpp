#include "binding/vlc3_engine.h"

#include <vlc/vlc.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>

#include "binding/vlc_error.h"

namespace tesmora {

struct Vlc3Engine::Handle {
    libvlc_instance_t* instance = nullptr;
};

namespace {

constexpr libvlc_event_e kPlayerEvents[] = {
    libvlc_MediaPlayerMediaChanged,   libvlc_MediaPlayerNothingSpecial,   libvlc_MediaPlayerOpening,
    libvlc_MediaPlayerBuffering,      libvlc_MediaPlayerPlaying,          libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,        libvlc_MediaPlayerEndReached,       libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerTimeChanged,    libvlc_MediaPlayerPositionChanged,  libvlc_MediaPlayerSeekableChanged,
    libvlc_MediaPlayerPausableChanged, libvlc_MediaPlayerLengthChanged,   libvlc_MediaPlayerVout,
    libvlc_MediaPlayerESAdded,        libvlc_MediaPlayerESDeleted,        libvlc_MediaPlayerESSelected,
    libvlc_MediaPlayerCorked,         libvlc_MediaPlayerUncorked,         libvlc_MediaPlayerMuted,
    libvlc_MediaPlayerUnmuted,        libvlc_MediaPlayerAudioVolume,
};

class Vlc3Player final : public NativePlayer {
public:
    Vlc3Player(libvlc_instance_t* instance, EventSink sink) : instance_(instance), sink_(std::move(sink)) {
        player_ = libvlc_media_player_new(instance);
        if (!player_) throw VLCError::operationFailed("Create media player");
        libvlc_event_manager_t* manager = libvlc_media_player_event_manager(player_);
        for (libvlc_event_e type : kPlayerEvents) {
            // Only registrations that succeeded are ever detached: libvlc aborts on an unknown one.
            if (libvlc_event_attach(manager, type, &Vlc3Player::callback, this) == 0) attached_.push_back(type);
        }
    }

    ~Vlc3Player() override { release(); }

    std::uintptr_t address() const override { return reinterpret_cast<std::uintptr_t>(player_); }

    NativeState state() const override {
        if (!player_) return PlayerState::stopped;
        switch (libvlc_media_player_get_state(player_)) {
            case libvlc_NothingSpecial: return PlayerState::idle;
            case libvlc_Opening: return PlayerState::opening;
            case libvlc_Buffering: return PlayerState::buffering;
            case libvlc_Playing: return PlayerState::playing;
            case libvlc_Paused: return PlayerState::paused;
            case libvlc_Stopped: return PlayerState::stopped;
            case libvlc_Ended: return PlayerState::stopped;
            case libvlc_Error: return PlayerState::error;
        }
        return PlayerState::idle;
    }

    std::int64_t timeMs() const override { return player_ ? libvlc_media_player_get_time(player_) : 0; }
    int audioVolume() const override { return player_ ? libvlc_audio_get_volume(player_) : -1; }
    std::string lastError() const override {
        const char* message = libvlc_errmsg();
        return message ? message : "";
    }

    void setMedia(const Media& media) override {
        libvlc_media_t* m = libvlc_media_new_location(instance_, media.url().c_str());
        if (!m) return;
        for (const auto& option : media.options()) libvlc_media_add_option(m, option.c_str());
        libvlc_media_player_set_media(player_, m);
        libvlc_media_release(m);
    }

    int play() override {
        // 3.0 leaves an ended player ended until it is stopped; stopping it makes replay work.
        libvlc_state_t s = libvlc_media_player_get_state(player_);
        if (s == libvlc_Ended || s == libvlc_Error) libvlc_media_player_stop(player_);
        return libvlc_media_player_play(player_);
    }

    void setPause(bool paused) override { libvlc_media_player_set_pause(player_, paused ? 1 : 0); }
    void stop() override { libvlc_media_player_stop(player_); }
    int setAudioVolume(int percent) override { return libvlc_audio_set_volume(player_, percent); }

    void release() override {
        if (!player_) return;
        libvlc_event_manager_t* manager = libvlc_media_player_event_manager(player_);
        for (libvlc_event_e type : attached_) libvlc_event_detach(manager, type, &Vlc3Player::callback, this);
        attached_.clear();
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
        player_ = nullptr;
    }

private:
    static void callback(const libvlc_event_t* event, void* data) {
        if (!event || !data) return;
        static_cast<Vlc3Player*>(data)->translate(*event);
    }

    void deliver(const libvlc_event_t& event, const PlayerEvent& e) {
        sink_(reinterpret_cast<std::uintptr_t>(event.p_obj), e);
    }

    void translate(const libvlc_event_t& event) {
        using K = PlayerEvent::Kind;
        switch (event.type) {
            case libvlc_MediaPlayerMediaChanged: return deliver(event, PlayerEvent::of(K::mediaChanged));
            case libvlc_MediaPlayerNothingSpecial: return deliver(event, PlayerEvent::stateChange(PlayerState::idle));
            case libvlc_MediaPlayerOpening:
                endedAwaitingStop_ = false;
                return deliver(event, PlayerEvent::stateChange(PlayerState::opening));
            case libvlc_MediaPlayerBuffering:
                return deliver(event, PlayerEvent::number(K::bufferingProgress, event.u.media_player_buffering.new_cache / 100.0));
            case libvlc_MediaPlayerPlaying:
                endedAwaitingStop_ = false;
                return deliver(event, PlayerEvent::stateChange(PlayerState::playing));
            case libvlc_MediaPlayerPaused: return deliver(event, PlayerEvent::stateChange(PlayerState::paused));
            case libvlc_MediaPlayerEndReached:
                // The natural end: reported once, as the stop nobody asked for.
                endedAwaitingStop_ = true;
                return deliver(event, PlayerEvent::stateChange(PlayerState::stopped));
            case libvlc_MediaPlayerStopped:
                if (endedAwaitingStop_.exchange(false)) return;
                return deliver(event, PlayerEvent::stateChange(PlayerState::stopped));
            case libvlc_MediaPlayerEncounteredError: return deliver(event, PlayerEvent::of(K::encounteredError));
            case libvlc_MediaPlayerTimeChanged:
                return deliver(event, PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(event.u.media_player_time_changed.new_time)));
            case libvlc_MediaPlayerPositionChanged:
                return deliver(event, PlayerEvent::number(K::positionChanged, event.u.media_player_position_changed.new_position));
            case libvlc_MediaPlayerSeekableChanged:
                return deliver(event, PlayerEvent::number(K::seekableChanged, event.u.media_player_seekable_changed.new_seekable != 0));
            case libvlc_MediaPlayerPausableChanged:
                return deliver(event, PlayerEvent::number(K::pausableChanged, event.u.media_player_pausable_changed.new_pausable != 0));
            case libvlc_MediaPlayerLengthChanged:
                return deliver(event, PlayerEvent::duration(K::lengthChanged, std::chrono::milliseconds(event.u.media_player_length_changed.new_length)));
            case libvlc_MediaPlayerVout:
                return deliver(event, PlayerEvent::number(K::voutChanged, event.u.media_player_vout.new_count));
            case libvlc_MediaPlayerESAdded:
            case libvlc_MediaPlayerESDeleted:
            case libvlc_MediaPlayerESSelected: return deliver(event, PlayerEvent::of(K::tracksChanged));
            case libvlc_MediaPlayerCorked: return deliver(event, PlayerEvent::of(K::corked));
            case libvlc_MediaPlayerUncorked: return deliver(event, PlayerEvent::of(K::uncorked));
            case libvlc_MediaPlayerMuted: return deliver(event, PlayerEvent::of(K::muted));
            case libvlc_MediaPlayerUnmuted: return deliver(event, PlayerEvent::of(K::unmuted));
            case libvlc_MediaPlayerAudioVolume:
                return deliver(event, PlayerEvent::number(K::volumeChanged, event.u.media_player_audio_volume.volume));
            default: return;
        }
    }

    libvlc_instance_t* instance_;
    libvlc_media_player_t* player_ = nullptr;
    EventSink sink_;
    std::vector<libvlc_event_e> attached_;
    std::atomic<bool> endedAwaitingStop_{false};
};

}  // namespace

std::shared_ptr<Vlc3Engine> Vlc3Engine::create(const std::vector<std::string>& arguments,
                                               const std::string& userAgentName, const std::string& httpUserAgent) {
    if (arguments.size() > static_cast<std::size_t>(INT_MAX))
        throw VLCError::invalidInput("arguments.count must fit in Int32");
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const auto& a : arguments) argv.push_back(a.c_str());
    libvlc_instance_t* instance = libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
    if (!instance) throw VLCError::instanceCreationFailed();
    libvlc_set_user_agent(instance, userAgentName.c_str(), httpUserAgent.c_str());
    auto handle = std::make_unique<Handle>();
    handle->instance = instance;
    return std::make_shared<Vlc3Engine>(std::move(handle));
}

Vlc3Engine::Vlc3Engine(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

Vlc3Engine::~Vlc3Engine() {
    if (handle_ && handle_->instance) libvlc_release(handle_->instance);
}

std::shared_ptr<NativePlayer> Vlc3Engine::makePlayer(NativePlayer::EventSink sink) {
    return std::make_shared<Vlc3Player>(handle_->instance, std::move(sink));
}

std::string Vlc3Engine::version() {
    const char* v = libvlc_get_version();
    return v ? v : "";
}

}  // namespace tesmora
