/*
 * Plays one item at a time on a single player thread, driven by a loader that delivers demuxed
 * samples in batches and by a synchronizer whose clock is the playback time. The loader's batches
 * go through receive(), which updates what callers can read, queues samples for feed() to hand to
 * the renderers, and then calls tick(), which decides whether the clock runs, waits, stalls or
 * ends. Callers on other threads change values under a mutex and enqueue the rest of the work on
 * the player's queue, so the engine's own fields need no lock. Two mutexes hold the shared state,
 * one for each item and one for each player; change notifications and display calls are made after
 * they are released. A generation number, raised by each attach and seek, tells current samples
 * from superseded ones.
 */
#include "platform/av/player/av_player.h"

#include <cmath>
#include <limits>

#include "platform/av/audio_converter.h"
#include "platform/av/audio_renderer.h"
#include "platform/av/ffmpeg_compat.h"
#include "platform/av/player/av_error.h"
#include "platform/av/player/av_player_item_output.h"
#include "platform/av/player/av_player_layer.h"
#include "platform/av/player/player_engine.h"
#include "platform/av/video_renderer.h"
#include "platform/foundation/notification_center.h"

namespace av {

// A device that does not open is no failure to the caller: the silent output is configured in its
// place and the result is true either way, so a machine without sound still plays.
bool AVPlayerDefaultAudioOutput::configure(double sampleRate, std::uint32_t channels) {
    bool open = device_.configure(sampleRate, channels);
    {
        std::lock_guard lock(mutex_);
        deviceOpen_ = open;
    }
    if (!open) silence_.configure(sampleRate, channels);
    return true;
}
// The choice between device and silence is looked up for each call, so it follows the outcome of
// the latest configure().
void AVPlayerDefaultAudioOutput::write(const float* interleaved, std::size_t frames, CMTime presentationTime) {
    if (usesDevice())
        device_.write(interleaved, frames, presentationTime);
    else
        silence_.write(interleaved, frames, presentationTime);
}
void AVPlayerDefaultAudioOutput::flush() {
    if (usesDevice())
        device_.flush();
    else
        silence_.flush();
}
// Goes to the device even while the silent output is in use, since volume means nothing to
// silence.
void AVPlayerDefaultAudioOutput::setVolume(float volume) { device_.setVolume(volume); }
// The silent output has no lead to compensate, hence zero.
CMTime AVPlayerDefaultAudioOutput::lead() const { return usesDevice() ? device_.lead() : kCMTimeZero; }
bool AVPlayerDefaultAudioOutput::usesDevice() const {
    std::lock_guard lock(mutex_);
    return deviceOpen_;
}

// One instance for the whole process, built on the first call. tick() reads its waitsBeforeStart,
// so a change affects players that already exist.
AVPlayerPlatformBehaviours& AVPlayerPlatformBehaviours::shared() {
    static AVPlayerPlatformBehaviours b;
    return b;
}

namespace {

// Seconds to buffer ahead when an item's own preference is 0, which stands for "not set".
constexpr double kDefaultForwardBuffer = 30;
// Ahead of the playhead that counts as likely to keep up (or the whole rest of the item).
constexpr double kLikelyToKeepUpSeconds = 2;
// How often tick() looks again while the item plays or waits, and so the coarsest delay for cues,
// stalls and the end to be noticed.
constexpr auto kTickInterval = std::chrono::milliseconds(100);

// Seconds to a time in 1/600 s steps: 1.5 becomes 900/600. Infinity, which a live item has for its
// duration, becomes the indefinite time instead of a number.
CMTime timeOf(double seconds) {
    if (std::isinf(seconds)) return kCMTimeIndefinite;
    return CMTimeMakeWithSeconds(seconds, 600);
}

CMTimeRange rangeOf(const hls::TimeSpan& s) { return CMTimeRangeFromTimeToTime(timeOf(s.start), timeOf(s.end)); }

// libavcodec audio decoding to the renderer's interleaved float PCM.
class AudioDecoder {
public:
    // Any failure leaves ctx_ null, which valid() and decode() test: with no decoder for the codec
    // the constructor returns early, and when opening fails avcodec_free_context() clears the
    // pointer.
    explicit AudioDecoder(const AVCodecParameters* p) {
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (!codec) return;
        ctx_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx_, p);
        if (avcodec_open2(ctx_, codec, nullptr) < 0) avcodec_free_context(&ctx_);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    // The libav free functions accept null pointers, so this also serves an object whose
    // constructor returned early.
    ~AudioDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
    }
    bool valid() const { return ctx_ != nullptr; }
    // Needed after a seek: the codec may still hold state from the old position, which would leak
    // into the first samples at the new one.
    void flush() {
        if (ctx_) avcodec_flush_buffers(ctx_);
    }
    // PCM sample buffers for one compressed sample (already on the item axis).
    std::vector<CMSampleBuffer::Ref> decode(const DemuxedSample& s) {
        // One packet can yield no frame, one or several. The first gets the sample's own time and
        // each later one follows on by its length, so the buffers lie end to end.
        std::vector<CMSampleBuffer::Ref> out;
        if (!ctx_ || !s.sample->dataBuffer()) return out;
        const Bytes& data = *s.sample->dataBuffer();
        // av_new_packet() allocates the padding libavcodec requires behind the data, which the
        // sample's own buffer is not known to have; that is why the bytes are copied.
        if (av_new_packet(packet_, int(data.size())) < 0) return out;
        std::copy(data.begin(), data.end(), packet_->data);
        int rc = avcodec_send_packet(ctx_, packet_);
        // The decoder has taken its own reference or copy by now, so the packet can be reused for
        // the next sample even when sending failed.
        av_packet_unref(packet_);
        // A packet the codec refuses gives no sound for its span and does not stop playback.
        if (rc < 0) return out;
        // The clock of this packet in seconds on the item's axis; codec timestamps in the frame
        // are not consulted.
        double t = s.pts;
        // Ends on any negative code, normally the one that says the decoder wants more input.
        while (avcodec_receive_frame(ctx_, frame_) >= 0) {
            int channels = frame_->ch_layout.nb_channels;
            int n = frame_->nb_samples;
            auto format = AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, frame_->sample_rate,
                                              std::uint32_t(channels), true);
            if (!format || channels <= 0 || n <= 0) {
                av_frame_unref(frame_);
                continue;
            }
            AVAudioPCMBuffer pcm(*format, std::uint32_t(n));
            pcm.setFrameLength(std::uint32_t(n));
            float* dst = pcm.floatChannelData(0);
            auto fmt = static_cast<AVSampleFormat>(frame_->format);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) {
                    // Stays 0, that is silence, for a sample format not handled below. Planar
                    // formats keep one plane per channel in extended_data; packed ones keep all
                    // channels in plane 0. Integers are scaled to -1..1: a 16-bit -16384 becomes
                    // -0.5.
                    float v = 0;
                    if (fmt == AV_SAMPLE_FMT_FLTP)
                        v = reinterpret_cast<const float*>(frame_->extended_data[c])[i];
                    else if (fmt == AV_SAMPLE_FMT_FLT)
                        v = reinterpret_cast<const float*>(frame_->extended_data[0])[i * channels + c];
                    else if (fmt == AV_SAMPLE_FMT_S16P)
                        v = reinterpret_cast<const std::int16_t*>(frame_->extended_data[c])[i] / 32768.0f;
                    else if (fmt == AV_SAMPLE_FMT_S16)
                        v = reinterpret_cast<const std::int16_t*>(frame_->extended_data[0])[i * channels + c] /
                            32768.0f;
                    else if (fmt == AV_SAMPLE_FMT_S32P)
                        v = float(reinterpret_cast<const std::int32_t*>(frame_->extended_data[c])[i] / 2147483648.0);
                    // Interleaved position: frame 3, channel 1 of a stereo buffer lands at 3 * 2 +
                    // 1 = 7.
                    dst[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = v;
                }
            // The frame's own sample rate is the timescale, so a start time is exact to one audio
            // frame. If no buffer can be made, the time below still advances and later sound keeps
            // its place.
            if (auto buffer = pcm.makeSampleBuffer(CMTimeMakeWithSeconds(t, frame_->sample_rate)))
                out.push_back(buffer);
            // 1024 frames at 48000 Hz move the time on by about 0.0213 s.
            t += double(n) / frame_->sample_rate;
            av_frame_unref(frame_);
        }
        return out;
    }

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Item state: written on the player thread, read anywhere.

struct AVPlayerItem::State {
    // Guards every field below. Release it before notifying: an observer may call one of the
    // item's getters, which lock it again, and the mutex is not recursive.
    mutable std::mutex mutex;
    AVPlayerItemStatus status = AVPlayerItemStatus::unknown;
    std::optional<foundation::Error> error;
    // May be filled in before the item is ready; duration() withholds it until then.
    CMTime duration = kCMTimeIndefinite;
    CMVideoDimensions presentationSize;
    std::vector<CMTimeRange> loaded;
    std::vector<CMTimeRange> seekable;
    bool bufferEmpty = true;
    bool likelyToKeepUp = false;
    bool bufferFull = false;
    // The caller's preference in seconds, never negative; 0 selects the default.
    double forwardBuffer = 0;
    std::optional<double> recommendedOffset;
    // Read when the item is attached, so a later change reaches the loader with the next attach.
    std::optional<double> configuredOffset;
    std::vector<AVPlayerItemTrack> tracks;
    std::vector<std::shared_ptr<AVPlayerItemOutput>> outputs;
    // The last entry is the open one: receive() adds to its totals until a batch asks for a new
    // entry.
    std::vector<AVPlayerItemAccessLogEvent> accessLog;
    std::vector<AVPlayerItemErrorLogEvent> errorLog;
    std::optional<AVMediaSelectionOption> audible;
    std::optional<AVMediaSelectionOption> legible;
    bool legibleChosen = false;  // selection made by the caller (else the group's default)
    bool audibleChosen = false;
    // Copied by tick() on each run and read piecemeal by other methods, so it may be replaced
    // during playback.
    AVPlayerItemScript script;
    // The engine of the player this item is current in.
    std::weak_ptr<PlayerEngine> engine;
    // Read by currentTime() when not attached.
    CMTime parkedTime = kCMTimeZero;
};

// ---------------------------------------------------------------------------------------------
// The player's engine: one per player, on its thread.

struct PlayerEngine : std::enable_shared_from_this<PlayerEngine> {
    // Weak, because the player owns the engine through its Impl; a strong pointer would keep both
    // alive for good.
    std::weak_ptr<AVPlayer> player;
    // Owned by the player. Its destructor detaches the item on the queue before this can dangle,
    // and the methods that use it return early without an item or player.
    AVPlayer::Impl* impl = nullptr;
    std::shared_ptr<PlayerQueue> queue;
    std::shared_ptr<AVSampleBufferRenderSynchronizer> sync;
    std::shared_ptr<AVSampleBufferVideoRenderer> video;
    std::shared_ptr<AVSampleBufferAudioRenderer> audio;
    AVPlayerDecodeMode mode = AVPlayerDecodeMode::full;

    // Per current item (player thread only).
    AVPlayerItem::Ref item;
    std::shared_ptr<ItemLoader> loader;
    // Raised by attach() and seek(). The loader stamps its batches with the number it was last
    // given, and receive() queues samples when that number is still this one.
    std::uint64_t generation = 1;
    // Compressed samples the renderers had no room for yet; feed() drains both queues from the
    // front.
    std::deque<CMSampleBuffer::Ref> pendingVideo;
    std::deque<DemuxedSample> pendingAudio;
    std::vector<DemuxedTrack> tracks;
    std::unique_ptr<AudioDecoder> audioDecoder;
    int audioTrack = -1;
    // Seconds on the item's axis up to which samples have arrived; the distance from the clock to
    // here is what tick() calls ahead.
    double bufferedEnd = 0;
    // No more samples will follow for this generation. With it set, a short buffer is the end of
    // the item and not a stall.
    bool finished = false;
    // Set by the first samples or the end mark of an item and kept through seeks. It also decides
    // whether a failure counts as one while playing.
    bool ready = false;
    // An error that has to wait until what is buffered has been played; tick() reports it in place
    // of a normal end.
    std::optional<foundation::Error> failureAtEnd;
    struct PendingSeek {
        double target;
        std::function<void(bool)> completion;
    };
    std::optional<PendingSeek> pendingSeek;
    bool running = false;  // the synchronizer's clock runs
    // Asks tick() to start with any data at all instead of waiting for a comfortable buffer. Used
    // up by the next start.
    bool immediate = false;
    dispatch::TimerHandle tickTimer;
    bool stalledByScript = false;
    // Keeps the scripted stall from firing again: after it ends, the clock is still past its time.
    bool scriptStallDone = false;
    bool scriptFailDone = false;
    std::vector<std::pair<hls::TimeSpan, std::string>> cues;
    // The texts last handed to the outputs, compared so that an unchanged set is not sent on every
    // tick.
    std::vector<std::string> shownCues;
    // At most one request for more video is registered with the renderer; feed() can run many
    // times while it is outstanding.
    bool requestingVideo = false;
    bool pictureShownForItem = false;

    void attach(AVPlayerItem::Ref next);
    void receive(LoaderBatch batch);
    void feed();
    void tick();
    void scheduleTick();
    // `announce`: a seek the caller asked for (posts time-jumped); otherwise a reload in place
    // (a new audio selection) that keeps a pending seek's target and completion.
    void seek(double target, std::function<void(bool)> completion, bool announce = true);
    void fail(const foundation::Error& error, bool whilePlaying);
    void deliverCues(double now);
    void displayed(const CVPixelBuffer::Ref& picture, CMTime time);
    double now() const;
};

// What callers and the player thread share. The rate is what was asked for; timeControl and
// waitingReason are what tick() made of it, so they can lag behind until the queue has run.
struct AVPlayer::Impl {
    mutable std::mutex mutex;
    Options options;
    std::shared_ptr<PlayerEngine> engine;
    AVPlayerItem::Ref item;
    // Non-zero also while waiting for data. tick() sets it to 0 at the end of the item and fail()
    // on an error.
    float rate = 0;
    float defaultRate = 1;
    float volume = 1;
    bool muted = false;
    bool waitsToMinimizeStalls = true;
    AVPlayerTimeControlStatus timeControl = AVPlayerTimeControlStatus::paused;
    std::optional<std::string> waitingReason;
    bool allowsExternalPlayback = true;
    bool externalPlaybackActive = false;
    // Weak, so a player does not keep its layers alive; expired ones are skipped on display and
    // removed when another layer is attached.
    std::vector<std::weak_ptr<AVPlayerLayer>> layers;
    std::shared_ptr<VideoOutput> extraOutput;
};

namespace {

// The video renderer's output: the player's layers, the item's video outputs and a test's sink.
class PlayerVideoOutput final : public VideoOutput {
public:
    // Weak, because the engine owns the renderer that is given this output; a strong pointer back
    // could close a cycle. A picture that comes after the engine is gone is dropped.
    explicit PlayerVideoOutput(std::weak_ptr<PlayerEngine> engine) : engine_(std::move(engine)) {}
    void display(const CVPixelBuffer::Ref& picture, CMTime time) override {
        if (auto e = engine_.lock()) e->displayed(picture, time);
    }

private:
    std::weak_ptr<PlayerEngine> engine_;
};

void postNotification(std::string_view name, const void* object, foundation::NotificationUserInfo info = {}) {
    foundation::NotificationCenter::defaultCenter().post(name, object, std::move(info));
}

}  // namespace

// The synchronizer's time in seconds, whether its clock runs or stands still.
double PlayerEngine::now() const { return sync->currentTime().seconds(); }

// Fans one picture out to the layers, the item's video outputs and the extra output. The lists are
// copied under their locks and called after release, so a receiver may call back into the player
// or item.
void PlayerEngine::displayed(const CVPixelBuffer::Ref& picture, CMTime time) {
    if (!item) return;
    std::vector<std::shared_ptr<AVPlayerItemOutput>> outputs;
    std::optional<double> freezeAt;
    {
        std::lock_guard lock(item->state_->mutex);
        outputs = item->state_->outputs;
        freezeAt = item->state_->script.freezePictureAt;
    }
    // A scripted freeze drops pictures from that time on, while the clock and the sound go on.
    if (freezeAt && time.seconds() >= *freezeAt) return;
    std::vector<std::shared_ptr<AVPlayerLayer>> layers;
    std::shared_ptr<VideoOutput> extra;
    {
        std::lock_guard lock(impl->mutex);
        for (auto& w : impl->layers)
            if (auto l = w.lock()) layers.push_back(l);
        extra = impl->extraOutput;
    }
    for (auto& l : layers) l->display(picture, time);
    for (auto& o : outputs)
        if (auto v = std::dynamic_pointer_cast<AVPlayerItemVideoOutput>(o)) v->pushPicture(picture, time);
    if (extra) extra->display(picture, time);
}

// Replaces the current item, or with null just detaches it. The order matters: the old item's time
// is saved and its seek answered while the clock still belongs to it, then everything kept per
// item is reset, and the new item's loader starts last. Must run on the player thread.
void PlayerEngine::attach(AVPlayerItem::Ref next) {
    // The outgoing item keeps its time and leaves its pending seek unfinished.
    if (item) {
        {
            std::lock_guard lock(item->state_->mutex);
            // From here on currentTime() has no engine to ask and answers with this saved time.
            item->state_->parkedTime = sync->currentTime();
            item->state_->engine.reset();
        }
        if (pendingSeek) {
            // Taken out of the engine before it is called, so a completion that reaches back into
            // the engine finds no pending seek and cannot run twice.
            auto c = std::move(pendingSeek->completion);
            pendingSeek.reset();
            if (c) c(false);
        }
    }
    // Stopped before the fields are cleared so that it produces nothing more for the old item.
    if (loader) loader->stop();
    loader.reset();
    tickTimer.cancel();
    ++generation;
    pendingVideo.clear();
    pendingAudio.clear();
    tracks.clear();
    audioDecoder.reset();
    audioTrack = -1;
    bufferedEnd = 0;
    finished = false;
    ready = false;
    failureAtEnd.reset();
    running = false;
    stalledByScript = scriptStallDone = scriptFailDone = false;
    cues.clear();
    shownCues.clear();
    pictureShownForItem = false;
    // Stops the clock at 0. The first batch that carries a start time moves it to where the item
    // really begins.
    sync->setRate(0, kCMTimeZero);
    // The picture stays up: the layer keeps showing it (and stays ready) until the next one.
    if (video) video->flushRemovingDisplayedImage(false);
    if (audio) audio->flush();
    item = std::move(next);
    if (!item) return;

    double forward;
    std::optional<double> configured;
    std::optional<AVMediaSelectionOption> legible, audible;
    bool chosen, audibleChosen;
    {
        std::lock_guard lock(item->state_->mutex);
        // Links the item to this engine: its seeks and selections now go through the player's
        // queue instead of being stored for later.
        item->state_->engine = weak_from_this();
        // Fixed for this loader; tick() reads the preference afresh, but the loader keeps the
        // figure it is created with.
        forward = item->state_->forwardBuffer > 0 ? item->state_->forwardBuffer : kDefaultForwardBuffer;
        configured = item->state_->configuredOffset;
        legible = item->state_->legible;
        chosen = item->state_->legibleChosen;
        audible = item->state_->audible;
        audibleChosen = item->state_->audibleChosen;
    }
    std::weak_ptr<PlayerEngine> weak = weak_from_this();
    // Serves as an identity to compare, and is not dereferenced by the callback.
    AVPlayerItem* target = item.get();
    loader = std::make_shared<ItemLoader>(
        item->asset(), queue,
        [weak, target](LoaderBatch b) {
            // The loader is owned by the engine and holds this callback, hence the weak pointer. A
            // batch still on its way when the item is replaced fails the comparison and is
            // dropped.
            auto self = weak.lock();
            if (self && self->item.get() == target) self->receive(std::move(b));
        },
        forward, configured, legible, generation, chosen, audible, audibleChosen);
    // Started after it is stored, so the engine can already reach it when the first batch arrives.
    loader->start();
}

// Ends the current item for good: status and error are set, clock and loader stop, and the
// player's rate falls to 0. Needs an item. With whilePlaying it also posts the
// failed-to-play-to-end notification, which an item that never became ready does not get.
void PlayerEngine::fail(const foundation::Error& error, bool whilePlaying) {
    // Holds the item through the notifications below, whose observers may drop the last other
    // reference.
    auto it = item;
    {
        std::lock_guard lock(it->state_->mutex);
        // tick() returns at once for a failed item, so a later play() cannot start the clock
        // again.
        it->state_->status = AVPlayerItemStatus::failed;
        it->state_->error = error;
    }
    running = false;
    sync->setRate(0);
    if (loader) loader->stop();
    it->notifyChange("status");
    if (whilePlaying) {
        foundation::NotificationUserInfo info;
        info[std::string(AVPlayerItemFailedToPlayToEndTimeErrorKey)] = error;
        postNotification(AVPlayerItemFailedToPlayToEndTimeNotification, it.get(), std::move(info));
    }
    if (auto p = player.lock()) {
        bool changed;
        {
            std::lock_guard lock(impl->mutex);
            // Worked out before the values are overwritten; an already paused player sends no
            // change for rate or control status.
            changed = impl->rate != 0 || impl->timeControl != AVPlayerTimeControlStatus::paused;
            impl->rate = 0;
            impl->timeControl = AVPlayerTimeControlStatus::paused;
            impl->waitingReason.reset();
        }
        if (changed) {
            p->notifyChange("rate");
            p->notifyChange("timeControlStatus");
        }
    }
}

// Takes one batch from the loader: item facts first, then the clock's start, then the samples,
// then notifications, and finally feed() and tick() to act on it. A failure batch takes the short
// way out through fail().
void PlayerEngine::receive(LoaderBatch b) {
    if (!item) return;
    auto state = item->state_;
    if (b.failure) {
        // Logged before failing, so an observer of the failure already finds the entries that
        // explain it.
        for (auto& e : b.errorLog) {
            std::lock_guard lock(state->mutex);
            state->errorLog.push_back(e);
        }
        if (!b.errorLog.empty()) postNotification(AVPlayerItemNewErrorLogEntryNotification, item.get());
        fail(*b.failure, ready);
        return;
    }
    // A batch with a start time is exempt, as its ranges and position are still wanted; its
    // samples must pass the generation check further down all the same.
    if (b.generation != generation && !b.startTime) {
        // Samples of a superseded seek: only the playlist's news still count.
        b.samples.clear();
        b.finished = false;
        b.loaded.reset();
    }
    // Keys are collected while the locks are held and announced once everything is in place, so an
    // observer of one key sees the whole batch applied.
    std::vector<std::string> changed;
    bool newAccessLogEntry = false;
    // A variant switch changes the video's format (its size) without changing the track count.
    auto tracksChanged = [&] {
        if (!b.tracks) return false;
        // An empty list counts as changed, which lets the first report of an item in even though
        // there is nothing to compare.
        if (tracks.empty() || tracks.size() != b.tracks->size()) return true;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const auto& o = tracks[i];
            const auto& n = (*b.tracks)[i];
            // For example, a switch from 1280x720 to 1920x1080 with the same codec name is a
            // change, while an audio format is compared by codec name alone.
            if (o.codecName != n.codecName || (o.format && n.format && o.mediaType == kCMMediaType_Video &&
                                               o.format->dimensions() != n.format->dimensions()))
                return true;
        }
        return false;
    }();
    {
        std::lock_guard lock(state->mutex);
        if (b.duration) {
            CMTime d = timeOf(*b.duration);
            if (d != state->duration) {
                state->duration = d;
                changed.push_back("duration");
            }
        }
        // Announced with each report, without a comparison; a live window moves nearly every time.
        if (b.seekable) {
            state->seekable = {rangeOf(*b.seekable)};
            changed.push_back("seekableTimeRanges");
        }
        if (b.loaded) {
            std::vector<CMTimeRange> ranges;
            for (const auto& s : *b.loaded) ranges.push_back(rangeOf(s));
            if (ranges != state->loaded) {
                state->loaded = std::move(ranges);
                changed.push_back("loadedTimeRanges");
            }
        }
        // The playlist's figure comes first and a scripted one then overrides it.
        if (b.recommendedOffsetFromLive) state->recommendedOffset = *b.recommendedOffsetFromLive;
        if (state->script.recommendedTimeOffsetFromLive)
            state->recommendedOffset = state->script.recommendedTimeOffsetFromLive;
        for (auto& e : b.errorLog) state->errorLog.push_back(e);
        if (b.accessLog) {
            // One entry per variant played: a switch starts the next.
            if (state->accessLog.empty() || b.newAccessLogEntry) {
                state->accessLog.push_back(*b.accessLog);
                newAccessLogEntry = true;
            } else {
                // Later batches of the same variant add to the open entry. The bitrate is
                // recomputed from the totals, not averaged over batches: 1000000 bytes in 2 s give
                // 4000000 bit/s.
                auto& a = state->accessLog.back();
                a.numberOfMediaRequests += b.accessLog->numberOfMediaRequests;
                a.numberOfBytesTransferred += b.accessLog->numberOfBytesTransferred;
                a.segmentsDownloadedDuration += b.accessLog->segmentsDownloadedDuration;
                a.transferDuration += b.accessLog->transferDuration;
                // Avoids a division by zero for batches that report no transfer time; the previous
                // bitrate then stays.
                if (a.transferDuration > 0)
                    a.observedBitrate = double(a.numberOfBytesTransferred) * 8 / a.transferDuration;
            }
        }
        if (tracksChanged) {
            state->tracks.clear();
            for (const auto& t : *b.tracks) {
                AVPlayerItemTrack pt;
                // Demuxer indices start at 0 and the track IDs here at 1, so index 0 becomes track
                // 1.
                pt.assetTrack.trackID = t.index + 1;
                pt.assetTrack.mediaType = t.mediaType == kCMMediaType_Video ? AVMediaType::video : AVMediaType::audio;
                if (t.format) pt.assetTrack.formatDescriptions.push_back(t.format);
                pt.assetTrack.languageCode = t.language;
                if (t.format && t.mediaType == kCMMediaType_Video) {
                    pt.assetTrack.naturalSize = t.format->dimensions();
                    // Announced apart from the tracks, so a new track list with the same picture
                    // size does not look like a resize.
                    if (state->presentationSize != t.format->dimensions()) {
                        state->presentationSize = t.format->dimensions();
                        changed.push_back("presentationSize");
                    }
                }
                state->tracks.push_back(pt);
            }
            changed.push_back("tracks");
        }
    }
    // Done outside the item's lock, since these fields belong to the player thread.
    if (tracksChanged) {
        tracks = *b.tracks;
        audioTrack = -1;
        // The old decoder was opened with the previous track's parameters. Without a decoder
        // feed() consumes audio samples silently.
        audioDecoder.reset();
        for (const auto& t : tracks)
            if (t.mediaType == kCMMediaType_Audio && audioTrack < 0) {
                // The first audio track wins; samples of other audio tracks are discarded below.
                audioTrack = t.index;
                if (mode == AVPlayerDecodeMode::full && t.codecParameters)
                    audioDecoder =
                        std::make_unique<AudioDecoder>(static_cast<const AVCodecParameters*>(t.codecParameters.get()));
            }
    }
    if (b.startTime) {
        // Places the stopped clock where the item begins, such as near the live edge. bufferedEnd
        // moves along, or the gap between the two would pass for buffered media.
        sync->setRate(0, timeOf(*b.startTime));
        bufferedEnd = *b.startTime;
    }
    for (auto& c : b.cues) cues.push_back(std::move(c));
    // Kept for tick(), which raises it once the buffered part has been played.
    if (b.failureAtEnd) failureAtEnd = b.failureAtEnd;
    if (b.generation == generation) {
        for (auto& s : b.samples) {
            // The maximum is needed because video comes in decode order: samples of 0.04 s at
            // 2.00, 2.12 and 2.04 give an end of 2.16, not 2.08.
            bufferedEnd = std::max(bufferedEnd, s.pts + s.duration);
            // In this mode a sample counts towards the buffer and is then discarded, so readiness,
            // stalls and the end work without any decoding.
            if (mode == AVPlayerDecodeMode::timestampsOnly) continue;
            const DemuxedTrack* t = nullptr;
            for (const auto& k : tracks)
                if (k.index == s.track) t = &k;
            if (!t) continue;
            // Video goes to the renderer still compressed. Audio keeps the whole demuxed sample,
            // because the decoder here needs its time.
            if (t->mediaType == kCMMediaType_Video)
                pendingVideo.push_back(s.sample);
            else if (s.track == audioTrack)
                pendingAudio.push_back(std::move(s));
        }
        if (b.finished) finished = true;
        // A finished batch without samples counts too, or an empty rest of an item would never
        // become ready nor complete a seek.
        if (!b.samples.empty() || b.finished) {
            if (!ready) {
                ready = true;
                {
                    std::lock_guard lock(state->mutex);
                    state->status = AVPlayerItemStatus::readyToPlay;
                }
                changed.push_back("status");
            }
            // seek() sets bufferedEnd to its target, so normally the first batch with samples for
            // the new position completes it. Without samples, the end mark does.
            if (pendingSeek && (bufferedEnd >= pendingSeek->target || finished)) {
                bool never;
                {
                    std::lock_guard lock(state->mutex);
                    // A script can make seeks hang: the pending seek is cleared as usual, but its
                    // completion is dropped without a call.
                    never = state->script.seeksNeverComplete;
                }
                auto c = std::move(pendingSeek->completion);
                pendingSeek.reset();
                if (!never && c) c(true);
            }
        }
    }
    if (newAccessLogEntry) postNotification(AVPlayerItemNewAccessLogEntryNotification, item.get());
    if (!b.errorLog.empty()) postNotification(AVPlayerItemNewErrorLogEntryNotification, item.get());
    // An observer may release the player, whose destructor detaches the item at once when it runs
    // on this queue. The local reference keeps the item valid through the loop, and feed() and
    // tick() test for a missing item themselves.
    auto keep = item;
    for (const auto& key : changed) keep->notifyChange(key);
    feed();
    tick();
}

// Hands queued samples to the renderers for as long as they accept them. For video left over it
// asks to be called when there is room; audio left over waits for the next call, which a new batch
// or the video request brings.
void PlayerEngine::feed() {
    if (mode == AVPlayerDecodeMode::timestampsOnly || !item) return;
    if (video) {
        while (!pendingVideo.empty() && video->isReadyForMoreMediaData()) {
            video->enqueue(pendingVideo.front());
            pendingVideo.pop_front();
        }
        if (!pendingVideo.empty() && !requestingVideo) {
            requestingVideo = true;
            std::weak_ptr<PlayerEngine> weak = weak_from_this();
            // The request is withdrawn and the flag cleared before feeding again, so that feed()
            // can register a new one if samples still remain.
            video->requestMediaDataWhenReady(*queue, [weak] {
                if (auto self = weak.lock()) {
                    self->requestingVideo = false;
                    self->video->stopRequestingMediaData();
                    self->feed();
                }
            });
        }
    }
    if (audio) {
        while (!pendingAudio.empty() && audio->isReadyForMoreMediaData()) {
            // The sample is removed even when it cannot be decoded; otherwise the queue would
            // never drain.
            if (audioDecoder && audioDecoder->valid())
                for (auto& pcm : audioDecoder->decode(pendingAudio.front())) audio->enqueue(pcm);
            pendingAudio.pop_front();
        }
    }
}

// Cancelling first keeps a single timer alive: tick() is also called by batches, seeks and rate
// changes, and each would otherwise start a chain of its own.
void PlayerEngine::scheduleTick() {
    tickTimer.cancel();
    std::weak_ptr<PlayerEngine> weak = weak_from_this();
    tickTimer = dispatch::clock().scheduleAfter(kTickInterval, *queue, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

// Sends the texts of all cues whose span contains t, but just when the set differs from the last
// one. A caption that ends therefore arrives as an empty list, which tells the delegate to clear
// it.
void PlayerEngine::deliverCues(double t) {
    if (!item) return;
    std::vector<std::string> on;
    for (const auto& [span, text] : cues)
        if (span.contains(t)) on.push_back(text);
    if (on == shownCues) return;
    shownCues = on;
    std::vector<std::shared_ptr<AVPlayerItemOutput>> outputs;
    {
        std::lock_guard lock(item->state_->mutex);
        outputs = item->state_->outputs;
    }
    for (auto& o : outputs)
        if (auto l = std::dynamic_pointer_cast<AVPlayerItemLegibleOutput>(o))
            if (auto d = l->delegate()) d->legibleOutput(*l, on, timeOf(t));
}

// The one place that decides what playback does. It measures the buffer ahead of the clock,
// publishes the item's buffer flags, then starts, stalls, pauses or ends the clock to match the
// requested rate, and reports what changed. It may be called at any time on the player thread.
void PlayerEngine::tick() {
    // Held for the whole run, which keeps impl valid even if an observer lets go of the player.
    auto p = player.lock();
    if (!p || !item) return;
    auto state = item->state_;
    AVPlayerItemScript script;
    double forward;
    {
        std::lock_guard lock(state->mutex);
        if (state->status == AVPlayerItemStatus::failed) return;
        script = state->script;
        forward = state->forwardBuffer > 0 ? state->forwardBuffer : kDefaultForwardBuffer;
    }
    double t = now();
    // Tells the loader where playback is, which it cannot see for itself.
    if (loader) loader->setPlayhead(t);
    deliverCues(t);

    // Scripted events at their item time.
    if (script.failAt && !scriptFailDone && t >= script.failAt->at) {
        // Marked before failing, so the event fires once per attached item.
        scriptFailDone = true;
        fail(foundation::Error(script.failAt->domain, script.failAt->code), ready);
        return;
    }
    if (script.stallAt && !scriptStallDone && t >= *script.stallAt) {
        scriptStallDone = true;
        stalledByScript = true;
        // Holds the loader for the scripted time; the timer below lets it go and ticks again,
        // which is what ends the stall.
        if (loader) loader->pauseUntil(true);
        std::weak_ptr<PlayerEngine> weak = weak_from_this();
        dispatch::clock().scheduleAfter(
            std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(script.stallFor)), *queue,
            [weak] {
                if (auto self = weak.lock()) {
                    self->stalledByScript = false;
                    if (self->loader) self->loader->pauseUntil(false);
                    self->tick();
                }
            });
    }
    // Working copies: a script may bring the end nearer for this run without touching what was
    // really buffered.
    double end = bufferedEnd;
    bool done = finished;
    if (stalledByScript) {
        // Data past the stall point is treated as not there. With the end at the stall time and
        // done cleared, the clock runs into an empty buffer, just as when the network fails.
        end = std::min(end, *script.stallAt);
        done = false;
    }
    if (script.endEarlyAt) {
        end = std::min(end, *script.endEarlyAt);
        // The millisecond of tolerance, used for the end and for an empty buffer as well, absorbs
        // the rounding of times to 1/600 s.
        if (t >= *script.endEarlyAt - 1e-3) done = true;
    }
    // Clock at 10, buffered to 12.5: 2.5 s ahead, which is likely to keep up (2 or more) but not
    // full at the default of 30.
    double ahead = std::max(0.0, end - t);
    // Running out of data at the real end is not an empty buffer, so it ends the item instead of
    // stalling it.
    bool empty = !done && ahead <= 1e-3;
    // The smaller of the two limits applies: with a preferred buffer of 1 s the loader may never
    // hold 2 s, and the item would wait for good.
    bool likely = ready && (done || ahead >= std::min(kLikelyToKeepUpSeconds, forward));
    bool full = ahead >= forward;
    std::vector<std::string> itemChanges;
    {
        std::lock_guard lock(state->mutex);
        if (state->bufferEmpty != empty) itemChanges.push_back("playbackBufferEmpty");
        if (state->likelyToKeepUp != likely) itemChanges.push_back("playbackLikelyToKeepUp");
        state->bufferEmpty = empty;
        state->likelyToKeepUp = likely;
        state->bufferFull = full;
    }
    for (const auto& k : itemChanges) item->notifyChange(k);

    float rate;
    bool waits;
    {
        std::lock_guard lock(impl->mutex);
        rate = impl->rate;
        waits = impl->waitsToMinimizeStalls;
    }
    AVPlayerTimeControlStatus status = AVPlayerTimeControlStatus::paused;
    std::optional<std::string> reason;
    bool ended = false;
    bool stalled = false;
    // Four outcomes: at the end, running (which may stall), waiting to start, or, without this
    // condition, waiting for readiness or paused.
    if (rate != 0 && ready) {
        if (done && t >= end - 1e-3) {
            ended = true;
        } else if (running) {
            // Once running, playback goes on until the buffer is really empty; the higher limit
            // applies to starting. The gap between the two prevents rapid starts and stops.
            if (empty) {
                running = false;
                // Pulled back to the end of the data if the clock overshot it between two ticks,
                // so nothing is skipped when playback resumes.
                sync->setRate(0, timeOf(std::min(t, end)));
                stalled = true;
                status = AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate;
                reason = std::string(AVPlayerWaitingToMinimizeStallsReason);
            } else {
                status = AVPlayerTimeControlStatus::playing;
            }
        } else {
            // Immediate play, or waiting switched off by the player or the platform setting,
            // starts with more than a millisecond of data. Otherwise the buffer must be likely to
            // keep up.
            bool startNow = (immediate || !waits || !AVPlayerPlatformBehaviours::shared().waitsBeforeStart)
                                ? ahead > 1e-3 || done
                                : likely;
            if (startNow) {
                running = true;
                // Spent with this start; a later stall waits by the normal rule again.
                immediate = false;
                sync->setRate(rate, timeOf(t));
                status = AVPlayerTimeControlStatus::playing;
            } else {
                status = AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate;
                reason = std::string(ready ? AVPlayerWaitingToMinimizeStallsReason
                                           : AVPlayerWaitingWhileEvaluatingBufferingRateReason);
            }
        }
    } else if (rate != 0) {
        // No media has arrived yet, so the reason is the evaluation of the buffering rate and not
        // a stall.
        status = AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate;
        reason = std::string(AVPlayerWaitingWhileEvaluatingBufferingRateReason);
    } else if (running) {
        // The rate was set to 0 while the clock ran: this is where a pause takes effect.
        running = false;
        sync->setRate(0, timeOf(t));
    }
    if (ended) {
        running = false;
        // Rests exactly at the end instead of up to one tick interval beyond it.
        sync->setRate(0, timeOf(std::min(t, end)));
        status = AVPlayerTimeControlStatus::paused;
        reason.reset();
    }
    bool rateChanged = false, statusChanged = false, reasonChanged = false;
    {
        std::lock_guard lock(impl->mutex);
        // The rate is looked at again under the lock, since a caller may have changed it since it
        // was copied above.
        if (ended && impl->rate != 0) {
            impl->rate = 0;
            rateChanged = true;
        }
        statusChanged = impl->timeControl != status;
        reasonChanged = impl->waitingReason != reason;
        impl->timeControl = status;
        impl->waitingReason = reason;
    }
    if (reasonChanged) p->notifyChange("reasonForWaitingToPlay");
    if (statusChanged) p->notifyChange("timeControlStatus");
    if (rateChanged) p->notifyChange("rate");
    if (stalled) postNotification(AVPlayerItemPlaybackStalledNotification, item.get());
    if (ended) {
        auto it = item;
        // Media ran out because loading had failed earlier: the item fails here, after playing
        // what it held, and the did-play-to-end notification is not posted.
        if (failureAtEnd) {
            auto e = *failureAtEnd;
            failureAtEnd.reset();
            fail(e, true);
            return;
        }
        postNotification(AVPlayerItemDidPlayToEndTimeNotification, it.get());
        // No further tick is scheduled; a seek, a new rate or another item calls tick() again.
        return;
    }
    // A paused or unready item needs no timer, since the next batch or rate change ticks by
    // itself.
    if (running || (rate != 0 && ready)) scheduleTick();
}

// Moves the clock at once and drops what is buffered; the completion runs later, from receive(),
// when samples for the target arrive. Runs on the player thread. Without an item the completion
// gets false.
void PlayerEngine::seek(double target, std::function<void(bool)> completion, bool announce) {
    if (!item) {
        if (completion) completion(false);
        return;
    }
    // An audio switch during a seek must not cancel it: the reload goes to the seek's target, not
    // to the position passed in, and inherits its completion.
    if (!announce && pendingSeek) {
        target = pendingSeek->target;
        completion = std::move(pendingSeek->completion);
        pendingSeek.reset();
    } else {
        if (pendingSeek) {
            // A newer seek replaces the older one, whose caller is told false.
            auto c = std::move(pendingSeek->completion);
            pendingSeek.reset();
            if (c) c(false);
        }
        double offset;
        {
            std::lock_guard lock(item->state_->mutex);
            offset = item->state_->script.seekLandingOffset;
            if (!item->state_->seekable.empty()) {
                const CMTimeRange& r = item->state_->seekable.front();
                double lo = r.start.seconds(), hi = CMTimeRangeGetEnd(r).seconds();
                // With a seekable range of 0 to 60, a seek to 75 goes to 60. A range without a
                // finite end, or an empty one, leaves the target as it is.
                if (std::isfinite(hi) && hi > lo) target = std::clamp(target, lo, hi);
            }
        }
        // Added after the clamp, so a script can make a seek land beside the requested time, even
        // outside the range.
        if (announce) target += offset;
    }
    // Raised before the loader hears of the seek: batches already under way carry the old number
    // and lose their samples in receive().
    ++generation;
    pendingVideo.clear();
    pendingAudio.clear();
    // The last picture stays visible until the first one from the new position replaces it.
    if (video) video->flushRemovingDisplayedImage(false);
    if (audio) audio->flush();
    if (audioDecoder) audioDecoder->flush();
    bool wasRunning = running;
    // tick() starts the clock again, under the normal rules, once enough data for the target is
    // there.
    running = false;
    sync->setRate(0, timeOf(target));
    // Nothing is buffered at the new position, so the distance ahead is exactly 0 until samples
    // come.
    bufferedEnd = target;
    finished = false;
    shownCues.clear();
    // Recorded before the loader is told, so the batch that answers finds it.
    pendingSeek = PendingSeek{target, std::move(completion)};
    if (loader) loader->seek(target, generation);
    if (announce) postNotification(AVPlayerItemTimeJumpedNotification, item.get());
    (void)wasRunning;
    // Publishes the empty buffer and the waiting state right away instead of with the next batch.
    tick();
}

// ---------------------------------------------------------------------------------------------
// AVPlayerItem

AVPlayerItem::AVPlayerItem(AVURLAsset::Ref asset) : asset_(std::move(asset)), state_(std::make_shared<State>()) {}
AVPlayerItem::~AVPlayerItem() = default;

AVPlayerItem::Ref AVPlayerItem::create(AVURLAsset::Ref asset) { return Ref(new AVPlayerItem(std::move(asset))); }
AVPlayerItem::Ref AVPlayerItem::create(foundation::URL url) { return create(AVURLAsset::create(std::move(url))); }

AVPlayerItemStatus AVPlayerItem::status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}
std::optional<foundation::Error> AVPlayerItem::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}
CMTime AVPlayerItem::duration() const {
    std::lock_guard lock(state_->mutex);
    // The duration may be known earlier, but it is withheld until the item is ready and again
    // after a failure.
    return state_->status == AVPlayerItemStatus::readyToPlay ? state_->duration : kCMTimeIndefinite;
}
CMVideoDimensions AVPlayerItem::presentationSize() const {
    std::lock_guard lock(state_->mutex);
    return state_->presentationSize;
}
// Attached, the time comes from the engine's clock; detached, it is the parked time. The clock is
// read after the lock is released, and the strong engine pointer keeps it alive meanwhile.
CMTime AVPlayerItem::currentTime() const {
    std::shared_ptr<PlayerEngine> engine;
    double ahead;
    CMTime parked;
    {
        std::lock_guard lock(state_->mutex);
        engine = state_->engine.lock();
        ahead = state_->script.itemTimeAheadOfPicture;
        parked = state_->parkedTime;
    }
    if (!engine) return parked;
    CMTime t = engine->sync->currentTime();
    // A script can make the reported time run ahead of the picture; the clock itself is untouched.
    if (ahead != 0) t = t + CMTimeMakeWithSeconds(ahead, 600);
    return CMTimeConvertScale(t, 600);
}
std::vector<CMTimeRange> AVPlayerItem::loadedTimeRanges() const {
    std::lock_guard lock(state_->mutex);
    return state_->loaded;
}
std::vector<CMTimeRange> AVPlayerItem::seekableTimeRanges() const {
    std::lock_guard lock(state_->mutex);
    return state_->seekable;
}
bool AVPlayerItem::isPlaybackBufferEmpty() const {
    std::lock_guard lock(state_->mutex);
    return state_->bufferEmpty;
}
bool AVPlayerItem::isPlaybackLikelyToKeepUp() const {
    std::lock_guard lock(state_->mutex);
    return state_->likelyToKeepUp;
}
bool AVPlayerItem::isPlaybackBufferFull() const {
    std::lock_guard lock(state_->mutex);
    return state_->bufferFull;
}
double AVPlayerItem::preferredForwardBufferDuration() const {
    std::lock_guard lock(state_->mutex);
    return state_->forwardBuffer;
}
void AVPlayerItem::setPreferredForwardBufferDuration(double seconds) {
    std::lock_guard lock(state_->mutex);
    // Negative values become 0, which selects the default. The next tick() uses the new value; the
    // loader keeps the one from its attach.
    state_->forwardBuffer = std::max(0.0, seconds);
}
CMTime AVPlayerItem::recommendedTimeOffsetFromLive() const {
    std::lock_guard lock(state_->mutex);
    return state_->recommendedOffset ? timeOf(*state_->recommendedOffset) : kCMTimeInvalid;
}
CMTime AVPlayerItem::configuredTimeOffsetFromLive() const {
    std::lock_guard lock(state_->mutex);
    return state_->configuredOffset ? timeOf(*state_->configuredOffset) : kCMTimeInvalid;
}
void AVPlayerItem::setConfiguredTimeOffsetFromLive(CMTime offset) {
    std::lock_guard lock(state_->mutex);
    // An invalid or indefinite time clears the setting.
    if (offset.isNumeric())
        state_->configuredOffset = offset.seconds();
    else
        state_->configuredOffset.reset();
}
std::vector<AVPlayerItemTrack> AVPlayerItem::tracks() const {
    std::lock_guard lock(state_->mutex);
    return state_->tracks;
}
void AVPlayerItem::addOutput(std::shared_ptr<AVPlayerItemOutput> output) {
    std::shared_ptr<PlayerEngine> engine;
    {
        std::lock_guard lock(state_->mutex);
        state_->outputs.push_back(output);
        engine = state_->engine.lock();
    }
    // An output added before the item is attached gets its timebase later, from
    // replaceCurrentItem().
    if (auto v = std::dynamic_pointer_cast<AVPlayerItemVideoOutput>(output); v && engine)
        v->setTimebase(engine->sync->timebase());
}
void AVPlayerItem::removeOutput(const std::shared_ptr<AVPlayerItemOutput>& output) {
    std::lock_guard lock(state_->mutex);
    std::erase(state_->outputs, output);
}
std::vector<std::shared_ptr<AVPlayerItemOutput>> AVPlayerItem::outputs() const {
    std::lock_guard lock(state_->mutex);
    return state_->outputs;
}
std::vector<AVPlayerItemAccessLogEvent> AVPlayerItem::accessLog() const {
    std::lock_guard lock(state_->mutex);
    return state_->accessLog;
}
std::vector<AVPlayerItemErrorLogEvent> AVPlayerItem::errorLog() const {
    std::lock_guard lock(state_->mutex);
    return state_->errorLog;
}

// The selection is stored at once, so selectedMediaOption() agrees straight after the call. The
// loader's part runs on the player thread if the item is attached, otherwise directly on the
// caller's. A null option is a choice too: it means none, not the default.
void AVPlayerItem::selectMediaOption(std::optional<AVMediaSelectionOption> option,
                                     AVMediaCharacteristic characteristic) {
    std::shared_ptr<PlayerEngine> engine;
    bool reselect = false;
    std::optional<AVMediaSelectionOption> previous;
    {
        std::lock_guard lock(state_->mutex);
        engine = state_->engine.lock();
        if (characteristic == AVMediaCharacteristic::audible) {
            state_->audible = option;
            state_->audibleChosen = true;
        } else {
            previous = state_->legible;
            // Applies to a deselection of captions that were explicitly selected before; a group
            // default that was never chosen leaves nothing to bring back.
            reselect = !option && previous && state_->script.reselectCaptionsAfterDeselect;
            state_->legible = option;
            state_->legibleChosen = true;
        }
    }
    auto post = [self = shared_from_this(), characteristic, option, engine] {
        if (characteristic == AVMediaCharacteristic::legible && engine && engine->loader)
            engine->loader->selectLegible(option);
        // The job runs later, when another item may have become current, and reloading that one
        // would be wrong.
        if (characteristic == AVMediaCharacteristic::audible && engine && engine->loader &&
            engine->item.get() == self.get()) {
            // The other audio is read from where playback is, in place of what is buffered.
            engine->loader->selectAudible(option);
            // A reload in place: no time-jumped notification, and a seek still pending keeps its
            // target and completion.
            engine->seek(engine->now(), nullptr, false);
        }
        if (characteristic == AVMediaCharacteristic::legible && engine && !option) {
            // With no cues left, deliverCues() finds an empty set where texts were shown and sends
            // it, which takes the caption off the screen.
            engine->cues.clear();
            engine->deliverCues(engine->now());
        }
        postNotification(AVPlayerItemMediaSelectionDidChangeNotification, self.get());
    };
    if (engine)
        engine->queue->enqueue(post);
    else
        post();
    if (reselect) {
        // The platform habit a test can script: the deselected option comes straight back.
        {
            std::lock_guard lock(state_->mutex);
            state_->legible = previous;
        }
        // Queued behind the deselection, so observers see two changes in order: none, then the old
        // option.
        auto again = [self = shared_from_this(), previous, engine] {
            if (engine && engine->loader) engine->loader->selectLegible(previous);
            postNotification(AVPlayerItemMediaSelectionDidChangeNotification, self.get());
        };
        if (engine)
            engine->queue->enqueue(again);
        else
            again();
    }
}

// An explicit choice wins even when it is null; otherwise the default of the asset's group is
// reported, and nothing if there is no such group.
std::optional<AVMediaSelectionOption> AVPlayerItem::selectedMediaOption(AVMediaCharacteristic characteristic) const {
    std::lock_guard lock(state_->mutex);
    if (characteristic == AVMediaCharacteristic::audible) {
        if (state_->audibleChosen) return state_->audible;
        if (auto g = asset_->mediaSelectionGroup(AVMediaCharacteristic::audible)) return g->defaultOption;
        return std::nullopt;
    }
    if (state_->legibleChosen) return state_->legible;
    if (auto g = asset_->mediaSelectionGroup(AVMediaCharacteristic::legible)) return g->defaultOption;
    return std::nullopt;
}

// The tolerances are not used: the time is taken as given. Without a player the time is parked for
// currentTime() and the completion gets false.
void AVPlayerItem::seek(CMTime time, CMTime, CMTime, std::function<void(bool)> completion) {
    std::shared_ptr<PlayerEngine> engine;
    {
        std::lock_guard lock(state_->mutex);
        engine = state_->engine.lock();
        if (!engine) state_->parkedTime = time;
    }
    if (!engine) {
        if (completion) completion(false);
        return;
    }
    // Completions run once: a superseded seek's with false.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(completion));
    engine->queue->enqueue([engine, self = shared_from_this(), t = time.seconds(), once] {
        // The item may have been replaced between the call and this job; the seek must not move
        // the new item.
        if (engine->item.get() != self.get()) {
            if (*once) (*once)(false);
            return;
        }
        engine->seek(t, [once](bool finished) {
            if (auto c = std::exchange(*once, nullptr)) c(finished);
        });
    });
}

// Gives up the completion, which gets false. The clock and loader have already moved to the target
// and stay there.
void AVPlayerItem::cancelPendingSeeks() {
    std::shared_ptr<PlayerEngine> engine;
    {
        std::lock_guard lock(state_->mutex);
        engine = state_->engine.lock();
    }
    if (!engine) return;
    engine->queue->enqueue([engine] {
        if (engine->pendingSeek) {
            auto c = std::move(engine->pendingSeek->completion);
            engine->pendingSeek.reset();
            if (c) c(false);
        }
    });
}

void AVPlayerItem::setScript(AVPlayerItemScript script) {
    std::lock_guard lock(state_->mutex);
    state_->script = std::move(script);
}

// ---------------------------------------------------------------------------------------------
// AVPlayer

AVPlayer::Ref AVPlayer::create(AVPlayerItem::Ref item, Options options) {
    // Builds the player around an engine with its own queue and clock. In full mode renderers and
    // an audio output are added; in the other mode they stay null, which is why the code tests
    // them before use.
    Ref p(new AVPlayer());
    p->impl_ = std::make_shared<Impl>();
    // A caller's own output is kept. Without decoding nothing would be written, so none is
    // created.
    if (!options.audioOutput && options.decodeMode == AVPlayerDecodeMode::full)
        options.audioOutput = std::make_shared<AVPlayerDefaultAudioOutput>();
    p->impl_->options = options;
    auto engine = std::make_shared<PlayerEngine>();
    engine->player = p;
    engine->impl = p->impl_.get();
    engine->queue = PlayerQueue::create("av.player");
    engine->sync = AVSampleBufferRenderSynchronizer::create();
    engine->mode = options.decodeMode;
    if (options.decodeMode == AVPlayerDecodeMode::full) {
        engine->video =
            AVSampleBufferVideoRenderer::create(*engine->queue, std::make_shared<PlayerVideoOutput>(engine));
        engine->audio = AVSampleBufferAudioRenderer::create(*engine->queue, options.audioOutput);
        // Both renderers follow the one clock, which keeps picture and sound together through a
        // single setRate().
        engine->sync->addRenderer(engine->video);
        engine->sync->addRenderer(engine->audio);
    }
    p->impl_->engine = engine;
    // Comes last because it enqueues work on the engine set just above.
    if (item) p->replaceCurrentItem(std::move(item));
    return p;
}

// The item is detached before the player's state goes, since the engine holds a plain pointer to
// it. On the player thread this happens in place; elsewhere it is queued and waited for, so jobs
// queued earlier finish too.
AVPlayer::~AVPlayer() {
    auto engine = impl_->engine;
    auto queue = engine->queue;
    if (queue->isCurrent()) {
        engine->attach(nullptr);
    } else {
        queue->enqueue([engine] { engine->attach(nullptr); });
        queue->sync();
    }
}

AVPlayerItem::Ref AVPlayer::currentItem() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->item;
}

// currentItem() changes at once, while the engine follows on its queue. Setting the same item
// again does nothing, so it does not restart playback.
void AVPlayer::replaceCurrentItem(AVPlayerItem::Ref item) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->item == item) return;
        impl_->item = item;
    }
    auto engine = impl_->engine;
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    engine->queue->enqueue([engine, item, weak] {
        engine->attach(item);
        if (item) {
            std::vector<std::shared_ptr<AVPlayerItemOutput>> outputs = item->outputs();
            for (auto& o : outputs)
                if (auto v = std::dynamic_pointer_cast<AVPlayerItemVideoOutput>(o))
                    v->setTimebase(engine->sync->timebase());
        }
        // The player may be gone by the time the job runs; the engine is held by the job itself.
        if (auto self = weak.lock()) self->notifyChange("currentItem");
        // Lets a rate set before the item was attached take effect.
        engine->tick();
    });
}

namespace {
// The common path of play, pause and rate changes. rate() answers with the new value at once; the
// clock follows on the queue.
void changeRate(const std::shared_ptr<AVPlayer>& p, AVPlayer::Impl& impl, float rate, bool immediate) {
    bool changed;
    {
        std::lock_guard lock(impl.mutex);
        changed = impl.rate != rate;
        impl.rate = rate;
    }
    auto engine = impl.engine;
    std::weak_ptr<AVPlayer> weak = p;
    engine->queue->enqueue([engine, weak, changed, immediate, rate] {
        auto self = weak.lock();
        if (!self) return;
        if (immediate) engine->immediate = true;
        // A running clock changes speed without stopping. Pausing and starting are left to tick(),
        // which also weighs the buffer.
        if (engine->running && rate != 0) engine->sync->setRate(rate);
        // Decided when the call was made, so repeating the current rate sends no notifications,
        // though it still ticks.
        if (changed) {
            self->notifyChange("rate");
            foundation::NotificationUserInfo info;
            info[std::string(AVPlayerRateDidChangeReasonKey)] = std::string(AVPlayerRateDidChangeReasonSetRateCalled);
            postNotification(AVPlayerRateDidChangeNotification, self.get(), std::move(info));
        }
        engine->tick();
    });
}
}  // namespace

// Uses the default rate, so play() resumes at 1.5 if that was set, not at 1.
void AVPlayer::play() { changeRate(shared_from_this(), *impl_, defaultRate(), false); }
void AVPlayer::pause() { changeRate(shared_from_this(), *impl_, 0, false); }
void AVPlayer::playImmediately(float rate) { changeRate(shared_from_this(), *impl_, rate, true); }
void AVPlayer::setRate(float rate) { changeRate(shared_from_this(), *impl_, rate, false); }

float AVPlayer::rate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rate;
}
float AVPlayer::defaultRate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->defaultRate;
}
void AVPlayer::setDefaultRate(float rate) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultRate = rate;
}
float AVPlayer::volume() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->volume;
}
// Stored and applied in the range 0 to 1: 1.4 becomes 1. The renderer is set directly on the
// calling thread, not through the queue.
void AVPlayer::setVolume(float volume) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->volume = std::clamp(volume, 0.0f, 1.0f);
    }
    if (impl_->engine->audio) impl_->engine->audio->setVolume(std::clamp(volume, 0.0f, 1.0f));
}
bool AVPlayer::isMuted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->muted;
}
// Kept apart from the volume, so unmuting brings back the level that was set.
void AVPlayer::setMuted(bool muted) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->muted = muted;
    }
    if (impl_->engine->audio) impl_->engine->audio->setMuted(muted);
}
// Constant: failures are reported by the item, not by the player.
AVPlayerStatus AVPlayer::status() const { return AVPlayerStatus::readyToPlay; }
AVPlayerTimeControlStatus AVPlayer::timeControlStatus() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timeControl;
}
std::optional<std::string> AVPlayer::reasonForWaitingToPlay() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->waitingReason;
}
bool AVPlayer::automaticallyWaitsToMinimizeStalls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->waitsToMinimizeStalls;
}
void AVPlayer::setAutomaticallyWaitsToMinimizeStalls(bool waits) {
    std::lock_guard lock(impl_->mutex);
    // Takes effect at the next tick(); it governs starting, so playback already running goes on.
    impl_->waitsToMinimizeStalls = waits;
}
CMTime AVPlayer::currentTime() const {
    auto item = currentItem();
    return item ? item->currentTime() : kCMTimeZero;
}

void AVPlayer::seek(CMTime time, std::function<void(bool)> completion) {
    seek(time, kCMTimeZero, kCMTimeZero, std::move(completion));
}
void AVPlayer::seek(CMTime time, CMTime before, CMTime after, std::function<void(bool)> completion) {
    auto item = currentItem();
    if (!item) {
        if (completion) completion(false);
        return;
    }
    item->seek(time, before, after, std::move(completion));
}

// An opaque handle around the synchronizer's own token, needed to remove the observer again.
class AVPlayer::TimeObserver {
public:
    std::shared_ptr<AVSampleBufferRenderSynchronizer::TimeObserver> token;
};

std::shared_ptr<AVPlayer::TimeObserver> AVPlayer::addPeriodicTimeObserver(CMTime interval,
                                                                          std::function<void(CMTime)> block) {
    auto o = std::make_shared<TimeObserver>();
    // The block is tied to the playback clock and is given the player's queue to run on. The
    // observer belongs to the player and stays across item changes.
    o->token = impl_->engine->sync->addPeriodicTimeObserver(interval, *impl_->engine->queue, std::move(block));
    return o;
}
// A null observer, or one without a token, is ignored.
void AVPlayer::removeTimeObserver(const std::shared_ptr<TimeObserver>& observer) {
    if (observer && observer->token) impl_->engine->sync->removeTimeObserver(observer->token);
}

bool AVPlayer::allowsExternalPlayback() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->allowsExternalPlayback;
}
// Does not touch playback that is already external; it is consulted when external playback is next
// switched.
void AVPlayer::setAllowsExternalPlayback(bool allows) {
    std::lock_guard lock(impl_->mutex);
    impl_->allowsExternalPlayback = allows;
}
bool AVPlayer::isExternalPlaybackActive() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->externalPlaybackActive;
}
void AVPlayer::setScriptedExternalPlaybackActive(bool active) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->externalPlaybackActive == active) return;
        // Switching on works just while external playback is allowed; switching off works
        // regardless.
        impl_->externalPlaybackActive = active && impl_->allowsExternalPlayback;
    }
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    impl_->engine->queue->enqueue([weak] {
        if (auto self = weak.lock()) self->notifyChange("externalPlaybackActive");
    });
}

AVPlayerDecodeMode AVPlayer::decodeMode() const { return impl_->options.decodeMode; }
std::shared_ptr<AudioOutput> AVPlayer::audioOutput() const { return impl_->options.audioOutput; }
void AVPlayer::setVideoOutput(std::shared_ptr<VideoOutput> output) {
    std::lock_guard lock(impl_->mutex);
    impl_->extraOutput = std::move(output);
}
void AVPlayer::waitUntilIdle() {
    auto engine = impl_->engine;
    // Until the player thread, the decoder and the loading thread are all done with what the
    // clock's last step started: each may hand the others more (a decoded picture frees room for
    // the next sample, a batch asks the loader for more), so it goes round until a turn in which
    // nobody but this wait put work on the player thread.
    for (int round = 0; round < 1000; ++round) {
        // Counted before this round's own jobs: the two sync() calls and the lambda between them
        // make three, so a higher difference means other work came in and another round is needed.
        const std::uint64_t before = engine->queue->enqueuedCount();
        engine->queue->sync();
        if (engine->video) engine->video->waitForPendingDecodes();
        std::shared_ptr<ItemLoader> loader;
        // Captures a local by reference, which holds because the sync() that follows waits for the
        // job. The loader is fetched this way since that field belongs to the player thread.
        engine->queue->enqueue([&] { loader = engine->loader; });
        engine->queue->sync();
        // A busy loader may deliver another batch, so the round is not counted as quiet and starts
        // over.
        if (loader && !loader->isIdle()) {
            loader->waitUntilIdle();
            continue;
        }
        if (engine->queue->enqueuedCount() == before + 3) break;  // the three jobs above alone
    }
}

std::shared_ptr<AVSampleBufferRenderSynchronizer> AVPlayer::synchronizer() const { return impl_->engine->sync; }
const std::shared_ptr<PlayerQueue>& AVPlayer::queue() const { return impl_->engine->queue; }

void AVPlayer::attachLayer(const std::shared_ptr<AVPlayerLayer>& layer) {
    std::lock_guard lock(impl_->mutex);
    // Clears out layers that no longer exist, so the list does not grow as views come and go.
    std::erase_if(impl_->layers, [](const std::weak_ptr<AVPlayerLayer>& w) { return w.expired(); });
    impl_->layers.push_back(layer);
}

}  // namespace av
