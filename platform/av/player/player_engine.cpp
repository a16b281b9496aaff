/*
 * Reads one media asset on a thread of its own and hands it to the player as batches of timed
 * samples, keeping a set number of seconds ahead of the playhead. start() launches run(), which
 * waits for the asset and enters runFile or runHLS; both loop on waitForWork, demux, shift
 * timestamps onto the item's axis and call post(), which delivers on the player queue. Other
 * threads steer the loop by changing fields under mutex_ and waking cv_, while idleCv_ wakes those
 * waiting for it to fall idle. A seek brings a generation that is stamped on later batches, which
 * tells them from older ones. stop() cancels what is in flight and joins the thread.
 */
#include "platform/av/player/player_engine.h"

#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <set>

#include "platform/av/hls/hls_crypto.h"
#include "platform/av/hls/hls_variant_selector.h"
#include "platform/av/player/av_error.h"
#include "platform/av/player/player_queue.h"
#include "platform/av/player/webvtt.h"
#include "platform/network/url_session.h"

namespace av {
namespace {

// Tries in total, not retries after the first; they follow one another without a pause.
constexpr int kSegmentAttempts = 3;
// Upper bound for a batch read from a file or from an open-ended body. Between batches the loader
// goes back to waitForWork, so this also bounds how much is demuxed before a seek or stop is
// noticed.
constexpr std::size_t kSamplesPerBatch = 48;
// The track index an audio rendition's samples carry (apart from the variant's own tracks).
constexpr int kRenditionAudioTrack = 64;

// Reads the same clock that scheduleReload sets its timer on, so the times given to ReloadSchedule
// and the delays it returns agree.
double nowSeconds() { return std::chrono::duration<double>(dispatch::clock().now().sinceEpoch()).count(); }

bool isUnsupportedVideo(const std::string& codec) { return codec == "mpeg2video" || codec == "vc1"; }
bool isUnsupportedAudio(const std::string& codec) {
    return codec == "dts" || codec == "truehd" || codec == "vorbis" || codec == "mlp";
}
// Works on playlist CODECS entries, not on the demuxer's codec names as the two functions above
// do. What follows the first dot is cut off, so "avc1.64001f" is compared as "avc1"; an entry
// without a dot is compared whole.
bool isUnsupportedCodecsEntry(const std::string& c) {
    std::string p = c.substr(0, c.find('.'));
    return p == "mp2v" || p == "vc-1" || p == "dtsc" || p == "dtse" || p == "dtsh" || p == "mlpa";
}

// One refused entry rules out the whole variant, even if it is the audio one. A variant that lists
// no codecs passes, and its tracks are judged later by filterTracks.
bool isUsableVariant(const hls::Variant& v) {
    if (AVPlayerPlatformBehaviours::shared().refusesUnsupportedCodecs)
        for (const auto& c : v.codecs)
            if (isUnsupportedCodecsEntry(c)) return false;
    return true;
}

// The video codec a variant's CODECS names ("avc1", "hvc1"), empty when it names none.
std::string videoCodecOf(const hls::Variant& v) {
    for (const auto& c : v.codecs)
        if (hls::codecKind(c) == hls::CodecKind::video) return c.substr(0, c.find('.'));
    return {};
}

// Variants playback may switch between: those of the same video codec and audio group as the
// first, so a switch changes only the bitrate.
bool switchable(const hls::Variant& from, const hls::Variant& to) {
    // Only the target is checked for usability, since the caller passes a starting variant that
    // has already passed. Two variants that name no video codec compare as equal empty strings and
    // so may be switched between.
    return isUsableVariant(to) && videoCodecOf(from) == videoCodecOf(to) && from.audioGroup == to.audioGroup;
}

// Applies the platform's habits to a demuxer's tracks: the tracks that stay, or a failure.
std::optional<foundation::Error> filterTracks(std::vector<DemuxedTrack>& tracks, bool transportStream) {
    // On failure the caller's vector is left as it was; otherwise it is replaced by the kept
    // tracks, in their old order. An empty result is not a failure here.
    const auto& b = AVPlayerPlatformBehaviours::shared();
    std::vector<DemuxedTrack> kept;
    for (auto& t : tracks) {
        if (!t.mediaType) continue;
        // Unsupported video fails the item as a whole, while unsupported audio below just loses
        // its track and the rest plays on.
        if (b.refusesUnsupportedCodecs && t.mediaType == kCMMediaType_Video && isUnsupportedVideo(t.codecName))
            return makeAVError(AVErrorCode::fileFormatNotRecognized);
        if (b.refusesUnsupportedCodecs && t.mediaType == kCMMediaType_Audio && isUnsupportedAudio(t.codecName))
            continue;
        // Depends on the container as well as the codec: the same HEVC track is kept when
        // transportStream is false.
        if (b.hevcInTransportStreamHasNoVideo && transportStream && t.mediaType == kCMMediaType_Video &&
            t.codecName == "hevc")
            continue;
        kept.push_back(t);
    }
    tracks = std::move(kept);
    return std::nullopt;
}

// Looks for the track's own index, not its place in the vector, because filterTracks may have left
// gaps. Samples of dropped tracks are skipped by this test.
bool keeps(const std::vector<DemuxedTrack>& tracks, int index) {
    for (const auto& t : tracks)
        if (t.index == index) return true;
    return false;
}

// Moves a sample onto the item axis: media time + offset.
void retime(DemuxedSample& s, double offset) {
    // The time is held twice, as seconds here and as CMTime inside the sample buffer. Both have to
    // move by the same offset, or buffering decisions and presentation would disagree.
    s.pts += offset;
    s.dts += offset;
    CMSampleTimingInfo t = s.sample->timing();
    // The shift is rounded to 1/90000 s, so the buffer's stamps may differ from the seconds above
    // by a fraction of a tick.
    CMTime shift = CMTimeMakeWithSeconds(offset, 90000);
    // An invalid stamp means there is none, and it stays that way.
    if (t.presentationTimeStamp.isValid()) t.presentationTimeStamp = t.presentationTimeStamp + shift;
    if (t.decodeTimeStamp.isValid()) t.decodeTimeStamp = t.decodeTimeStamp + shift;
    CMSampleBuffer::Ref copy;
    if (s.sample->createCopyWithNewTiming(t, copy) == 0 && copy) s.sample = copy;
}

std::string absolute(const foundation::URL& url) { return url.absoluteString(); }

}  // namespace

// The two "chosen" flags tell an absent option that the caller asked for (none wanted) from one
// nobody has set yet. Only in the second case does runHLS fill in the group's default.
ItemLoader::ItemLoader(AVURLAsset::Ref asset, std::shared_ptr<PlayerQueue> queue, Deliver deliver, double forwardBuffer,
                       std::optional<double> configuredOffsetFromLive, std::optional<AVMediaSelectionOption> legible,
                       std::uint64_t generation, bool legibleChosen, std::optional<AVMediaSelectionOption> audible,
                       bool audibleChosen)
    : asset_(std::move(asset)),
      queue_(std::move(queue)),
      deliver_(std::move(deliver)),
      forwardBuffer_(forwardBuffer),
      configuredOffset_(configuredOffsetFromLive),
      generation_(generation),
      legible_(std::move(legible)),
      legibleChosen_(legibleChosen),
      audible_(std::move(audible)),
      audibleChosen_(audibleChosen) {}

ItemLoader::~ItemLoader() { stop(); }

void ItemLoader::start() {
    // The thread holds no reference to the loader (that would keep it, its thread and its URL
    // session alive for ever): the loader's owner stops it, and stop() joins.
    thread_ = dispatch::Thread("av.loader", [this] {
        run();
        std::lock_guard lock(mutex_);
        ended_ = true;
        idleCv_.notify_all();
    });
}

// May be called more than once: after the first join the thread is no longer joinable. The order
// matters: the flag goes up first so that no new wait or body begins, then the requests in flight
// are cancelled so that the thread can leave them, and the join comes last.
void ItemLoader::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    idleCv_.notify_all();
    reloadTimer_.cancel();
    if (fetcher_) fetcher_->cancel();
    std::shared_ptr<HTTPBodyStream> body;
    {
        // openBody tests stopping_ under this same mutex before it stores a body. So it either
        // sees the flag and gives up, or its body is already in body_ and is picked up here.
        std::lock_guard lock(mutex_);
        body = body_;
    }
    // Cancelled through a copy, outside the lock, so that whatever the cancel sets off can take
    // mutex_.
    if (body) body->cancel();
    // A thread that joined itself would wait for ever, hence the isCurrent test.
    if (thread_.joinable() && !thread_.isCurrent()) thread_.join();
}

// Moving the playhead on makes room in the forward buffer, so the loader is woken to test
// needsMore again.
void ItemLoader::setPlayhead(double itemTime) {
    {
        std::lock_guard lock(mutex_);
        playhead_ = itemTime;
    }
    cv_.notify_all();
}

// A request that has not been taken yet is overwritten, so of several quick seeks the last one
// counts. The loader adopts the generation when it takes the request; batches posted before that
// still carry the old one.
void ItemLoader::seek(double itemTime, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        seekRequest_ = {itemTime, generation};
        // Moved at once rather than when the seek is handled, so that room in the buffer is
        // measured from the target.
        playhead_ = itemTime;
    }
    cv_.notify_all();
}

// Pausing can make the loader idle without it moving at all, so idleCv_ is signalled too. A seek
// is still taken while paused, but the reading after it waits.
void ItemLoader::pauseUntil(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    cv_.notify_all();
    idleCv_.notify_all();
}

// An absent option turns subtitles off. legibleChanged_ is part of runHLS's wait condition, so the
// change is picked up without a seek.
void ItemLoader::selectLegible(std::optional<AVMediaSelectionOption> option) {
    {
        std::lock_guard lock(mutex_);
        legible_ = std::move(option);
        legibleChosen_ = true;
        legibleChanged_ = true;
    }
    cv_.notify_all();
}

// Unlike the legible choice, this one takes effect with the next seek: runHLS looks at
// audibleChanged_ when it handles a seek request, not in its wait condition.
void ItemLoader::selectAudible(std::optional<AVMediaSelectionOption> option) {
    {
        std::lock_guard lock(mutex_);
        audible_ = std::move(option);
        audibleChosen_ = true;
        audibleChanged_ = true;
    }
    cv_.notify_all();
}

// Blocks the loader thread until there is something to do, and returns false once stopping. A true
// result may mean a seek rather than `ready`, so callers look at seekRequest_ first. `ready` runs
// with mutex_ held and must not lock it again.
bool ItemLoader::waitForWork(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    // Publishing the predicate lets idleLocked run it on another thread. It reads the loader's
    // local variables, which hold still while the loader is parked here, and it is withdrawn
    // before the loader moves on.
    waitingFor_ = &ready;
    idleCv_.notify_all();
    // Stop and seek get through even when paused; ordinary work does not.
    cv_.wait(lock, [&] { return stopping_ || seekRequest_ || (!paused_ && ready()); });
    waitingFor_ = nullptr;
    return !stopping_;
}

// The caller holds mutex_. A loader that is in the middle of work has no published predicate and
// counts as busy. One held by the server in a blocking playlist reload counts as idle, since
// nothing on this side can hurry it.
bool ItemLoader::idleLocked() const {
    if (stopping_ || ended_ || holding_) return true;
    return waitingFor_ && !seekRequest_ && (paused_ || !(*waitingFor_)());
}

bool ItemLoader::isIdle() {
    std::lock_guard lock(mutex_);
    return idleLocked();
}

void ItemLoader::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idleCv_.wait(lock, [&] { return idleLocked(); });
}

std::shared_ptr<HTTPBodyStream> ItemLoader::openBody(const foundation::URL& url) {
    // Made on first use and shared by later bodies, so a loader that opens none creates no such
    // session.
    if (!bodySession_) bodySession_ = HTTPBodyStream::makeSession(bodyQueue_);
    auto body = std::make_shared<HTTPBodyStream>(*bodySession_, url, asset_->options().httpHeaderFields);
    // Declared before the lock so that it is destroyed after it: if this was the last reference to
    // the old body, its destructor runs with mutex_ already released.
    std::shared_ptr<HTTPBodyStream> previous;
    std::lock_guard lock(mutex_);
    if (stopping_) return nullptr;
    previous = std::exchange(body_, body);
    return body;
}

// The caller holds mutex_. With a forward buffer of 30, a playhead at 10 and data up to 35, 25
// seconds are ahead and more is wanted; at 40 it stops. The test comes before a read, so a long
// segment may overshoot the limit.
bool ItemLoader::needsMore() { return producedEnd_ - playhead_ < forwardBuffer_; }

void ItemLoader::post(LoaderBatch batch) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // Stamped under the lock with the generation in force now, not the one in force when the
        // queue gets to the batch.
        if (!batch.generation) batch.generation = generation_;
    }
    // The closure owns a copy of the callback and the batch and does not refer to the loader, so
    // it can still run after the loader is gone.
    queue_->enqueue([deliver = deliver_, b = std::move(batch)]() mutable { deliver(std::move(b)); });
}

void ItemLoader::scheduleReload(double delay) {
    // At most one reload is pending: a new plan replaces the old timer.
    reloadTimer_.cancel();
    // A pending timer must not keep the loader alive. The loader has to be owned by a shared_ptr,
    // or the weak pointer is empty and the timer does nothing.
    std::weak_ptr<ItemLoader> weak = weak_from_this();
    reloadTimer_ = dispatch::clock().scheduleAfter(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(delay)), *queue_, [weak] {
            if (auto self = weak.lock()) {
                {
                    std::lock_guard lock(self->mutex_);
                    // The timer just raises a flag on the player queue; the fetch itself is done
                    // by the loader thread.
                    self->reloadDue_ = true;
                }
                self->cv_.notify_all();
            }
        });
}

void ItemLoader::run() {
    // Shared with the callback, because run() may return on stop while the asset is still loading,
    // and the callback then still needs a promise to fulfil.
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    asset_->loadValuesAsynchronously({"playable", "tracks", "duration"}, [done] { done->set_value(); });
    // The asset's load belongs to the asset (other items may wait for it too): a stopping loader
    // stops waiting for it.
    while (f.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
    }
    auto loaded = asset_->loaded();
    if (!loaded) return;
    if (loaded->error) {
        LoaderBatch b;
        b.failure = loaded->error;
        post(std::move(b));
        return;
    }
    if (loaded->kind == AVURLAsset::Loaded::Kind::file)
        runFile(*loaded);
    else
        runHLS(*loaded);
}

// Plays a single resource, either through a demuxer that opens the URL itself or, for a stream
// without a known end, through one that reads an HTTP body as it arrives. It posts one batch
// describing the item, then sample batches as the buffer has room. After the end the loop stays
// alive, waiting for a seek back.
void ItemLoader::runFile(const AVURLAsset::Loaded& loaded) {
    const foundation::URL& url = asset_->url();
    std::string source = url.scheme() == std::optional<std::string>("file") ? url.path() : url.absoluteString();
    MediaDemuxer::OpenError e;
    std::unique_ptr<MediaDemuxer> demuxer;
    std::shared_ptr<HTTPBodyStream> body;
    // Why an unbounded body stopped early: the transfer's error under the item's.
    auto bodyFailure = [&]() -> foundation::Error {
        auto cause = body ? body->failure() : std::nullopt;
        return makeAVError(AVErrorCode::unknown, cause ? std::make_shared<foundation::Error>(*cause) : nullptr);
    };
    if (loaded.unboundedStream) {
        body = openBody(url);
        if (!body) return;
        // A failure before any data arrived is reported as it is; one that comes later is wrapped
        // by bodyFailure.
        if (auto error = body->waitForResponse()) {
            LoaderBatch b;
            b.failure = error;
            post(std::move(b));
            return;
        }
        HTTPBodyStream* raw = body.get();
        demuxer = MediaDemuxer::openReader([raw](char* into, std::size_t n) { return raw->read(into, n); }, e);
        if (!demuxer) {
            LoaderBatch b;
            // The demuxer also gives up when the transfer breaks under it, so the body is asked
            // first; without a transfer error the data itself is to blame.
            b.failure = body->failure() ? bodyFailure() : makeAVError(AVErrorCode::fileFormatNotRecognized);
            post(std::move(b));
            return;
        }
    } else {
        demuxer = MediaDemuxer::openURL(source, asset_->options().httpHeaderFields, e);
    }
    if (!demuxer) {
        LoaderBatch b;
        // A status of zero means that no HTTP error was seen, which leaves the format as the
        // reason.
        b.failure = e.httpStatus ? errorForHTTPStatus(e.httpStatus, absolute(url))
                                 : std::optional(makeAVError(AVErrorCode::fileFormatNotRecognized));
        post(std::move(b));
        return;
    }
    std::vector<DemuxedTrack> tracks = demuxer->tracks();
    // Passing false means the rule that drops HEVC from transport streams is not applied on this
    // path.
    if (auto failure = filterTracks(tracks, false)) {
        LoaderBatch b;
        b.failure = failure;
        post(std::move(b));
        return;
    }
    // Puts the first media time at item time 0. If the file starts at 1.4, the offset is -1.4: a
    // sample at 3.4 lands at 2, and a seek to 2 asks the demuxer for 2 - (-1.4) = 3.4.
    const double offset = -demuxer->startTime();
    double runStart = 0;
    {
        LoaderBatch b;
        b.tracks = tracks;
        // With an unknown length the duration becomes infinite and the seekable range shrinks to
        // the empty span 0 to 0.
        b.duration = demuxer->duration().value_or(std::numeric_limits<double>::infinity());
        b.seekable = hls::TimeSpan{0, demuxer->duration().value_or(0)};
        b.startTime = 0;
        b.playbackType = "FILE";
        post(std::move(b));
    }
    bool finished = false;
    for (;;) {
        // Once finished, buffer room no longer wakes the loop, but a seek still does.
        if (!waitForWork([&] { return !finished && needsMore(); })) return;
        {
            std::lock_guard lock(mutex_);
            if (seekRequest_) {
                auto [target, gen] = *seekRequest_;
                seekRequest_.reset();
                generation_ = gen;
                // A body still arriving cannot be seeked: reading carries on where it is.
                if (body) continue;
                demuxer->seek(target - offset);
                runStart = target;
                // Set outright, not by max as below: after a seek backwards the old end would make
                // the buffer look full.
                producedEnd_ = target;
                finished = false;
                continue;
            }
        }
        LoaderBatch b;
        while (b.samples.size() < kSamplesPerBatch) {
            auto s = demuxer->next();
            if (!s) {
                finished = true;
                // The demuxer returns nothing both at a normal end and on failure; error() tells
                // them apart. Samples already in the batch go out along with the failure.
                if (demuxer->error()) b.failure = body ? bodyFailure() : makeAVError(AVErrorCode::unknown);
                break;
            }
            if (!keeps(tracks, s->track)) continue;
            retime(*s, offset);
            {
                std::lock_guard lock(mutex_);
                // Samples of several tracks are interleaved, and reordered video frames do not
                // come in presentation order, so a later sample may end earlier.
                producedEnd_ = std::max(producedEnd_, s->pts + s->duration);
            }
            b.samples.push_back(std::move(*s));
        }
        {
            std::lock_guard lock(mutex_);
            // One span from the last seek target, or from 0, to what has been read. Spans read
            // before a seek are not listed again.
            b.loaded = std::vector<hls::TimeSpan>{{runStart, producedEnd_}};
        }
        b.finished = finished;
        post(std::move(b));
    }
}

// Plays an HLS asset. It first settles the variant, the playlist, the audio and subtitle
// renditions and the starting segment, and posts a describing batch. Then each turn of the loop
// does one job (take a seek, reposition the audio, reload, announce the end, or read one segment)
// and goes back to waitForWork, so a seek or stop is noticed between jobs.
void ItemLoader::runHLS(const AVURLAsset::Loaded& loaded) {
    const auto& headers = asset_->options().httpHeaderFields;
    auto fail = [&](foundation::Error error) {
        LoaderBatch b;
        b.failure = std::move(error);
        post(std::move(b));
    };
    auto parseError = [&](const foundation::URL& url) {
        return foundation::makeURLError(
            foundation::URLError::unsupportedURL, absolute(url),
            std::make_shared<foundation::Error>(makeCoreMediaError(CoreMediaErrorCode::playlistParseError)));
    };

    // The media playlist: the first variant the player can decode.
    foundation::URL mediaURL = loaded.mediaURL;
    // Already present when the asset's URL was a media playlist; with a master it is fetched
    // below.
    std::optional<hls::MediaPlaylist> playlist = loaded.media;
    // Variant switching: the candidates (indices into the master's variants) and the chooser.
    std::vector<std::size_t> candidates;
    std::size_t startCandidate = 0;
    std::optional<hls::VariantSelector> selector;
    // True for the first segment and again after each variant switch; the batch that reports it
    // clears it.
    bool newAccessLogEntry = true;
    std::optional<hls::StartPoint> masterStart;
    std::optional<foundation::URL> subtitlesURL;
    if (loaded.master) {
        masterStart = loaded.master->start;
        const hls::Variant* chosen = nullptr;
        for (const auto& v : loaded.master->variants)
            if (isUsableVariant(v)) {
                chosen = &v;
                break;
            }
        if (!chosen) return fail(makeAVError(AVErrorCode::noCompatibleAlternatesForExternalDisplay));
        const auto& variants = loaded.master->variants;
        std::vector<double> bandwidths;
        // Selector indices point into candidates, and those point into variants. If variant 0 is
        // unusable and variant 2 has another video codec, four variants give candidates {1, 3},
        // and selector index 1 means variant 3.
        for (std::size_t i = 0; i < variants.size(); ++i)
            if (switchable(*chosen, variants[i])) {
                if (&variants[i] == chosen) startCandidate = candidates.size();
                candidates.push_back(i);
                bandwidths.push_back(double(variants[i].bandwidth));
            }
        selector.emplace(std::move(bandwidths), startCandidate);
        mediaURL = chosen->uri;
        FetchResult r = fetcher_->fetch(mediaURL, headers);
        if (r.error) return fail(*r.error);
        try {
            playlist = hls::parseMediaPlaylist(r.body, mediaURL);
        } catch (const hls::PlaylistError&) {
            return fail(parseError(mediaURL));
        }
    }
    std::optional<AVMediaSelectionOption> legible;
    {
        std::lock_guard lock(mutex_);
        // The default is stored back into legible_, so that later reads of the field see the
        // option really in use.
        if (!legible_ && !legibleChosen_)
            if (auto group = asset_->mediaSelectionGroup(AVMediaCharacteristic::legible))
                legible_ = group->defaultOption;
        legible = legible_;
        legibleChanged_ = false;
    }
    auto subtitlesFor = [&](const std::optional<AVMediaSelectionOption>& o) -> std::optional<foundation::URL> {
        // The option's identifier is an index into the master's renditions, so it is checked
        // against their number, and the type is checked after that.
        if (!o || !loaded.master || o->identifier < 0 || o->identifier >= int(loaded.master->renditions.size()))
            return std::nullopt;
        const auto& r = loaded.master->renditions[std::size_t(o->identifier)];
        if (r.type != hls::RenditionType::subtitles) return std::nullopt;
        return r.uri;
    };
    subtitlesURL = subtitlesFor(legible);

    // Audio: the selected rendition (the DEFAULT=YES one unless the caller chose) when it has
    // segments of its own; else the variant's muxed audio.
    std::optional<AVMediaSelectionOption> audible;
    {
        std::lock_guard lock(mutex_);
        if (!audible_ && !audibleChosen_)
            if (auto group = asset_->mediaSelectionGroup(AVMediaCharacteristic::audible))
                audible_ = group->defaultOption;
        audible = audible_;
        audibleChanged_ = false;
    }
    auto audioURLFor = [&](const std::optional<AVMediaSelectionOption>& o) -> std::optional<foundation::URL> {
        if (!o || !loaded.master || o->identifier < 0 || o->identifier >= int(loaded.master->renditions.size()))
            return std::nullopt;
        const auto& r = loaded.master->renditions[std::size_t(o->identifier)];
        if (r.type != hls::RenditionType::audio) return std::nullopt;
        // A rendition without a URI has its audio muxed into the variant, so an empty result here
        // means that the variant's own tracks are used.
        return r.uri;
    };

    hls::Timeline timeline;
    timeline.update(*playlist);
    hls::StartPosition start = hls::startPosition(*playlist, timeline, masterStart);
    if (configuredOffset_ && playlist->isLive()) {
        // With a window from 100 to 160 and an offset of 20 this gives 140; an offset of 90 would
        // give 70 and is held at 100.
        double t = std::max(timeline.window().start, timeline.window().end - *configuredOffset_);
        auto seq = timeline.sequenceAt(t).value_or(playlist->mediaSequence);
        // Reading starts at a segment boundary, so the start time is that segment's position and
        // may lie before t.
        start = {seq, timeline.position(seq).value_or(0)};
    }
    // Media sequence number of the next segment to read, not an index into the playlist; the two
    // drift apart as a live window slides.
    std::int64_t next = start.sequence;

    // Where a stream of segments is: its init section in force.
    struct SegmentSource {
        // The main stream and the audio rendition each have one of these, so that reading one does
        // not evict the other's init section.
        std::optional<hls::InitSection> init;
        std::shared_ptr<std::string> initBytes;
    };
    struct RenditionAudio {
        foundation::URL url;
        hls::MediaPlaylist playlist;
        hls::Timeline timeline;
        // The rendition numbers its segments independently of the variant, so item time links the
        // two, never the sequence number.
        std::int64_t next = 0;
        double producedEnd = 0;  // item time the rendition has been read to
        std::optional<DemuxedTrack> track;
        SegmentSource source;
    };
    std::optional<RenditionAudio> audio;
    auto openAudio = [&](const foundation::URL& url, double at) -> std::optional<foundation::Error> {
        FetchResult r = fetcher_->fetch(url, headers);
        if (r.error) return r.error;
        // Built apart and moved into `audio` at the end, so a failed fetch or parse leaves the
        // earlier rendition in place.
        RenditionAudio ra{url, {}, {}, 0, 0, std::nullopt, {}};
        try {
            ra.playlist = hls::parseMediaPlaylist(r.body, url);
        } catch (const hls::PlaylistError&) {
            return parseError(url);
        }
        ra.timeline.update(ra.playlist);
        ra.next = ra.timeline.sequenceAt(at).value_or(ra.playlist.mediaSequence);
        ra.producedEnd = ra.timeline.position(ra.next).value_or(at);
        audio = std::move(ra);
        return std::nullopt;
    };
    if (auto url = audioURLFor(audible))
        if (auto error = openAudio(*url, start.time)) return fail(*error);
    {
        std::lock_guard lock(mutex_);
        // Both start at the same point. If producedEnd_ were 600 and the playhead still 0,
        // needsMore would see 600 seconds buffered and a 30 second buffer would never ask for a
        // segment.
        producedEnd_ = start.time;
        playhead_ = start.time;
    }
    auto describe = [&](LoaderBatch& b) {
        hls::TimeSpan w = timeline.window();
        if (playlist->isLive()) {
            b.duration = std::numeric_limits<double>::infinity();
            // Seeking stops short of the live edge. A window of 100 to 160 with a distance of 18
            // gives 100 to 142; a distance longer than the window gives an empty span at its
            // start, not a reversed one.
            b.seekable = hls::TimeSpan{w.start, std::max(w.start, w.end - hls::liveEdgeDistance(*playlist))};
        } else {
            b.duration = w.end;
            b.seekable = w;
        }
        b.loaded = timeline.loadedRanges();
    };
    {
        LoaderBatch b;
        describe(b);
        b.startTime = start.time;
        if (playlist->isLive()) b.recommendedOffsetFromLive = hls::liveEdgeDistance(*playlist);
        b.playbackType = playlist->isLive() ? "LIVE" : "VOD";
        post(std::move(b));
    }

    // Subtitles: the selected WebVTT rendition's cues, read once per listed segment.
    std::optional<hls::MediaPlaylist> subtitles;
    std::set<std::string> subtitleSegmentsRead;
    auto readSubtitles = [&](double mediaToItem) {
        if (!subtitlesURL) return;
        FetchResult r = fetcher_->fetch(*subtitlesURL, headers);
        // Trouble with subtitles is passed over: neither a missing playlist nor a missing segment
        // fails the item.
        if (r.error) return;
        try {
            subtitles = hls::parseMediaPlaylist(r.body, *subtitlesURL);
        } catch (const hls::PlaylistError&) {
            return;
        }
        LoaderBatch b;
        for (const auto& s : subtitles->segments) {
            // Marked as read before it is fetched, so a segment that fails is not asked for again
            // until the selection changes and clears the set.
            if (!subtitleSegmentsRead.insert(absolute(s.uri)).second) continue;
            FetchResult seg = fetcher_->fetch(s.uri, headers);
            if (seg.error) continue;
            // Cue times are taken to be on the current run's media clock, so they are shifted by
            // the same offset as the samples.
            for (const auto& cue : parseWebVTT(seg.body))
                b.cues.push_back({hls::TimeSpan{cue.start + mediaToItem, cue.end + mediaToItem}, cue.text});
        }
        if (!b.cues.empty()) post(std::move(b));
    };

    // Goes with newRun being true at first: wherever a run begins, the next segment must also work
    // out a new runOffset.
    timeline.beginRun(hls::RunAnchor::mediaTime);
    hls::ReloadSchedule schedule;
    auto planReload = [&](bool changed) {
        auto n = schedule.afterReload(*playlist, mediaURL, changed, nowSeconds());
        return n;
    };
    hls::ReloadSchedule::Next reload = planReload(true);
    // Only polling needs a timer. A blocking reload is started by blockingWanted in the loop, when
    // the listed segments have run out.
    if (reload.action == hls::ReloadSchedule::Action::poll) scheduleReload(reload.delay);

    // Keys by URI: each is fetched once, through the loader's own session.
    std::map<std::string, hls::AESBlock> keys;
    // Gives back the last attempt's result, so an error in it means that every attempt failed.
    auto fetchRetrying = [&](const foundation::URL& url, std::optional<std::pair<std::int64_t, std::int64_t>> range) {
        FetchResult r;
        for (int attempt = 0; attempt < kSegmentAttempts; ++attempt) {
            r = fetcher_->fetch(url, headers, range);
            if (!r.error) break;
        }
        return r;
    };
    // The same for a segment whose body may not end: an answer without a length is handed back
    // open in `open` (read as it arrives); one with a length is read whole, as above.
    auto fetchOpen = [&](const foundation::URL& url, std::shared_ptr<HTTPBodyStream>& open) {
        FetchResult r;
        for (int attempt = 0; attempt < kSegmentAttempts; ++attempt) {
            // Starts clean, so that bytes from an attempt that broke off halfway are not put in
            // front of the next one's.
            r = FetchResult{};
            auto body = openBody(url);
            // There is no body only when the loader is stopping, so this does not try again.
            if (!body) {
                r.error = foundation::makeURLError(foundation::URLError::cancelled, absolute(url));
                return r;
            }
            r.error = body->waitForResponse();
            if (auto head = body->response()) r.status = head->statusCode();
            // The error and status stay in r in case this was the last attempt.
            if (r.error) continue;
            // A negative length means that the response did not announce one.
            if (body->response()->expectedContentLength() < 0) {
                open = std::move(body);
                return r;
            }
            char piece[16 * 1024];
            for (std::ptrdiff_t n; (n = body->read(piece, sizeof piece)) > 0;) r.body.append(piece, std::size_t(n));
            // read() ends the loop both at the end and on a failure; only failure() shows whether
            // the body is complete.
            r.error = body->failure();
            if (!r.error) return r;
        }
        return r;
    };
    // A segment (or its key) that failed kSegmentAttempts times running: logged, and the item fails.
    auto loadFailed = [&](LoaderBatch b, const std::string& uri, const FetchResult& r) {
        // r.error must be set: it is dereferenced below as the innermost cause, under the segment
        // error and the item's own error.
        AVPlayerItemErrorLogEvent e;
        e.date = dispatch::clock().wallSecondsSinceReferenceDate();
        e.uri = uri;
        e.errorStatusCode = CoreMediaErrorCode::segmentLoadFailed;
        e.errorDomain = CoreMediaErrorDomain;
        e.errorComment = "Segment exceeds specified bandwidth for variant";
        // A status, when there was one, replaces the general comment: 404 gives "HTTP 404".
        if (r.status) e.errorComment = "HTTP " + std::to_string(r.status);
        b.errorLog.push_back(e);
        b.failure =
            makeAVError(AVErrorCode::unknown,
                        std::make_shared<foundation::Error>(makeCoreMediaError(
                            CoreMediaErrorCode::segmentLoadFailed, std::make_shared<foundation::Error>(*r.error))));
        post(std::move(b));
    };

    // Reads a segment (its init section when that changed, its key once, the bytes, deciphered)
    // as the demuxer takes it: the init section and the segment. On failure the item's failure is
    // posted (with `b`) and nothing returned.
    struct SegmentRead {
        std::shared_ptr<std::string> bytes;
        // Counts the segment as downloaded: before deciphering, and without the init section or
        // key.
        std::size_t transferred = 0;
        double seconds = 0;  // spent downloading the segment
        bool transportStream = false;
        // Set in place of `bytes` for a body still arriving (see fetchOpen).
        std::shared_ptr<HTTPBodyStream> stream;
    };
    // When nothing is returned the failure has been posted and `b` may have been moved from, so
    // callers have to return at once. mayStream lets a body without a length come back open;
    // callers that need whole bytes pass false.
    auto readSegment = [&](const hls::Segment& seg, SegmentSource& source, LoaderBatch& b,
                           bool mayStream) -> std::optional<SegmentRead> {
        auto rangeOf = [](const std::optional<hls::ByteRange>& r) {
            return r ? std::optional(std::pair{r->offset, r->length}) : std::nullopt;
        };
        // Fetched again only when it differs from the one in force. A segment without a map clears
        // it, so the old init section is not put in front of data that does not want it.
        if (seg.map && seg.map != source.init) {
            FetchResult r = fetchRetrying(seg.map->uri, rangeOf(seg.map->byteRange));
            if (r.error) {
                fail(makeAVError(AVErrorCode::unknown, std::make_shared<foundation::Error>(*r.error)));
                return std::nullopt;
            }
            source.init = seg.map;
            source.initBytes = std::make_shared<std::string>(std::move(r.body));
        } else if (!seg.map) {
            source.init.reset();
            source.initBytes.reset();
        }
        // The key first: a segment that cannot be deciphered is not worth fetching.
        std::optional<hls::AESBlock> segmentKey, segmentIV;
        if (seg.key) {
            if (seg.key->method != "AES-128" || !seg.key->uri) {
                fail(makeAVError(AVErrorCode::fileFormatNotRecognized, nullptr,
                                 "Unsupported segment encryption " + seg.key->method));
                return std::nullopt;
            }
            std::string keyURI = absolute(*seg.key->uri);
            auto known = keys.find(keyURI);
            if (known == keys.end()) {
                FetchResult kr = fetchRetrying(*seg.key->uri, std::nullopt);
                std::optional<hls::AESBlock> k;
                if (!kr.error) {
                    k = hls::keyFromBytes(kr.body);
                    // A body that does not make a key is treated like a failed download and ends
                    // up in the error log as well.
                    if (!k) kr.error = foundation::makeURLError(foundation::URLError::cannotDecodeContentData, keyURI);
                }
                if (kr.error) {
                    loadFailed(std::move(b), keyURI, kr);
                    return std::nullopt;
                }
                // Reached only with a good key, so a failure is not remembered.
                known = keys.emplace(keyURI, *k).first;
            }
            segmentKey = known->second;
            // HLS uses the media sequence number as IV when the key tag gives none, which is why
            // it is passed along.
            segmentIV = hls::segmentIV(*seg.key, seg.sequence);
            if (!segmentIV) {
                fail(makeAVError(AVErrorCode::fileFormatNotRecognized, nullptr, "Bad IV " + *seg.key->iv));
                return std::nullopt;
            }
        }
        // Started after the init section and key are in, so the time covers the segment alone,
        // failed attempts included. It is measured on the steady clock, not the dispatch clock.
        auto started = std::chrono::steady_clock::now();
        std::shared_ptr<HTTPBodyStream> open;
        // Streaming is ruled out for an encrypted segment, which is deciphered as one block of
        // bytes, and for a byte range, which openBody cannot ask for.
        FetchResult r = mayStream && !segmentKey && !seg.byteRange ? fetchOpen(seg.uri, open)
                                                                   : fetchRetrying(seg.uri, rangeOf(seg.byteRange));
        if (r.error) {
            loadFailed(std::move(b), absolute(seg.uri), r);
            return std::nullopt;
        }
        SegmentRead out;
        if (open) {
            out.stream = std::move(open);
            // 0x47 is the sync byte that begins every transport stream packet; peeking leaves it
            // for the demuxer to read.
            out.transportStream = out.stream->peek(1) == "\x47";
            return out;
        }
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        out.transferred = r.body.size();
        if (segmentKey && !hls::decryptAES128(r.body, *segmentKey, *segmentIV)) {
            fail(makeAVError(AVErrorCode::fileFormatNotRecognized));
            return std::nullopt;
        }
        out.bytes = std::make_shared<std::string>();
        // Copied, not moved, because following segments use the same init section.
        if (source.initBytes) *out.bytes = *source.initBytes;
        // Tested on the deciphered segment itself, before the init section is put in front of it.
        out.transportStream = !r.body.empty() && r.body[0] == 0x47;
        *out.bytes += r.body;
        return out;
    };
    SegmentSource mainSource;
    std::optional<double> runOffset;  // item time - media time in the current run
    bool newRun = true;
    bool finished = false;
    // Once set it stays set: no more reloads are made, and what is listed is read to its end.
    bool stale = false;
    bool subtitlesStarted = false;
    std::optional<double> audioFrom;  // set by a seek: where the rendition resumes
    bool audioReselected = false;

    for (;;) {
        auto haveNext = [&] { return next < playlist->nextSequence(); };
        auto blockingWanted = [&] {
            // Asks the server to hold a request only when the listed segments are used up and the
            // buffer has room for the one awaited.
            return reload.action == hls::ReloadSchedule::Action::blocking && !haveNext() && needsMore();
        };
        // The last clause ignores the buffer: with nothing left to read, the closing batch can go
        // out at once.
        if (!waitForWork([&] {
                return audioFrom || legibleChanged_ || reloadDue_ || blockingWanted() ||
                       (!finished && haveNext() && needsMore()) ||
                       (!finished && (!playlist->isLive() || stale) && !haveNext());
            }))
            return;
        bool doReload = false;
        {
            std::lock_guard lock(mutex_);
            if (seekRequest_) {
                auto [target, gen] = *seekRequest_;
                seekRequest_.reset();
                generation_ = gen;
                // With 6 second segments from 0, a target of 14 gives the third one, and
                // producedEnd_ becomes 12, so reading begins at or before the target. A target
                // outside the timeline leaves `next` alone.
                next = timeline.sequenceAt(target).value_or(next);
                producedEnd_ = timeline.position(next).value_or(target);
                timeline.beginRun(hls::RunAnchor::mediaTime);
                newRun = true;
                finished = false;
                // Left for the next turn, because opening a rendition may use the network and
                // mutex_ is held here.
                audioFrom = producedEnd_;
                audioReselected = std::exchange(audibleChanged_, false);
                audible = audible_;
                continue;
            }
            if (legibleChanged_) {
                legibleChanged_ = false;
                subtitlesURL = subtitlesFor(legible_);
                // Forgets what was read, so that choosing a rendition a second time delivers its
                // cues again.
                subtitleSegmentsRead.clear();
                subtitlesStarted = false;
            }
            doReload = reloadDue_ || blockingWanted();
            reloadDue_ = false;
        }
        if (audioFrom) {
            // After a seek (or a new audio selection, which comes with one): the rendition from
            // the segment that holds where reading resumes.
            double at = *std::exchange(audioFrom, std::nullopt);
            // A new choice drops the old rendition first. If the new one has no URL, `audio` stays
            // empty and the variant's muxed audio is used.
            if (std::exchange(audioReselected, false)) {
                audio.reset();
                if (auto url = audioURLFor(audible))
                    if (auto error = openAudio(*url, at)) return fail(*error);
            } else if (audio) {
                audio->next = audio->timeline.sequenceAt(at).value_or(audio->next);
                audio->producedEnd = audio->timeline.position(audio->next).value_or(at);
            }
            continue;
        }
        // Waits for the first segment, since the cues cannot be placed in item time before
        // runOffset is known.
        if (subtitlesURL && !subtitlesStarted && runOffset) {
            subtitlesStarted = true;
            readSubtitles(*runOffset);
        }
        if (doReload && playlist->isLive() && !stale) {
            foundation::URL url = reload.url.value_or(mediaURL);
            // A blocking reload waits on the server, not on the clock.
            const bool blocking = reload.action == hls::ReloadSchedule::Action::blocking;
            if (blocking) {
                std::lock_guard lock(mutex_);
                // Lets waitUntilIdle return while the server holds the request open.
                holding_ = true;
                idleCv_.notify_all();
            }
            FetchResult r = fetcher_->fetch(url, headers);
            if (blocking) {
                std::lock_guard lock(mutex_);
                holding_ = false;
            }
            bool changed = false;
            if (!r.error) {
                try {
                    // Parsed against mediaURL even if the reload used another URL, and assigned
                    // only after parsing succeeds, so a bad answer leaves the old playlist in use.
                    hls::MediaPlaylist fresh = hls::parseMediaPlaylist(r.body, mediaURL);
                    playlist = std::move(fresh);
                    changed = timeline.update(*playlist);
                } catch (const hls::PlaylistError&) {
                }
            }
            if (audio && audio->playlist.isLive()) {
                FetchResult ar = fetcher_->fetch(audio->url, headers);
                if (!ar.error) try {
                        audio->playlist = hls::parseMediaPlaylist(ar.body, audio->url);
                        audio->timeline.update(audio->playlist);
                    } catch (const hls::PlaylistError&) {
                    }
            }
            // A failed fetch or parse counts as "not changed", which is how repeated failures can
            // lead to the stale action.
            reload = planReload(changed);
            if (reload.action == hls::ReloadSchedule::Action::poll) scheduleReload(reload.delay);
            LoaderBatch b;
            describe(b);
            if (!playlist->isLive()) b.duration = timeline.window().end;
            if (reload.action == hls::ReloadSchedule::Action::stale) {
                stale = true;
                AVPlayerItemErrorLogEvent e;
                e.date = dispatch::clock().wallSecondsSinceReferenceDate();
                e.uri = absolute(mediaURL);
                e.errorStatusCode = CoreMediaErrorCode::playlistStale;
                e.errorDomain = CoreMediaErrorDomain;
                e.errorComment = "Playlist File unchanged for longer than 6 * target duration";
                b.errorLog.push_back(e);
                // Set as failureAtEnd rather than failure, since the segments still listed are
                // read and delivered first.
                b.failureAtEnd = makeAVError(
                    AVErrorCode::unknown,
                    std::make_shared<foundation::Error>(makeCoreMediaError(CoreMediaErrorCode::playlistStale)));
            }
            // A live subtitle playlist grows too; the set of segments already read keeps this to
            // the new ones.
            if (subtitlesURL && subtitlesStarted && runOffset) readSubtitles(*runOffset);
            post(std::move(b));
            continue;
        }
        // Fell out of a sliding window: continue at its first segment, in a new run.
        if (next < playlist->mediaSequence) {
            // Besides skipping what is gone, this keeps the index next - mediaSequence taken below
            // from going negative.
            next = playlist->mediaSequence;
            timeline.beginRun(hls::RunAnchor::mediaTime);
            newRun = true;
        }
        if (!haveNext()) {
            // On demand, ended, or given up as stale: what is listed has been read.
            if ((!playlist->isLive() || stale) && !finished) {
                // Keeps the end from being announced twice; a seek clears it.
                finished = true;
                LoaderBatch b;
                describe(b);
                b.finished = true;
                post(std::move(b));
            }
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // The loop may have been woken for another reason, such as a subtitle change, with the
            // buffer full.
            if (!needsMore()) continue;
        }

        // Refers into the playlist, so the playlist must not be replaced until the last use of seg
        // in this turn.
        const hls::Segment& seg = playlist->segments[std::size_t(next - playlist->mediaSequence)];
        LoaderBatch b;
        // With a separate rendition the segment has to be read whole, because its audio is added
        // to the same batch further down.
        auto read = readSegment(seg, mainSource, b, !audio);
        if (!read) return;
        if (read->stream) {
            // A body without a length (a live stream wrapped as one endless segment): demuxed
            // while it arrives, a batch at a time, as the forward buffer has room.
            auto body = read->stream;
            auto init = mainSource.initBytes;
            // Captured by reference in the reader, so it is declared before the demuxer and
            // outlives it.
            std::size_t initAt = 0;
            MediaDemuxer::Reader reader = [body, init, &initAt](char* into, std::size_t n) -> std::ptrdiff_t {
                if (init && initAt < init->size()) {
                    std::size_t k = std::min(n, init->size() - initAt);
                    std::memcpy(into, init->data() + initAt, k);
                    initAt += k;
                    return std::ptrdiff_t(k);
                }
                return body->read(into, n);
            };
            auto cutShort = [&](LoaderBatch fb) {
                FetchResult fr;
                fr.error = body->failure();
                // The demuxer can fail with no transfer error recorded; loadFailed needs one, so a
                // lost connection stands in.
                if (!fr.error)
                    fr.error = foundation::makeURLError(foundation::URLError::networkConnectionLost, absolute(seg.uri));
                loadFailed(std::move(fb), absolute(seg.uri), fr);
            };
            MediaDemuxer::OpenError soe;
            auto demuxer = MediaDemuxer::openReader(reader, soe);
            if (!demuxer) {
                if (body->failure()) return cutShort(std::move(b));
                return fail(makeAVError(AVErrorCode::fileFormatNotRecognized));
            }
            std::vector<DemuxedTrack> tracks = demuxer->tracks();
            if (auto failure = filterTracks(tracks, read->transportStream)) return fail(*failure);
            if (seg.discontinuity && !newRun) {
                timeline.beginRun(hls::RunAnchor::mediaTime);
                newRun = true;
            }
            const double position = timeline.position(seg.sequence).value_or(0);
            double mediaStart = std::numeric_limits<double>::infinity();
            double mediaEnd = -std::numeric_limits<double>::infinity();
            bool ended = false;
            bool interrupted = false;
            while (!ended) {
                if (!waitForWork([&] { return needsMore(); })) return;
                {
                    std::lock_guard lock(mutex_);
                    if (seekRequest_) {
                        // The request is left where it is: the outer loop takes it on its next
                        // turn and picks the segment to go on with.
                        interrupted = true;
                        break;
                    }
                }
                LoaderBatch sb;
                while (sb.samples.size() < kSamplesPerBatch) {
                    auto s = demuxer->next();
                    if (!s) {
                        ended = true;
                        break;
                    }
                    if (keeps(tracks, s->track)) sb.samples.push_back(std::move(*s));
                }
                if (ended && (demuxer->error() || body->failure())) return cutShort(std::move(sb));
                for (const auto& s : sb.samples) {
                    mediaStart = std::min(mediaStart, s.pts);
                    mediaEnd = std::max(mediaEnd, s.pts + s.duration);
                }
                // Without a kept sample mediaStart is still infinite, so the first offset cannot
                // be worked out yet.
                if (sb.samples.empty() && !runOffset) continue;
                if (newRun || !runOffset) {
                    runOffset = position - mediaStart;
                    newRun = false;
                }
                for (auto& s : sb.samples) retime(s, *runOffset);
                sb.tracks = tracks;
                describe(sb);
                {
                    std::lock_guard lock(mutex_);
                    if (!sb.samples.empty()) producedEnd_ = std::max(producedEnd_, mediaEnd + *runOffset);
                    // The timeline learns of this segment only when it ends, so the part that has
                    // arrived is added by hand.
                    if (sb.loaded) sb.loaded->push_back(hls::TimeSpan{position, producedEnd_});
                }
                sb.samples.shrink_to_fit();
                post(std::move(sb));
            }
            if (interrupted) continue;
            // Still true only if no sample was kept; the playlist's declared duration is used
            // then.
            if (mediaEnd < mediaStart) {
                mediaStart = 0;
                mediaEnd = seg.duration;
            }
            timeline.addSegment(seg.sequence, hls::TimeSpan{mediaStart, mediaEnd});
            {
                std::lock_guard lock(mutex_);
                producedEnd_ = std::max(producedEnd_, std::max(mediaEnd + *runOffset, position + seg.duration));
            }
            ++next;
            continue;
        }
        const std::size_t transferred = read->transferred;
        MediaDemuxer::OpenError oe;
        auto demuxer = MediaDemuxer::openBytes(read->bytes, oe);
        if (!demuxer) return fail(makeAVError(AVErrorCode::fileFormatNotRecognized));
        std::vector<DemuxedTrack> tracks = demuxer->tracks();
        if (auto failure = filterTracks(tracks, read->transportStream)) return fail(*failure);
        // A selected audio rendition with its own segments plays in place of the muxed audio.
        if (audio) std::erase_if(tracks, [](const DemuxedTrack& t) { return t.mediaType == kCMMediaType_Audio; });
        std::vector<DemuxedSample> samples;
        // Track numbers erased above fail this test, which is what drops the muxed audio when a
        // rendition is in use.
        while (auto s = demuxer->next())
            if (keeps(tracks, s->track)) samples.push_back(std::move(*s));
        if (seg.discontinuity && !newRun) {
            timeline.beginRun(hls::RunAnchor::mediaTime);
            newRun = true;
        }
        double mediaStart = std::numeric_limits<double>::infinity();
        double mediaEnd = -std::numeric_limits<double>::infinity();
        for (const auto& s : samples) {
            mediaStart = std::min(mediaStart, s.pts);
            mediaEnd = std::max(mediaEnd, s.pts + s.duration);
        }
        double position = timeline.position(seg.sequence).value_or(0);
        if (samples.empty()) {
            mediaStart = 0;
            mediaEnd = seg.duration;
        }
        if (newRun || !runOffset) {
            // A segment at item position 12 whose first sample is at 1000.5 gives -988.5. The
            // offset is then kept for the whole run, so that small gaps and overlaps between
            // segments survive instead of each segment being pinned to its listed position.
            runOffset = position - mediaStart;
            newRun = false;
        }
        for (auto& s : samples) retime(s, *runOffset);
        std::size_t requests = 1;
        std::size_t bytesIn = transferred;
        double transferSeconds = read->seconds;
        if (audio) {
            // The rendition's segments up to the end of this one, on the same media clock.
            const double until = position + seg.duration;
            // With 6 second video and 4 second audio segments, the first turn reads audio to 8 and
            // the second, with `until` at 12, needs just one more. The millisecond of slack keeps
            // rounding from pulling in a segment too many.
            while (audio->producedEnd < until - 1e-3) {
                if (audio->next < audio->playlist.mediaSequence) audio->next = audio->playlist.mediaSequence;
                // The rendition's playlist may lag behind the variant's. producedEnd stays back,
                // so a later turn catches up.
                if (audio->next >= audio->playlist.nextSequence()) break;
                const hls::Segment& as =
                    audio->playlist.segments[std::size_t(audio->next - audio->playlist.mediaSequence)];
                auto ar = readSegment(as, audio->source, b, false);
                if (!ar) return;
                ++requests;
                bytesIn += ar->transferred;
                transferSeconds += ar->seconds;
                auto ad = MediaDemuxer::openBytes(ar->bytes, oe);
                if (!ad) return fail(makeAVError(AVErrorCode::fileFormatNotRecognized));
                std::vector<DemuxedTrack> audioTracks = ad->tracks();
                if (auto failure = filterTracks(audioTracks, ar->transportStream)) return fail(*failure);
                std::optional<int> from;
                for (const auto& t : audioTracks)
                    if (t.mediaType == kCMMediaType_Audio) {
                        from = t.index;
                        audio->track = t;
                        audio->track->index = kRenditionAudioTrack;
                        break;
                    }
                // Begins with the listed end, so a segment without usable samples still moves
                // producedEnd on.
                double end = audio->timeline.position(as.sequence).value_or(audio->producedEnd) + as.duration;
                while (auto s = ad->next()) {
                    if (!from || s->track != *from) continue;
                    s->track = kRenditionAudioTrack;
                    // The variant's offset, not one of its own: renditions share the variant's
                    // media clock, and this keeps sound and picture in step.
                    retime(*s, *runOffset);
                    end = std::max(end, s->pts + s->duration);
                    samples.push_back(std::move(*s));
                }
                audio->producedEnd = end;
                ++audio->next;
            }
            // Added even if this turn read no audio segment, so the batches' track list does not
            // change back and forth.
            if (audio->track) tracks.push_back(*audio->track);
        }
        b.tracks = tracks;
        timeline.addSegment(seg.sequence, hls::TimeSpan{mediaStart, mediaEnd});
        {
            std::lock_guard lock(mutex_);
            // The listed end counts too: with position 12, duration 6 and samples ending at 17.9
            // the result is 18, and a segment with no samples still fills its place.
            producedEnd_ = std::max(producedEnd_, std::max(mediaEnd + *runOffset, position + seg.duration));
        }
        b.samples = std::move(samples);
        describe(b);
        AVPlayerItemAccessLogEvent a;
        a.uri = absolute(mediaURL);
        a.numberOfMediaRequests = std::int64_t(requests);
        a.numberOfBytesTransferred = std::int64_t(bytesIn);
        a.segmentsDownloadedDuration = seg.duration;
        // The floor keeps the division below from dividing by zero. 750000 bytes in 2 seconds give
        // 3000000 bits per second.
        a.transferDuration = std::max(transferSeconds, 1e-6);
        a.observedBitrate = double(bytesIn) * 8 / a.transferDuration;
        if (selector) a.indicatedBitrate = double(loaded.master->variants[candidates[selector->current()]].bandwidth);
        a.playbackType = playlist->isLive() ? "LIVE" : "VOD";
        b.accessLog = a;
        b.newAccessLogEntry = std::exchange(newAccessLogEntry, false);
        ++next;
        post(std::move(b));

        // At the segment boundary: the variant the measured throughput asks for, when its
        // playlist lines up with this one (the same next segment, no discontinuity between).
        if (!selector) continue;
        std::size_t was = selector->current();
        // Fed with the variant's own segment only; the audio rendition's bytes and time, which the
        // access log includes, are left out.
        std::size_t want = selector->afterDownload(std::int64_t(transferred), std::max(read->seconds, 1e-6));
        if (want == was) continue;
        const hls::Variant& to = loaded.master->variants[candidates[want]];
        FetchResult pr = fetcher_->fetch(to.uri, headers);
        std::optional<hls::MediaPlaylist> other;
        if (!pr.error) try {
                other = hls::parseMediaPlaylist(pr.body, to.uri);
            } catch (const hls::PlaylistError&) {
            }
        auto discontinuityAt = [](const hls::MediaPlaylist& p, std::int64_t sequence) -> std::optional<std::int64_t> {
            if (sequence < p.mediaSequence || sequence >= p.nextSequence()) return std::nullopt;
            return p.segments[std::size_t(sequence - p.mediaSequence)].discontinuitySequence;
        };
        // At the live edge the next segment may not be listed yet, so the one just read is
        // compared instead.
        std::int64_t at = next < playlist->nextSequence() ? next : next - 1;
        std::optional<std::int64_t> mine = discontinuityAt(*playlist, at), theirs;
        if (other) theirs = discontinuityAt(*other, at);
        if (!mine || !theirs || *mine != *theirs) {
            // The selector has already moved to its new choice; this puts it back, so that
            // current() still names the variant being read.
            selector->stayAt(was);
            continue;
        }
        // `next` and runOffset carry over, since the discontinuity check found both playlists in
        // step. A different init section is noticed by readSegment.
        playlist = std::move(other);
        mediaURL = to.uri;
        timeline.update(*playlist);
        // Comes after mediaURL is changed, because planReload reads it.
        reload = planReload(true);
        if (reload.action == hls::ReloadSchedule::Action::poll) scheduleReload(reload.delay);
        newAccessLogEntry = true;
    }
}

}  // namespace av
