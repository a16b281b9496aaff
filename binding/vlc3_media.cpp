// The medium adapter on libvlc 3.0: parsing, metadata, slaves and the medium's tracks and counters.
#include <vlc/vlc.h>

#include <mutex>

#include "binding/native_media.h"
#include "binding/vlc3_engine.h"
#include "platform/foundation/url.h"

namespace tesmora {
namespace {

// Owns one reference to a libvlc medium and turns libvlc's C data into the player's own values.
// The state kept here is the parse listener, under two locks: attachLock_ covers attaching and
// detaching, listenerLock_ covers the stored function. Where both are needed, attachLock_ is taken
// first.
class Vlc3Media final : public NativeMedia {
public:
    // Takes over the caller's reference without retaining it again, so the caller must not release
    // the medium afterwards. A null medium has to be filtered out before, as adoptMedia does.
    explicit Vlc3Media(libvlc_media_t* media) : media_(media) {}
    ~Vlc3Media() override {
        // The listener goes before the release: libvlc holds a raw pointer to this object and must
        // not call it once it is gone.
        detachParsedListener();
        libvlc_media_release(media_);
    }

    bool attachParsedListener(ParsedListener listener) override {
        std::lock_guard guard(attachLock_);
        if (attached_) return false;
        {
            // Stored before the event is attached, because libvlc may report from another thread
            // as soon as the attach succeeds.
            std::lock_guard l(listenerLock_);
            listener_ = std::move(listener);
        }
        // libvlc_event_attach returns 0 on success. After a failure attached_ stays false, so a
        // later call can try again with a new listener.
        attached_ = libvlc_event_attach(libvlc_media_event_manager(media_), libvlc_MediaParsedChanged,
                                        &Vlc3Media::parsedChanged, this) == 0;
        return attached_;
    }

    void detachParsedListener() override {
        std::lock_guard guard(attachLock_);
        if (!attached_) return;
        // libvlc runs listeners under the event manager's lock: once detached, none is running.
        libvlc_event_detach(libvlc_media_event_manager(media_), libvlc_MediaParsedChanged, &Vlc3Media::parsedChanged,
                            this);
        attached_ = false;
        // Taken after the detach, not around it: parsedChanged takes this lock while libvlc holds
        // the event manager's, so holding it across libvlc_event_detach could deadlock.
        std::lock_guard l(listenerLock_);
        listener_ = nullptr;
    }

    // Starts the parse and returns; the outcome comes later through parsedChanged, so the listener
    // belongs in place first. Without the network flag libvlc would skip remote media.
    int requestParse(std::int32_t timeoutMs) override {
        return libvlc_media_parse_with_options(
            media_, static_cast<libvlc_media_parse_flag_t>(libvlc_media_parse_local | libvlc_media_parse_network),
            timeoutMs);
    }
    void stopParse() override { libvlc_media_parse_stop(media_); }

    std::map<MetadataKey, std::string> metadata() const override {
        std::map<MetadataKey, std::string> values;
        // The loop number serves both as libvlc's key and as the player's, so the two enumerations
        // must keep the same numbering. Keys without a value are left out of the map.
        for (int raw = 0; raw < kMetadataKeyCount; ++raw) {
            char* text = libvlc_media_get_meta(media_, static_cast<libvlc_meta_t>(raw));
            if (!text) continue;
            values.emplace(static_cast<MetadataKey>(raw), text);
            libvlc_free(text);
        }
        return values;
    }
    std::int64_t durationMs() const override { return libvlc_media_get_duration(media_); }
    std::int64_t type() const override { return static_cast<std::int64_t>(libvlc_media_get_type(media_)); }

    // Sorts the tracks into audio, video, subtitle and keeps libvlc's order inside each group:
    // video, audio A, subtitle, audio B comes out as audio A, audio B, video, subtitle. Other
    // kinds, and audio or video without details, keep slot -1 and are dropped.
    std::vector<Track> tracks() const override {
        libvlc_media_track_t** list = nullptr;
        const unsigned count = libvlc_media_tracks_get(media_, &list);
        std::vector<Track> byType[3];
        for (unsigned i = 0; i < count; ++i) {
            const libvlc_media_track_t* r = list[i];
            if (!r) continue;
            Track t;
            t.id = std::to_string(r->i_id);
            t.codec = static_cast<std::int64_t>(r->i_codec);
            if (r->psz_language) t.language = r->psz_language;
            if (r->psz_description) t.trackDescription = r->psz_description;
            t.name = r->psz_description ? r->psz_description : "Track " + t.id;
            t.bitrate = r->i_bitrate;
            int slot = -1;
            if (r->i_type == libvlc_track_audio && r->audio) {
                t.type = TrackType::audio;
                t.channels = static_cast<int>(r->audio->i_channels);
                t.sampleRate = static_cast<int>(r->audio->i_rate);
                slot = 0;
            } else if (r->i_type == libvlc_track_video && r->video) {
                t.type = TrackType::video;
                t.width = static_cast<int>(r->video->i_width);
                t.height = static_cast<int>(r->video->i_height);
                // 30000/1001 gives about 29.97; the cast keeps the fraction. With a zero
                // denominator there is no rate to compute, and frameRate stays as it was.
                if (r->video->i_frame_rate_den != 0)
                    t.frameRate = static_cast<double>(r->video->i_frame_rate_num) / r->video->i_frame_rate_den;
                slot = 1;
            } else if (r->i_type == libvlc_track_text) {
                t.type = TrackType::subtitle;
                if (r->subtitle && r->subtitle->psz_encoding) t.encoding = r->subtitle->psz_encoding;
                slot = 2;
            }
            if (slot >= 0) byType[slot].push_back(std::move(t));
        }
        // Frees the strings the list points to as well, which is why they were copied into the
        // tracks above.
        if (list) libvlc_media_tracks_release(list, count);
        std::vector<Track> out;
        for (auto& group : byType)
            for (auto& t : group) out.push_back(std::move(t));
        return out;
    }

    std::optional<std::string> mrl() const override {
        char* text = libvlc_media_get_mrl(media_);
        if (!text) return std::nullopt;
        std::string out(text);
        libvlc_free(text);
        return out;
    }

    std::optional<MediaStatistics> statistics() const override {
        libvlc_media_stats_t s{};
        if (!libvlc_media_get_stats(media_, &s)) return std::nullopt;
        // libvlc counts in int, so a counter can turn negative by overflow: -1 becomes 0 here
        // rather than 18446744073709551615.
        auto u = [](int v) { return static_cast<std::uint64_t>(v < 0 ? 0 : v); };
        MediaStatistics m;
        m.readBytes = u(s.i_read_bytes);
        m.inputBitrate = s.f_input_bitrate;
        m.demuxReadBytes = u(s.i_demux_read_bytes);
        m.demuxBitrate = s.f_demux_bitrate;
        m.demuxCorrupted = u(s.i_demux_corrupted);
        m.demuxDiscontinuity = u(s.i_demux_discontinuity);
        m.decodedVideo = u(s.i_decoded_video);
        m.decodedAudio = u(s.i_decoded_audio);
        m.displayedPictures = u(s.i_displayed_pictures);
        m.lostPictures = u(s.i_lost_pictures);
        m.playedAudioBuffers = u(s.i_played_abuffers);
        m.lostAudioBuffers = u(s.i_lost_abuffers);
        // 3.0 does not count late pictures.
        return m;
    }

    bool saveMetadata() override { return libvlc_media_save_meta(media_) != 0; }
    void setMetadata(MetadataKey key, const std::string& value) override {
        libvlc_media_set_meta(media_, static_cast<libvlc_meta_t>(key), value.c_str());
    }
    int addSlave(MediaSlaveType type, std::uint32_t priority, const std::string& uri) override {
        return libvlc_media_slaves_add(
            media_, type == MediaSlaveType::audio ? libvlc_media_slave_type_audio : libvlc_media_slave_type_subtitle,
            priority, uri.c_str());
    }
    void clearSlaves() override { libvlc_media_slaves_clear(media_); }

private:
    // libvlc's C callback; data is the this pointer given at attach. The listener is copied under
    // the lock and called outside it, so listenerLock_ is free while it runs. Statuses such as
    // failed or skipped become other, with the number kept in raw.
    static void parsedChanged(const libvlc_event_t* event, void* data) {
        if (!event || !data) return;
        auto* self = static_cast<Vlc3Media*>(data);
        ParseReport report;
        report.raw = event->u.media_parsed_changed.new_status;
        switch (event->u.media_parsed_changed.new_status) {
            case libvlc_media_parsed_status_done:
                report.outcome = ParseReport::Outcome::done;
                break;
            case libvlc_media_parsed_status_timeout:
                report.outcome = ParseReport::Outcome::timeout;
                break;
            default:
                report.outcome = ParseReport::Outcome::other;
                break;
        }
        ParsedListener listener;
        {
            std::lock_guard l(self->listenerLock_);
            listener = self->listener_;
        }
        if (listener) listener(report);
    }

    libvlc_media_t* media_;
    std::mutex attachLock_;
    bool attached_ = false;
    std::mutex listenerLock_;
    ParsedListener listener_;
};

}  // namespace

void* Vlc3Engine::createMediaHandle(const Media& media) const {
    auto* instance = static_cast<libvlc_instance_t*>(nativeInstance());
    libvlc_media_t* m = nullptr;
    const std::string& url = media.url();
    auto parsed = foundation::URL::fromString(url);
    if (parsed && parsed->isFileURL()) {
        m = libvlc_media_new_path(instance, parsed->path().c_str());
    } else if (url.rfind("fd://", 0) == 0) {
        m = libvlc_media_new_fd(instance, std::stoi(url.substr(5)));
    } else {
        m = libvlc_media_new_location(instance, url.c_str());
    }
    if (!m) return nullptr;
    // Options, metadata and slaves go on before the handle is returned, so they are in place
    // before playback or parsing can start.
    for (const auto& option : media.options()) libvlc_media_add_option(m, option.c_str());
    for (const auto& [key, value] : media.metadataEdits())
        libvlc_media_set_meta(m, static_cast<libvlc_meta_t>(key), value.c_str());
    for (const auto& slave : media.slaves())
        libvlc_media_slaves_add(
            m, slave.type == MediaSlaveType::audio ? libvlc_media_slave_type_audio : libvlc_media_slave_type_subtitle,
            static_cast<unsigned>(slave.priority), slave.uri.c_str());
    return m;
}

// A null handle gives a null medium, so makeMedia reports a failed creation by returning null.
std::shared_ptr<NativeMedia> Vlc3Engine::adoptMedia(void* retained) {
    if (!retained) return nullptr;
    return std::make_shared<Vlc3Media>(static_cast<libvlc_media_t*>(retained));
}

std::shared_ptr<NativeMedia> Vlc3Engine::makeMedia(const Media& media) { return adoptMedia(createMediaHandle(media)); }

}  // namespace tesmora
