/*
 * Puts libvlc 3.0 behind the binding's native interfaces: an engine owns one libvlc instance and
 * makes players and list players on it. Calls go down through thin wrappers to the C API, while
 * libvlc's events, log lines and dialogs come up through static callbacks that recover their
 * object from a data pointer and pass a translated value to a sink. The engine also keeps weak
 * references to its players by native address, so a direct video call can find its player from
 * that number. Teardown has an order: callbacks come off first, then the native object is
 * released, then what the callbacks pointed at goes.
 */
#include "binding/vlc3_engine.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "binding/equalizer.h"
#include "binding/vlc_error.h"
#include "binding/vmem_output.h"

namespace tesmora {

// Declared ahead because Handle below holds weak pointers to it before the class itself is
// defined.
class Vlc3PlayerBase;

// Holds the raw instance without releasing it: the engine's destructor does that, after the log
// and dialog callbacks are off. playersLock guards the map alone, not the players found in it.
struct Vlc3Engine::Handle {
    libvlc_instance_t* instance = nullptr;
    // The players this engine made, by address, for the direct video callbacks.
    std::mutex playersLock;
    // Weak references, so the map never keeps a player alive: callers own their players, and an
    // entry whose player has gone stays expired until the next makePlayer() sweeps it out.
    std::unordered_map<std::uintptr_t, std::weak_ptr<Vlc3PlayerBase>> players;
};

// What the engine asks of its players outside the NativePlayer interface.
class Vlc3PlayerBase : public NativePlayer {
public:
    // Returns false when the callbacks were not taken, in which case the player's video setup is
    // as it was.
    virtual bool installDirectVideoCallbacks(const NativeVideoCallbacks& callbacks, void* opaque) = 0;
    virtual void clearDirectVideoCallbacks() = 0;
};

namespace {

// libvlc's state as the player reports it: a medium that ran to its end reads as stopped.
PlayerState stateFromLibvlc(libvlc_state_t state) {
    // The switch has no default, so a compiler that checks enum switches can point out a state
    // added later. The return after it covers a number outside the enum.
    switch (state) {
        case libvlc_NothingSpecial:
            return PlayerState::idle;
        case libvlc_Opening:
            return PlayerState::opening;
        case libvlc_Buffering:
            return PlayerState::buffering;
        case libvlc_Playing:
            return PlayerState::playing;
        case libvlc_Paused:
            return PlayerState::paused;
        case libvlc_Stopped:
        case libvlc_Ended:
            return PlayerState::stopped;
        case libvlc_Error:
            return PlayerState::error;
    }
    return PlayerState::idle;
}

// The constructor attaches to each of these, and translate() has a case for each. A new event
// needs both: attached without a case it is dropped by translate()'s default, and a case without
// an entry here never runs.
constexpr libvlc_event_e kPlayerEvents[] = {
    libvlc_MediaPlayerMediaChanged,    libvlc_MediaPlayerNothingSpecial,  libvlc_MediaPlayerOpening,
    libvlc_MediaPlayerBuffering,       libvlc_MediaPlayerPlaying,         libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,         libvlc_MediaPlayerEndReached,      libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerTimeChanged,     libvlc_MediaPlayerPositionChanged, libvlc_MediaPlayerSeekableChanged,
    libvlc_MediaPlayerPausableChanged, libvlc_MediaPlayerLengthChanged,   libvlc_MediaPlayerVout,
    libvlc_MediaPlayerESAdded,         libvlc_MediaPlayerESDeleted,       libvlc_MediaPlayerESSelected,
    libvlc_MediaPlayerCorked,          libvlc_MediaPlayerUncorked,        libvlc_MediaPlayerMuted,
    libvlc_MediaPlayerUnmuted,         libvlc_MediaPlayerAudioVolume,
};

// Wraps one native media player. A null player_ means released, and from then on the guarded
// getters give neutral answers (0, -1, empty) while the guarded setters do nothing or return
// false. Events arrive through callback() on threads libvlc chooses, go through translate() and
// leave by the sink.
class Vlc3Player final : public Vlc3PlayerBase {
public:
    // The members are set up before the body runs, sink_ included, because an event may arrive as
    // soon as the first registration is made. If the native player cannot be made the constructor
    // throws, with nothing attached yet.
    Vlc3Player(libvlc_instance_t* instance, EventSink sink) : instance_(instance), sink_(std::move(sink)) {
        player_ = libvlc_media_player_new(instance);
        if (!player_) throw VLCError::operationFailed("Create media player");
        libvlc_event_manager_t* manager = libvlc_media_player_event_manager(player_);
        for (libvlc_event_e type : kPlayerEvents) {
            // Only registrations that succeeded are ever detached: libvlc aborts on an unknown one.
            if (libvlc_event_attach(manager, type, &Vlc3Player::callback, this) == 0) attached_.push_back(type);
        }
    }

    // An explicit release() earlier is fine: the second call sees a null player_ and returns.
    ~Vlc3Player() override { release(); }

    // Turns to 0 once released, so the address must be read while the player is live; makePlayer()
    // reads it right after construction to use as its map key.
    std::uintptr_t address() const override { return reinterpret_cast<std::uintptr_t>(player_); }
    void* nativeHandle() const override { return player_; }

    NativeState state() const override {
        if (!player_) return PlayerState::stopped;
        return stateFromLibvlc(libvlc_media_player_get_state(player_));
    }

    // A released player answers 0, the same as one at its start, so the number alone does not tell
    // them apart.
    std::int64_t timeMs() const override { return player_ ? libvlc_media_player_get_time(player_) : 0; }
    int audioVolume() const override { return player_ ? libvlc_audio_get_volume(player_) : -1; }
    std::optional<std::pair<int, int>> videoSize() const override {
        unsigned w = 0, h = 0;
        // Asks about video output 0. Before a picture exists the call can fail or leave a zero,
        // and either one gives no size, so a caller never sees 0 by 0 or a half-known size.
        if (!player_ || libvlc_video_get_size(player_, 0, &w, &h) != 0 || w == 0 || h == 0) return std::nullopt;
        return std::make_pair(static_cast<int>(w), static_cast<int>(h));
    }
    std::string lastError() const override {
        // libvlc keeps its error text per thread: this must be called on the thread whose libvlc
        // call failed, and soon after it, to get the matching message.
        const char* message = libvlc_errmsg();
        return message ? message : "";
    }

    // Works in two passes: the player's descriptions give the id, name and selection, then the
    // medium's records of the same type add codec, language and format. The second source is
    // optional, so a track is still listed when its details cannot be matched.
    std::vector<Track> tracks(TrackType type) const override {
        std::vector<Track> out;
        if (!player_ || type == TrackType::unknown) return out;
        // 3.0 has no player track list: the medium's elementary streams, named and marked selected
        // from the player's per-type descriptions.
        libvlc_track_description_t* descriptions = nullptr;
        // Stays -1 unless the player reports a selected stream. Since descriptions with negative
        // ids are dropped below, -1 marks no track as selected.
        int selected = -1;
        libvlc_track_type_t nativeType = libvlc_track_unknown;
        switch (type) {
            case TrackType::audio:
                descriptions = libvlc_audio_get_track_description(player_);
                selected = libvlc_audio_get_track(player_);
                nativeType = libvlc_track_audio;
                break;
            case TrackType::video:
                descriptions = libvlc_video_get_track_description(player_);
                selected = libvlc_video_get_track(player_);
                nativeType = libvlc_track_video;
                break;
            case TrackType::subtitle:
                descriptions = libvlc_video_get_spu_description(player_);
                selected = libvlc_video_get_spu(player_);
                nativeType = libvlc_track_text;
                break;
            case TrackType::unknown:
                break;
        }
        // The player's ids (the ones selection takes) come from its descriptions; the medium's
        // records, in the same order, carry the details. The two number the streams differently.
        std::vector<std::pair<int, std::string>> selectable;
        // libvlc puts a "Disable" entry with id -1 in these lists. It is an action, not a stream,
        // and counting it would break the pairing: ids -1, 1, 2 leave 1 and 2 to match two
        // records.
        for (auto* d = descriptions; d; d = d->p_next)
            if (d->i_id >= 0) selectable.emplace_back(d->i_id, d->psz_name ? d->psz_name : "");
        // The names were copied into strings above, so the native list can go already.
        if (descriptions) libvlc_track_description_list_release(descriptions);

        std::vector<const libvlc_media_track_t*> records;
        libvlc_media_track_t** list = nullptr;
        unsigned count = 0;
        // This call hands over a reference of its own, released at the end of the method. It is
        // null when no medium is set, and then count stays 0 and records stays empty.
        libvlc_media_t* media = libvlc_media_player_get_media(player_);
        if (media) count = libvlc_media_tracks_get(media, &list);
        // The pointers gathered here point into list, which is why the list is released only after
        // the loop that reads them.
        for (unsigned i = 0; i < count; ++i)
            if (list[i] && list[i]->i_type == nativeType) records.push_back(list[i]);
        // Pairing is by place in the list, which holds only when both sides have the same length.
        // Two descriptions against three audio records gives paired = false, and the tracks go out
        // with id, name and selection but no details, rather than with another stream's details.
        bool paired = records.size() == selectable.size();

        for (std::size_t i = 0; i < selectable.size(); ++i) {
            Track t;
            // The decimal text of the player's id, which selectTrack() parses back: id 3 becomes
            // "3".
            t.id = std::to_string(selectable[i].first);
            t.type = type;
            t.isSelected = selectable[i].first == selected;
            const libvlc_media_track_t* r = paired ? records[i] : nullptr;
            // The name comes from the player's description first, then the medium's, and last from
            // the id, so it is never empty unless the medium's description is itself an empty
            // string.
            if (!selectable[i].second.empty())
                t.name = selectable[i].second;
            else if (r && r->psz_description)
                t.name = r->psz_description;
            else
                t.name = "Track " + t.id;
            if (r) {
                t.codec = static_cast<std::int64_t>(r->i_codec);
                if (r->psz_language) t.language = r->psz_language;
                if (r->psz_description) t.trackDescription = r->psz_description;
                t.bitrate = r->i_bitrate;
                // The format records sit in a union inside the libvlc track, so the type has to be
                // checked before the pointer is read. Reading audio on a video record would take
                // the video pointer for an audio one.
                if (type == TrackType::audio && r->audio) {
                    t.channels = static_cast<int>(r->audio->i_channels);
                    t.sampleRate = static_cast<int>(r->audio->i_rate);
                } else if (type == TrackType::video && r->video) {
                    t.width = static_cast<int>(r->video->i_width);
                    t.height = static_cast<int>(r->video->i_height);
                    // The rate is a fraction, and a zero denominator means it is unknown:
                    // frameRate then keeps its default. 30000 over 1001 gives about 29.97; the
                    // cast to double comes before the division, so the fraction is not cut to 29.
                    if (r->video->i_frame_rate_den != 0)
                        t.frameRate = static_cast<double>(r->video->i_frame_rate_num) / r->video->i_frame_rate_den;
                } else if (type == TrackType::subtitle && r->subtitle && r->subtitle->psz_encoding) {
                    t.encoding = r->subtitle->psz_encoding;
                }
            }
            out.push_back(std::move(t));
        }
        if (list) libvlc_media_tracks_release(list, count);
        if (media) libvlc_media_release(media);
        return out;
    }

    // Without an id the native value stays -1, which libvlc takes as "no track", so an empty id
    // turns that type off.
    bool selectTrack(TrackType type, const std::optional<std::string>& id) override {
        int native = -1;
        if (id) {
            auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), native);
            // The whole text must be one non-negative number. "12" passes; "12a" stops early, an
            // empty string or a number too large for int sets ec, and "-1" is refused by the sign
            // check, so a text id cannot switch the type off by accident.
            if (ec != std::errc() || end != id->data() + id->size() || native < 0) return false;
        }
        switch (type) {
            case TrackType::audio:
                return libvlc_audio_set_track(player_, native) == 0;
            case TrackType::video:
                return libvlc_video_set_track(player_, native) == 0;
            case TrackType::subtitle:
                return libvlc_video_set_spu(player_, native) == 0;
            case TrackType::unknown:
                return false;
        }
        return false;
    }

    // 3.0 has no relative seek: the current time plus the offset, never before the start. A time
    // seek is refused silently by demuxers that cannot seek by time over a stream (TS over HTTP),
    // so with a known length the target goes in as a position, which every seekable input takes.
    void jumpTime(std::int64_t offsetMs) override {
        libvlc_time_t now = libvlc_media_player_get_time(player_);
        // libvlc gives a negative time when nothing is loaded, and an offset from that would be
        // meaningless, so the jump is dropped.
        if (now < 0) return;
        libvlc_time_t target = now + offsetMs;
        if (target < 0) target = 0;
        libvlc_time_t length = libvlc_media_player_get_length(player_);
        if (length > 0) {
            // With a length of 200000 ms, a jump of +20000 from 190000 aims at 210000, a position
            // of 1.05, which is cut to 1.0. A jump of -60000 from 50000 was already raised to 0
            // above.
            double position = static_cast<double>(target) / static_cast<double>(length);
            libvlc_media_player_set_position(player_, static_cast<float>(position > 1.0 ? 1.0 : position));
        } else {
            // Reached when the length is not known, as with live input: no fraction can be formed,
            // so the target goes in as a time.
            libvlc_media_player_set_time(player_, target);
        }
    }

    void setFrameSink(std::shared_ptr<FrameSink> sink) override {
        // 3.0 cannot switch the memory output off again once chosen.
        if (!player_ || !sink) return;
        std::lock_guard guard(videoLock_);
        // An open output keeps the callbacks it opened with: the one output takes the new sink, so
        // the pictures move to it at once.
        if (videoOutput_) {
            videoOutput_->setSink(std::move(sink));
            return;
        }
        // Made once and then kept for the player's life; later sinks go through setSink() above
        // instead of a new output.
        videoOutput_ = std::make_unique<VmemOutput>(std::move(sink));
        // Direct callbacks, while set, keep the pictures; the sink gets them back when they go.
        if (!direct_) videoOutput_->install(player_);
    }

    // Needs at least the lock and setup callbacks: libvlc cannot get a picture buffer or agree on
    // a format without them. The others are passed on as they are. A refusal comes before direct_
    // is touched, so an earlier setup stays in force.
    bool installDirectVideoCallbacks(const NativeVideoCallbacks& c, void* opaque) override {
        std::lock_guard guard(videoLock_);
        if (!player_ || !c.lock || !c.setup) return false;
        // Tells setFrameSink() not to install its own output over these callbacks while they are
        // set.
        direct_ = true;
        libvlc_video_set_callbacks(player_, c.lock, c.unlock, c.display, opaque);
        libvlc_video_set_format_callbacks(player_, c.setup, c.cleanup);
        return true;
    }

    void clearDirectVideoCallbacks() override {
        std::lock_guard guard(videoLock_);
        // Without direct callbacks there is nothing to undo, and going on would reinstall or wipe
        // the callbacks of the frame sink's output.
        if (!player_ || !direct_) return;
        direct_ = false;
        // If a frame sink was set at any time, even while the direct callbacks were in place, its
        // output is installed now. Otherwise both callback sets are emptied below.
        if (videoOutput_) {
            videoOutput_->install(player_);
            return;
        }
        libvlc_video_set_callbacks(player_, nullptr, nullptr, nullptr, nullptr);
        libvlc_video_set_format_callbacks(player_, nullptr, nullptr);
    }

    // Returns nothing, so a location libvlc cannot turn into a medium is dropped without a report,
    // and the player keeps the medium it had.
    void setMedia(const Media& media) override {
        libvlc_media_t* m = libvlc_media_new_location(instance_, media.url().c_str());
        if (!m) return;
        // The options go on before the medium is handed to the player, so they are in place when
        // it is opened.
        for (const auto& option : media.options()) libvlc_media_add_option(m, option.c_str());
        libvlc_media_player_set_media(player_, m);
        // The player holds its own reference by now; this gives back the one made when the medium
        // was created.
        libvlc_media_release(m);
    }

    int play() override {
        // 3.0 leaves an ended player ended until it is stopped; stopping it makes replay work.
        libvlc_state_t s = libvlc_media_player_get_state(player_);
        // After a natural end, the stopped event from this call is swallowed by translate(), since
        // the end was already reported as a stop. After an error no such mark is set, so that stop
        // does reach the sink.
        if (s == libvlc_Ended || s == libvlc_Error) libvlc_media_player_stop(player_);
        return libvlc_media_player_play(player_);
    }

    void setPause(bool paused) override { libvlc_media_player_set_pause(player_, paused ? 1 : 0); }
    void stop() override { libvlc_media_player_stop(player_); }
    int setAudioVolume(int percent) override { return libvlc_audio_set_volume(player_, percent); }

    // In these setters false covers both a released player and a refusal by libvlc. The two delays
    // below are in microseconds, unlike the times and seeks of this class, which are in
    // milliseconds.
    bool setRate(float rate) override { return player_ && libvlc_media_player_set_rate(player_, rate) == 0; }
    bool setAudioDelayUs(std::int64_t us) override { return player_ && libvlc_audio_set_delay(player_, us) == 0; }
    bool setSubtitleDelayUs(std::int64_t us) override {
        return player_ && libvlc_video_set_spu_delay(player_, us) == 0;
    }
    void setAspectRatio(const std::optional<std::string>& ratio) override {
        // A null ratio goes through as null, which puts libvlc back to the ratio of the video
        // itself.
        if (player_) libvlc_video_set_aspect_ratio(player_, ratio ? ratio->c_str() : nullptr);
    }
    // 3.0's time and position seeks take no precision flag: a fast seek is the same seek.
    bool seekTimeMs(std::int64_t ms, bool) override {
        if (!player_) return false;
        libvlc_media_player_set_time(player_, ms);
        // True means the request was passed on, not that the position changed: the 3.0 call
        // returns nothing. The same goes for seekPosition() and nextFrame() below.
        return true;
    }
    bool seekPosition(double position, bool) override {
        if (!player_) return false;
        libvlc_media_player_set_position(player_, static_cast<float>(position));
        return true;
    }
    bool nextFrame() override {
        if (!player_) return false;
        libvlc_media_player_next_frame(player_);
        return true;
    }
    bool takeSnapshot(const std::string& path, unsigned width, unsigned height) override {
        return player_ && libvlc_video_take_snapshot(player_, 0, path.c_str(), width, height) == 0;
    }

    // Defined further down, after Vlc3Equalizer, because its cast needs that class to be complete.
    bool setEqualizer(const NativeEqualizer* equalizer) override;

    // The option number goes to libvlc untranslated, so it must belong to the chosen filter's own
    // option set. A 0 may be a real value as well as the answer of a released player.
    int videoFilterInt(VideoFilter filter, unsigned option) const override {
        if (!player_) return 0;
        switch (filter) {
            case VideoFilter::logo:
                return libvlc_video_get_logo_int(player_, option);
            case VideoFilter::marquee:
                return libvlc_video_get_marquee_int(player_, option);
            case VideoFilter::adjust:
                return libvlc_video_get_adjust_int(player_, option);
        }
        return 0;
    }
    void setVideoFilterInt(VideoFilter filter, unsigned option, int value) override {
        if (!player_) return;
        switch (filter) {
            case VideoFilter::logo:
                return libvlc_video_set_logo_int(player_, option, value);
            case VideoFilter::marquee:
                return libvlc_video_set_marquee_int(player_, option, value);
            case VideoFilter::adjust:
                return libvlc_video_set_adjust_int(player_, option, value);
        }
    }
    // Strings exist for the logo and the marquee; a call for the adjust filter falls through both
    // tests and does nothing.
    void setVideoFilterString(VideoFilter filter, unsigned option, const std::string& value) override {
        if (!player_) return;
        if (filter == VideoFilter::logo) libvlc_video_set_logo_string(player_, option, value.c_str());
        if (filter == VideoFilter::marquee) libvlc_video_set_marquee_string(player_, option, value.c_str());
    }
    // Only the adjust filter has float options in libvlc. Other filters read as 0 here, and the
    // setter below ignores them.
    float videoFilterFloat(VideoFilter filter, unsigned option) const override {
        return player_ && filter == VideoFilter::adjust ? libvlc_video_get_adjust_float(player_, option) : 0;
    }
    void setVideoFilterFloat(VideoFilter filter, unsigned option, float value) override {
        if (player_ && filter == VideoFilter::adjust) libvlc_video_set_adjust_float(player_, option, value);
    }

    bool setAudioOutput(const std::string& name) override {
        return player_ && libvlc_audio_output_set(player_, name.c_str()) == 0;
    }
    std::vector<AudioDevice> audioDevices() const override {
        std::vector<AudioDevice> out;
        if (!player_) return out;
        libvlc_audio_output_device_t* list = libvlc_audio_output_device_enum(player_);
        // Either text may be null in libvlc's list and becomes an empty string, so the entry is
        // kept and the list keeps its length and order.
        for (auto* d = list; d; d = d->p_next)
            out.push_back({d->psz_device ? d->psz_device : "", d->psz_description ? d->psz_description : ""});
        if (list) libvlc_audio_output_device_list_release(list);
        return out;
    }
    // 3.0's device call answers nothing: a device the output does not know reads back unchanged.
    bool setAudioDevice(const std::string& id) override {
        // An empty device list means the output offers nothing to choose from, so the call is
        // refused. Otherwise true says only that the id was passed on; currentAudioDevice() shows
        // whether it took effect.
        if (!player_ || audioDevices().empty()) return false;
        // The null module name applies the id to the audio output in use now, rather than storing
        // it for a named one.
        libvlc_audio_output_device_set(player_, nullptr, id.c_str());
        return true;
    }
    std::optional<std::string> currentAudioDevice() const override {
        if (!player_) return std::nullopt;
        char* id = libvlc_audio_output_device_get(player_);
        if (!id) return std::nullopt;
        // libvlc hands over an allocated string, so it is copied and then given back with
        // libvlc_free(), which uses the same allocator that libvlc did.
        std::string out = id;
        libvlc_free(id);
        return out;
    }
    int stereoMode() const override { return player_ ? libvlc_audio_get_channel(player_) : 0; }
    bool setStereoMode(int mode) override { return player_ && libvlc_audio_set_channel(player_, mode) == 0; }

    std::vector<Title> titles() const override {
        std::vector<Title> out;
        if (!player_) return out;
        libvlc_title_description_t** list = nullptr;
        int count = libvlc_media_player_get_full_title_descriptions(player_, &list);
        if (count <= 0 || !list) return out;
        for (int i = 0; i < count; ++i) {
            if (!list[i]) continue;
            Title t;
            // The index is the place in libvlc's list, not in the result: with an empty slot at 1,
            // the titles from slots 0 and 2 keep the numbers 0 and 2, which setCurrentTitle()
            // needs.
            t.index = i;
            t.duration = std::chrono::milliseconds(list[i]->i_duration);
            if (list[i]->psz_name) t.name = list[i]->psz_name;
            // Bit 1 marks a menu and bit 2 an interactive title in libvlc's flags. They are tested
            // apart because both may be set: flags of 3 give both as true.
            t.isMenu = (list[i]->i_flags & 1) != 0;
            t.isInteractive = (list[i]->i_flags & 2) != 0;
            out.push_back(std::move(t));
        }
        libvlc_title_descriptions_release(list, static_cast<unsigned>(count));
        return out;
    }
    // The title number goes to libvlc as given. As with titles, a chapter's index is its place in
    // the native list, so an empty slot does not shift the numbers that setCurrentChapter() takes.
    std::vector<Chapter> chapters(int title) const override {
        std::vector<Chapter> out;
        if (!player_) return out;
        libvlc_chapter_description_t** list = nullptr;
        int count = libvlc_media_player_get_full_chapter_descriptions(player_, title, &list);
        if (count <= 0 || !list) return out;
        for (int i = 0; i < count; ++i) {
            if (!list[i]) continue;
            Chapter c;
            c.index = i;
            c.timeOffset = std::chrono::milliseconds(list[i]->i_time_offset);
            c.duration = std::chrono::milliseconds(list[i]->i_duration);
            if (list[i]->psz_name) c.name = list[i]->psz_name;
            out.push_back(std::move(c));
        }
        libvlc_chapter_descriptions_release(list, static_cast<unsigned>(count));
        return out;
    }
    // A count or number of -1 stands for "none" here, since 0 is a valid title or chapter index.
    int titleCount() const override { return player_ ? libvlc_media_player_get_title_count(player_) : -1; }
    int chapterCount() const override { return player_ ? libvlc_media_player_get_chapter_count(player_) : -1; }
    int currentTitle() const override { return player_ ? libvlc_media_player_get_title(player_) : -1; }
    void setCurrentTitle(int title) override {
        if (player_) libvlc_media_player_set_title(player_, title);
    }
    int currentChapter() const override { return player_ ? libvlc_media_player_get_chapter(player_) : -1; }
    void setCurrentChapter(int chapter) override {
        if (player_) libvlc_media_player_set_chapter(player_, chapter);
    }
    void nextChapter() override {
        if (player_) libvlc_media_player_next_chapter(player_);
    }
    void previousChapter() override {
        if (player_) libvlc_media_player_previous_chapter(player_);
    }
    void navigate(NavigationAction action) override {
        // The cast is the whole translation, so the values of NavigationAction have to equal
        // libvlc's navigation modes. Renumbering that enum would send the wrong key.
        if (player_) libvlc_media_player_navigate(player_, static_cast<unsigned>(action));
    }
    // Returns 0 on success, -1 when there is no player or libvlc refuses, and -2 when the record
    // could not be allocated.
    int updateViewpoint(const Viewpoint& v, bool absolute) override {
        if (!player_) return -1;
        // The record must come from libvlc and be freed by libvlc_free(). It is needed just for
        // the one call below, so it is freed before the result is looked at, on success and
        // failure alike.
        libvlc_video_viewpoint_t* record = libvlc_video_new_viewpoint();
        if (!record) return -2;
        record->f_yaw = v.yaw;
        record->f_pitch = v.pitch;
        record->f_roll = v.roll;
        record->f_field_of_view = v.fieldOfView;
        int result = libvlc_video_update_viewpoint(player_, record, absolute);
        libvlc_free(record);
        return result == 0 ? 0 : -1;
    }
    int teletext() const override { return player_ ? libvlc_video_get_teletext(player_) : 0; }
    void setTeletext(int page) override {
        if (player_) libvlc_video_set_teletext(player_, page);
    }
    // 3.0 takes a filter name (deinterlacing on) or none (off); it reports no refusal, so an
    // unknown filter is refused here against the names 3.0 ships.
    bool setDeinterlace(const std::optional<std::string>& mode) override {
        static constexpr const char* kModes[] = {"blend", "bob",     "discard",     "linear", "mean", "x",
                                                 "yadif", "yadif2x", "phosflicker", "ivtc",   "auto"};
        if (!player_) return false;
        // The comparison is exact, so "Yadif" is refused where "yadif" passes. No mode at all
        // skips the check and turns deinterlacing off.
        if (mode && std::none_of(std::begin(kModes), std::end(kModes), [&](const char* m) { return *mode == m; }))
            return false;
        libvlc_video_set_deinterlace(player_, mode ? mode->c_str() : nullptr);
        return true;
    }
    bool setRenderer(const NativeRendererItem* item) override {
        if (!player_) return false;
        // A null item becomes a null native pointer, which takes the renderer away and brings
        // playback back to the local outputs.
        auto* native = item ? reinterpret_cast<libvlc_renderer_item_t*>(item->address()) : nullptr;
        return libvlc_media_player_set_renderer(player_, native) == 0;
    }

    // Takes the player down in a fixed order: detach the events, stop, clear player_ under the
    // lock, then release the native object. Later calls return at the null check.
    void release() override {
        if (!player_) return;
        libvlc_event_manager_t* manager = libvlc_media_player_event_manager(player_);
        // Detaching before the stop keeps the stop's own event from reaching the sink. Each call
        // must repeat the same function and data pointer used to attach, as libvlc looks the
        // registration up by them.
        for (libvlc_event_e type : attached_) libvlc_event_detach(manager, type, &Vlc3Player::callback, this);
        attached_.clear();
        libvlc_media_player_stop(player_);
        // The pointer is kept in a local so the native player is freed only after player_ reads
        // null. An install that already holds videoLock_ finishes on a live player, and one that
        // comes later finds none.
        libvlc_media_player_t* released = player_;
        {
            // From here on the main executor's direct-callback calls find no player.
            std::lock_guard guard(videoLock_);
            player_ = nullptr;
        }
        libvlc_media_player_release(released);
    }

private:
    // libvlc takes a plain function, so this static one gets the object back from data, the this
    // pointer given at attach time. The object must therefore stay alive until release() has
    // detached it.
    static void callback(const libvlc_event_t* event, void* data) {
        if (!event || !data) return;
        static_cast<Vlc3Player*>(data)->translate(*event);
    }

    void deliver(const libvlc_event_t& event, const PlayerEvent& e) {
        // The address comes from the event's own sender, which is the native player. It equals
        // what address() returned while the player was live, so a listener can match the two.
        sink_(reinterpret_cast<std::uintptr_t>(event.p_obj), e);
    }

    void translate(const libvlc_event_t& event) {
        using K = PlayerEvent::Kind;
        switch (event.type) {
            case libvlc_MediaPlayerMediaChanged:
                return deliver(event, PlayerEvent::of(K::mediaChanged));
            case libvlc_MediaPlayerNothingSpecial:
                return deliver(event, PlayerEvent::stateChange(PlayerState::idle));
            case libvlc_MediaPlayerOpening:
                // A new run has begun, so an end still waiting for its stop is forgotten. Without
                // this, the next stop, asked for by the user, would be swallowed. Playing clears
                // the mark in the same way.
                endedAwaitingStop_ = false;
                return deliver(event, PlayerEvent::stateChange(PlayerState::opening));
            case libvlc_MediaPlayerBuffering:
                return deliver(
                    event, PlayerEvent::number(K::bufferingProgress, event.u.media_player_buffering.new_cache / 100.0));
            case libvlc_MediaPlayerPlaying:
                endedAwaitingStop_ = false;
                return deliver(event, PlayerEvent::stateChange(PlayerState::playing));
            case libvlc_MediaPlayerPaused:
                return deliver(event, PlayerEvent::stateChange(PlayerState::paused));
            case libvlc_MediaPlayerEndReached:
                // The natural end: reported once, as the stop nobody asked for.
                endedAwaitingStop_ = true;
                return deliver(event, PlayerEvent::stateChange(PlayerState::stopped));
            case libvlc_MediaPlayerStopped:
                // Takes the mark and clears it in one step, so one end hides one stop. End reached
                // sends "stopped" and sets the mark; the stop made by play() then arrives here,
                // finds it set and is dropped; a further stop finds it clear and is reported.
                if (endedAwaitingStop_.exchange(false)) return;
                return deliver(event, PlayerEvent::stateChange(PlayerState::stopped));
            case libvlc_MediaPlayerEncounteredError:
                // Goes out as its own kind of event, not as a change to the error state; state()
                // does read as error at that point.
                return deliver(event, PlayerEvent::of(K::encounteredError));
            case libvlc_MediaPlayerTimeChanged:
                return deliver(
                    event, PlayerEvent::duration(
                               K::timeChanged, std::chrono::milliseconds(event.u.media_player_time_changed.new_time)));
            case libvlc_MediaPlayerPositionChanged:
                return deliver(
                    event, PlayerEvent::number(K::positionChanged, event.u.media_player_position_changed.new_position));
            case libvlc_MediaPlayerSeekableChanged:
                return deliver(event, PlayerEvent::number(K::seekableChanged,
                                                          event.u.media_player_seekable_changed.new_seekable != 0));
            case libvlc_MediaPlayerPausableChanged:
                return deliver(event, PlayerEvent::number(K::pausableChanged,
                                                          event.u.media_player_pausable_changed.new_pausable != 0));
            case libvlc_MediaPlayerLengthChanged:
                return deliver(event, PlayerEvent::duration(
                                          K::lengthChanged,
                                          std::chrono::milliseconds(event.u.media_player_length_changed.new_length)));
            case libvlc_MediaPlayerVout:
                return deliver(event, PlayerEvent::number(K::voutChanged, event.u.media_player_vout.new_count));
            // Streams added, removed or selected all become one event without details, so a
            // listener has to read tracks() again to learn what changed.
            case libvlc_MediaPlayerESAdded:
            case libvlc_MediaPlayerESDeleted:
            case libvlc_MediaPlayerESSelected:
                return deliver(event, PlayerEvent::of(K::tracksChanged));
            case libvlc_MediaPlayerCorked:
                return deliver(event, PlayerEvent::of(K::corked));
            case libvlc_MediaPlayerUncorked:
                return deliver(event, PlayerEvent::of(K::uncorked));
            case libvlc_MediaPlayerMuted:
                return deliver(event, PlayerEvent::of(K::muted));
            case libvlc_MediaPlayerUnmuted:
                return deliver(event, PlayerEvent::of(K::unmuted));
            case libvlc_MediaPlayerAudioVolume:
                // The value is passed on as libvlc gives it, without turning it into the percent
                // that setAudioVolume() takes.
                return deliver(event, PlayerEvent::number(K::volumeChanged, event.u.media_player_audio_volume.volume));
            default:
                return;
        }
    }

    libvlc_instance_t* instance_;
    // Null before construction succeeds and again after release(). It changes under videoLock_
    // when it is cleared.
    libvlc_media_player_t* player_ = nullptr;
    EventSink sink_;
    // Exactly the registrations to undo: a type whose attach failed is not in here, so release()
    // does not try to detach it.
    std::vector<libvlc_event_e> attached_;
    // True between a natural end and the stop that follows it. Atomic, because events may come
    // from different libvlc threads, including the one that calls stop.
    std::atomic<bool> endedAwaitingStop_{false};
    // Outlive player_: release() stops and frees the native player before these go.
    std::unique_ptr<VmemOutput> videoOutput_;
    // Guards the video callbacks (set from the native queue and the main executor) and player_'s
    // end.
    std::mutex videoLock_;
    // True from a successful direct install until it is cleared; read and written under
    // videoLock_.
    bool direct_ = false;
};

}  // namespace

std::shared_ptr<Vlc3Engine> Vlc3Engine::create(const std::vector<std::string>& arguments,
                                               const std::string& userAgentName, const std::string& httpUserAgent) {
    // libvlc takes the count as an int, so a larger list is refused here rather than having its
    // size cut by the cast below.
    if (arguments.size() > static_cast<std::size_t>(INT_MAX))
        throw VLCError::invalidInput("arguments.count must fit in Int32");
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    // The pointers borrow the caller's strings, which stay put for the length of this call. An
    // empty list is passed as a null pointer with a count of 0.
    for (const auto& a : arguments) argv.push_back(a.c_str());
    libvlc_instance_t* instance = libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
    if (!instance) throw VLCError::instanceCreationFailed();
    // Set before the engine is handed out, so the players made from it start with these names in
    // place.
    libvlc_set_user_agent(instance, userAgentName.c_str(), httpUserAgent.c_str());
    auto handle = std::make_unique<Handle>();
    handle->instance = instance;
    return std::make_shared<Vlc3Engine>(std::move(handle));
}

namespace {

// Sends an answer to libvlc by turning the number back into the native dialog pointer. It has no
// state of its own, so one object can serve many dialogs. In libvlc each of these calls ends the
// dialog, after which the id must not be used again.
class Vlc3DialogAnswerer final : public NativeDialogAnswerer {
public:
    int postLogin(std::uintptr_t id, const std::string& username, const std::string& password) override {
        // Never stored by libvlc: its keystore would keep the password outside the app's care.
        return libvlc_dialog_post_login(reinterpret_cast<libvlc_dialog_id*>(id), username.c_str(), password.c_str(),
                                        false);
    }
    int postAction(std::uintptr_t id, int action) override {
        return libvlc_dialog_post_action(reinterpret_cast<libvlc_dialog_id*>(id), action);
    }
    int dismiss(std::uintptr_t id) override { return libvlc_dialog_dismiss(reinterpret_cast<libvlc_dialog_id*>(id)); }
};

}  // namespace

// State behind the dialog callbacks. Its address is the data pointer libvlc hands back, so it has
// to stay in place while they are registered; the engine holds it and clears the callbacks before
// it is destroyed. The lock covers installing and clearing, and the callbacks do not take it.
struct Vlc3Engine::Dialogs {
    DialogSink sink;
    std::shared_ptr<NativeDialogAnswerer> answerer = std::make_shared<Vlc3DialogAnswerer>();
    std::mutex lock;
    bool installed = false;

    static Dialogs* of(void* data) { return static_cast<Dialogs*>(data); }
    // Joins the native pointer to the shared answerer, so an id can still be answered after the
    // callback that made it has returned.
    DialogID handle(libvlc_dialog_id* id) {
        return DialogID::forNative(reinterpret_cast<std::uintptr_t>(id), answerer);
    }

    // An error carries no id: it is shown and forgotten, with nothing to post back.
    static void displayError(void* data, const char* title, const char* text) {
        if (!data || !title || !text) return;
        of(data)->sink(DialogError{title, text});
    }
    static void displayLogin(void* data, libvlc_dialog_id* id, const char* title, const char* text,
                             const char* defaultUsername, bool askStore) {
        if (!data || !id || !title || !text) return;
        Dialogs* self = of(data);
        // askStore is passed on for display, but postLogin() tells libvlc not to store whatever it
        // says. A missing default name becomes an empty string.
        self->sink(LoginRequest{self->handle(id), title, text, defaultUsername ? defaultUsername : "", askStore});
    }
    static void displayQuestion(void* data, libvlc_dialog_id* id, const char* title, const char* text,
                                libvlc_dialog_question_type type, const char* cancel, const char* action1,
                                const char* action2) {
        // The cancel text is required here, while the two action texts are optional and become
        // nullopt when absent, so the receiver can tell a missing button from one with an empty
        // label.
        if (!data || !id || !title || !text || !cancel) return;
        Dialogs* self = of(data);
        // Any type other than warning or critical reads as normal, which also covers a value added
        // to libvlc later.
        QuestionType kind = type == LIBVLC_DIALOG_QUESTION_WARNING    ? QuestionType::warning
                            : type == LIBVLC_DIALOG_QUESTION_CRITICAL ? QuestionType::critical
                                                                      : QuestionType::normal;
        self->sink(QuestionRequest{self->handle(id), title, text, kind, cancel,
                                   action1 ? std::optional<std::string>(action1) : std::nullopt,
                                   action2 ? std::optional<std::string>(action2) : std::nullopt});
    }
    static void displayProgress(void* data, libvlc_dialog_id* id, const char* title, const char* text,
                                bool indeterminate, float position, const char* cancel) {
        if (!data || !id || !title || !text) return;
        Dialogs* self = of(data);
        // The cancel text may be absent, unlike in a question: nullopt then means libvlc offers no
        // cancel for this progress.
        self->sink(ProgressInfo{self->handle(id), title, text, indeterminate, position,
                                cancel ? std::optional<std::string>(cancel) : std::nullopt});
    }
    static void updateProgress(void* data, libvlc_dialog_id* id, float position, const char* text) {
        if (!data || !id || !text) return;
        Dialogs* self = of(data);
        // Builds its id from the same native pointer as the progress dialog it belongs to, so the
        // update refers to that dialog and does not open a new one.
        self->sink(ProgressUpdate{self->handle(id), position, text});
    }
    static void cancel(void* data, libvlc_dialog_id* id) {
        if (!data || !id) return;
        Dialogs* self = of(data);
        DialogID handle = self->handle(id);
        // Claims the dialog before the sink hears of the cancel. If an answer was already posted,
        // libvlc is done with the id and it must not be dismissed again.
        bool unanswered = handle.consume();
        self->sink(DialogCancel{handle});
        // Comes after the sink call because dismissing ends the id; until then the native pointer
        // behind the handle is still valid.
        if (unanswered) libvlc_dialog_dismiss(id);
    }
};

// Takes one sink at a time: an empty sink, or a second one while the first is installed, gives
// false and changes nothing in use. To replace a sink, call clearDialogSink() first.
bool Vlc3Engine::setDialogSink(DialogSink sink) {
    if (!sink) return false;
    // Made on first use and kept after clearing, so a later sink reuses the same object and
    // answerer.
    if (!dialogs_) dialogs_ = std::make_unique<Dialogs>();
    std::lock_guard<std::mutex> g(dialogs_->lock);
    if (dialogs_->installed) return false;
    // Must come before the registration below, since libvlc may show a dialog as soon as the
    // callbacks are known.
    dialogs_->sink = std::move(sink);
    // 3.0 keeps the error display in the same table.
    static const libvlc_dialog_cbs callbacks = {
        .pf_display_error = &Dialogs::displayError,
        .pf_display_login = &Dialogs::displayLogin,
        .pf_display_question = &Dialogs::displayQuestion,
        .pf_display_progress = &Dialogs::displayProgress,
        .pf_cancel = &Dialogs::cancel,
        .pf_update_progress = &Dialogs::updateProgress,
    };
    libvlc_dialog_set_callbacks(handle_->instance, &callbacks, dialogs_.get());
    dialogs_->installed = true;
    return true;
}

// Does nothing if no sink was ever set or it is already cleared, so the destructor can call it
// without checking.
void Vlc3Engine::clearDialogSink() {
    if (!dialogs_) return;
    std::lock_guard<std::mutex> g(dialogs_->lock);
    if (!dialogs_->installed) return;
    // libvlc calls its dialog callbacks under its provider lock, so once these return none runs.
    libvlc_dialog_set_callbacks(handle_->instance, nullptr, nullptr);
    dialogs_->installed = false;
    // Dropped last, once no callback can still be running it; this also frees whatever the sink
    // had captured.
    dialogs_->sink = nullptr;
}

Vlc3Engine::Vlc3Engine(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// The log and dialog callbacks point at objects the engine owns. Both are taken off here while
// those objects still exist, as members are destroyed only after this body, and the instance is
// released after that.
Vlc3Engine::~Vlc3Engine() {
    if (handle_ && handle_->instance) {
        if (logSink_) libvlc_log_unset(handle_->instance);
        clearDialogSink();
        libvlc_release(handle_->instance);
    }
}

namespace {

libvlc_state_t listState(libvlc_media_list_player_t* p) { return libvlc_media_list_player_get_state(p); }

// Plays a media list through a media player of the caller's choice. It borrows the engine's
// instance and owns the native list player, which release() gives back once.
class Vlc3ListPlayer final : public NativeListPlayer {
public:
    explicit Vlc3ListPlayer(libvlc_instance_t* instance) : instance_(instance) {
        player_ = libvlc_media_list_player_new(instance);
        // libvlc fails here only when memory is exhausted.
        if (!player_) throw std::bad_alloc();
    }
    ~Vlc3ListPlayer() override { release(); }

    void setMediaPlayer(NativePlayer* player) override {
        if (player) {
            // Expects the handle of a libvlc media player, as Vlc3Player returns it; the cast from
            // void cannot check that.
            libvlc_media_list_player_set_media_player(player_,
                                                      static_cast<libvlc_media_player_t*>(player->nativeHandle()));
            return;
        }
        // libvlc's list player needs some player to drive, so "none" is done by giving it a fresh
        // empty one, which lets go of the player used before.
        libvlc_media_player_t* placeholder = libvlc_media_player_new(instance_);
        if (!placeholder) throw std::bad_alloc();
        libvlc_media_list_player_set_media_player(player_, placeholder);
        // The list player took its own reference, so dropping this one leaves it the sole owner of
        // the placeholder.
        libvlc_media_player_release(placeholder);
    }
    void setMediaList(NativeMediaList* list) override {
        // A null list, or one without a native handle, is ignored, and a list set before stays in
        // use.
        if (list && list->nativeHandle()) {
            libvlc_media_list_player_set_media_list(player_, static_cast<libvlc_media_list_t*>(list->nativeHandle()));
            hasList_ = true;
        }
    }
    void setPlaybackMode(int mode) override {
        // The number is cast without a check, so the caller must pass one of libvlc's own playback
        // mode values.
        libvlc_media_list_player_set_playback_mode(player_, static_cast<libvlc_playback_mode_t>(mode));
    }
    void play() override { libvlc_media_list_player_play(player_); }
    void setPause(bool paused) override { libvlc_media_list_player_set_pause(player_, paused ? 1 : 0); }
    PlayerState state() const override { return stateFromLibvlc(listState(player_)); }
    bool isPlaying() const override { return libvlc_media_list_player_is_playing(player_) != 0; }
    // 3.0 answers -1 even when it has started the item; the caller has checked the index against
    // the list, so only a missing list counts as a refusal.
    int playItemAtIndex(int index) override {
        if (!hasList_) return -1;
        libvlc_media_list_player_play_item_at_index(player_, index);
        return 0;
    }
    int next() override { return libvlc_media_list_player_next(player_); }
    int previous() override { return libvlc_media_list_player_previous(player_); }
    void stop() override {
        if (player_) libvlc_media_list_player_stop(player_);
    }
    void release() override {
        if (!player_) return;
        libvlc_media_list_player_release(player_);
        player_ = nullptr;
    }

private:
    libvlc_instance_t* instance_;
    libvlc_media_list_player_t* player_ = nullptr;
    // Set once a list has been handed over; it is what playItemAtIndex() goes by, since libvlc's
    // own answer cannot be used there.
    bool hasList_ = false;
};

}  // namespace

std::shared_ptr<NativeListPlayer> Vlc3Engine::makeListPlayer() {
    return std::make_shared<Vlc3ListPlayer>(handle_->instance);
}

// Builds the player first and takes the lock only for the map. The caller gets the one strong
// reference, so dropping it ends the player.
std::shared_ptr<NativePlayer> Vlc3Engine::makePlayer(NativePlayer::EventSink sink) {
    auto player = std::make_shared<Vlc3Player>(handle_->instance, std::move(sink));
    std::lock_guard guard(handle_->playersLock);
    // Sweeps out players that have gone before adding one, so the map does not grow with each
    // player ever made. erase() gives the next iterator, which is why the loop header does not
    // advance.
    for (auto it = handle_->players.begin(); it != handle_->players.end();)
        it = it->second.expired() ? handle_->players.erase(it) : std::next(it);
    // A released player's address may come back for a new one: the newest wins.
    handle_->players[player->address()] = player;
    return player;
}

namespace {
std::shared_ptr<Vlc3PlayerBase> findPlayer(Vlc3Engine::Handle& handle, std::uintptr_t address) {
    std::lock_guard guard(handle.playersLock);
    auto it = handle.players.find(address);
    // lock() turns the weak entry into a strong reference, so the player stays alive for the
    // caller after playersLock is let go. An unknown address and an expired entry both give null.
    return it == handle.players.end() ? nullptr : it->second.lock();
}
}  // namespace

bool Vlc3Engine::installDirectVideoCallbacks(std::uintptr_t player, const NativeVideoCallbacks& callbacks,
                                             void* opaque) {
    // The player's own work runs without playersLock, under its videoLock_. A player that was
    // released but still exists is found here and then refuses, because its native pointer is
    // null.
    auto p = findPlayer(*handle_, player);
    return p && p->installDirectVideoCallbacks(callbacks, opaque);
}

void Vlc3Engine::clearDirectVideoCallbacks(std::uintptr_t player) {
    // An unknown or vanished player is ignored: its callbacks went with it.
    if (auto p = findPlayer(*handle_, player)) p->clearDirectVideoCallbacks();
}

void Vlc3Engine::logCallback(void* data, int level, const libvlc_log_t* context, const char* format, va_list args) {
    // A longer message is cut: vsnprintf writes at most 1023 characters and a closing null, so a
    // 1500-character line arrives as its first 1023.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    const char* module = nullptr;
    const char* file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    (*static_cast<LogSink*>(data))(level, module, buffer);
}

void Vlc3Engine::setLogSink(LogSink sink) {
    // libvlc_log_unset waits for callbacks in flight, so the old sink can go afterwards.
    libvlc_log_unset(handle_->instance);
    // After this no sink is left, so an empty argument ends here with logging off.
    logSink_.reset();
    if (!sink) return;
    // Kept on the heap because libvlc holds its address as the callback's data: the pointer must
    // stay the same until libvlc_log_unset().
    logSink_ = std::make_unique<LogSink>(std::move(sink));
    libvlc_log_set(handle_->instance, &Vlc3Engine::logCallback, logSink_.get());
}

std::string Vlc3Engine::version() {
    const char* v = libvlc_get_version();
    return v ? v : "";
}

// ---- equalizer and audio outputs --------------------------------------------------------------

namespace {

// Owns one native equalizer and releases it when destroyed. make() throws instead of passing a
// null, so the pointer is valid for the object's whole life.
class Vlc3Equalizer final : public NativeEqualizer {
public:
    explicit Vlc3Equalizer(libvlc_equalizer_t* eq) : eq_(eq) {}
    ~Vlc3Equalizer() override { libvlc_audio_equalizer_release(eq_); }
    float preamp() const override { return libvlc_audio_equalizer_get_preamp(eq_); }
    int setPreamp(float value) override { return libvlc_audio_equalizer_set_preamp(eq_, value); }
    float amplification(unsigned band) const override { return libvlc_audio_equalizer_get_amp_at_index(eq_, band); }
    int setAmplification(float value, unsigned band) override {
        return libvlc_audio_equalizer_set_amp_at_index(eq_, value, band);
    }

    // Lends the pointer to setEqualizer(); ownership stays here.
    libvlc_equalizer_t* handle() const { return eq_; }

private:
    libvlc_equalizer_t* eq_;
};

// libvlc copies the settings during the call, so the equalizer may be changed or destroyed
// afterwards, but a change is heard only after it is set again.
bool Vlc3Player::setEqualizer(const NativeEqualizer* equalizer) {
    if (!player_) return false;
    // The cast gives null both for a null argument and for another implementation's equalizer; the
    // next line tells them apart. Null goes on and turns the equalizer off, while a foreign type
    // is refused.
    auto* native = dynamic_cast<const Vlc3Equalizer*>(equalizer);
    if (equalizer && !native) return false;
    return libvlc_media_player_set_equalizer(player_, native ? native->handle() : nullptr) == 0;
}

// Reads libvlc's preset and band tables, which need no instance or player, so it works before an
// engine is made.
class Vlc3EqualizerBackend final : public EqualizerBackend {
public:
    unsigned presetCount() const override { return libvlc_audio_equalizer_get_preset_count(); }
    std::optional<std::string> presetName(unsigned index) const override {
        const char* name = libvlc_audio_equalizer_get_preset_name(index);
        // A null name means libvlc has no preset at that index; it becomes nullopt rather than an
        // empty name.
        if (!name) return std::nullopt;
        return std::string(name);
    }
    unsigned bandCount() const override { return libvlc_audio_equalizer_get_band_count(); }
    float bandFrequency(unsigned index) const override { return libvlc_audio_equalizer_get_band_frequency(index); }
    std::unique_ptr<NativeEqualizer> make(std::optional<unsigned> preset) const override {
        libvlc_equalizer_t* eq =
            preset ? libvlc_audio_equalizer_new_from_preset(*preset) : libvlc_audio_equalizer_new();
        // libvlc fails only when memory is exhausted.
        if (!eq) throw std::bad_alloc();
        return std::make_unique<Vlc3Equalizer>(eq);
    }
};

}  // namespace

const EqualizerBackend& EqualizerBackend::libvlc() {
    // Made on the first call, once even if several threads ask together, and shared from then on;
    // it has no state, so sharing needs no lock.
    static const Vlc3EqualizerBackend backend;
    return backend;
}

// Lends the pointer without a new reference: it is good while this engine lives.
void* Vlc3Engine::nativeInstance() const { return handle_->instance; }

std::vector<AudioOutput> Vlc3Engine::audioOutputs() const {
    std::vector<AudioOutput> outputs;
    libvlc_audio_output_t* list = libvlc_audio_output_list_get(handle_->instance);
    // The texts are copied into the result, with null read as empty, before the native list is
    // released.
    for (auto* node = list; node; node = node->p_next)
        outputs.push_back(
            AudioOutput{node->psz_name ? node->psz_name : "", node->psz_description ? node->psz_description : ""});
    if (list) libvlc_audio_output_list_release(list);
    return outputs;
}

}  // namespace tesmora
