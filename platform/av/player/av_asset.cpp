/*
 * Loads a media URL once, in the background, and answers questions about it from the result.
 * load() runs on the asset's own queue, decides between a local file, an HLS playlist, a stream
 * without a length and a progressive resource, and fills a Loaded record. That record is published
 * under the mutex when complete, and a failure is kept in it just like a success. The getters read
 * the published record and return empty or invalid values before that, while the coroutine
 * versions wait for the load first. HTTPFetcher is the blocking download used for playlists that
 * are recognised by name.
 */
#include "platform/av/player/av_asset.h"

#include <future>

#include "platform/av/player/av_error.h"
#include "platform/av/player/media_demuxer.h"
#include "platform/av/player/player_queue.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/continuation.h"
#include "platform/network/url_session.h"

namespace av {

// Gives the four-character media type codes; a value without a case yields an empty string.
std::string_view toString(AVMediaType type) {
    switch (type) {
        case AVMediaType::video:
            return "vide";
        case AVMediaType::audio:
            return "soun";
        case AVMediaType::text:
            return "text";
        case AVMediaType::subtitle:
            return "sbtl";
        case AVMediaType::closedCaption:
            return "clcp";
        case AVMediaType::metadata:
            return "meta";
    }
    return "";
}

std::optional<foundation::Error> errorForHTTPStatus(int status, const std::string& url) {
    using foundation::URLError;
    // Everything below 400 passes, including the 0 that fetch() reports when there was no response
    // object. Of the rest, 401, 403 and 404 get their own codes, and a 500, for example, becomes
    // badServerResponse.
    if (status < 400) return std::nullopt;
    int code = status == 401   ? URLError::userAuthenticationRequired
               : status == 403 ? URLError::noPermissionsToReadFile
               : status == 404 ? URLError::fileDoesNotExist
                               : URLError::badServerResponse;
    return foundation::makeURLError(code, url);
}

namespace {

// One queue serves the callbacks of every HTTPFetcher. fetch() blocks until its callback has run
// here, so calling it from this queue could leave it waiting for itself.
PlayerQueue& fetchQueue() {
    static std::shared_ptr<PlayerQueue> q = PlayerQueue::create("av.fetch");
    return *q;
}

bool isHLS(const foundation::URL& url, const std::string& body) {
    std::string ext = url.pathExtension();
    // rfind with position 0 is a prefix test and doesn't search the body. The longest prefix, byte
    // order mark included, is 3 + 7 = 10 bytes, so the 16 bytes that load() peeks are enough.
    return ext == "m3u8" || ext == "m3u" || body.rfind("#EXTM3U", 0) == 0 || body.rfind("\xEF\xBB\xBF#EXTM3U", 0) == 0;
}

// Packs the part before the first dot, first character in the highest byte: "avc1.64001f" becomes
// 'avc1', 0x61766331. Shorter names are padded with spaces, longer ones cut after four characters.
FourCharCode fourCCOfCodec(const std::string& codec) {
    std::string p = codec.substr(0, codec.find('.'));
    while (p.size() < 4) p += ' ';
    // The cast to uint8_t keeps a character above 127 from being sign-extended over the other
    // bytes.
    return (FourCharCode(std::uint8_t(p[0])) << 24) | (FourCharCode(std::uint8_t(p[1])) << 16) |
           (FourCharCode(std::uint8_t(p[2])) << 8) | FourCharCode(std::uint8_t(p[3]));
}

void describeTracks(const MediaDemuxer& d, AVURLAsset::Loaded& out) {
    for (const auto& t : d.tracks()) {
        // Streams without a media type are left out, so track IDs can have gaps.
        if (!t.mediaType) continue;
        AVAssetTrack a;
        // Track IDs start at 1 while demuxer indexes start at 0.
        a.trackID = t.index + 1;
        a.mediaType = t.mediaType == kCMMediaType_Video ? AVMediaType::video : AVMediaType::audio;
        if (t.format) a.formatDescriptions.push_back(t.format);
        // A track whose format couldn't be described is still listed, but marked as not playable
        // and without a size from the format.
        a.isPlayable = t.format != nullptr;
        a.languageCode = t.language;
        if (t.format) a.naturalSize = t.format->dimensions();
        out.tracks.push_back(std::move(a));
    }
}

}  // namespace

namespace {
// Request timeouts run on the system clock: a load may still be finishing on its own thread when
// whoever installed a virtual clock has gone (an asset's load outlives the item that started it).
network::URLSessionConfiguration fetchConfiguration() {
    auto c = network::URLSessionConfiguration::defaultConfiguration();
    c.clock = &dispatch::SystemClock::shared();
    return c;
}
}  // namespace

HTTPFetcher::HTTPFetcher()
    : session_(std::make_unique<network::URLSession>(fetchConfiguration(), nullptr, &fetchQueue())) {}
HTTPFetcher::~HTTPFetcher() = default;

// The flag stays set, so a cancelled fetcher refuses every later fetch() too.
void HTTPFetcher::cancel() {
    std::shared_ptr<network::URLSessionTask> task;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        task = current_;
    }
    // Called on a copy of the pointer and outside the lock, so whatever cancelling triggers can't
    // block on mutex_.
    if (task) task->cancel();
}

// Turns the asynchronous data task into a blocking call: the callback fulfils a promise and the
// caller waits on its future. Transport and HTTP status errors both arrive in the result's error;
// for a status error, status and body are filled in as well.
FetchResult HTTPFetcher::fetch(const foundation::URL& url, const std::map<std::string, std::string>& headers,
                               std::optional<std::pair<std::int64_t, std::int64_t>> byteRange) {
    network::URLRequest request(url);
    for (const auto& [k, v] : headers) request.setValue(v, k);
    // The pair is offset and length, but the header names the last byte inclusively: {100, 50}
    // becomes "bytes=100-149".
    if (byteRange)
        request.setValue("bytes=" + std::to_string(byteRange->first) + "-" +
                             std::to_string(byteRange->first + byteRange->second - 1),
                         "Range");
    // Shared because std::promise can't be copied, and because the callback may outlive this call
    // when it returns early on cancellation.
    auto promise = std::make_shared<std::promise<FetchResult>>();
    auto future = promise->get_future();
    auto task = session_->dataTask(
        request,
        [promise, url](std::optional<foundation::Data> data, std::optional<network::HTTPURLResponse> response,
                       std::optional<foundation::Error> error) {
            FetchResult r;
            if (error) {
                r.error = error;
            } else {
                r.status = response ? response->statusCode() : 0;
                if (data) r.body.assign(reinterpret_cast<const char*>(data->data()), data->size());
                r.error = errorForHTTPStatus(r.status, url.absoluteString());
            }
            promise->set_value(std::move(r));
        },
        &fetchQueue());
    {
        std::lock_guard lock(mutex_);
        // Checking the flag and publishing the task under one lock leaves no gap for cancel():
        // either it finds the task in current_, or this check sees its flag.
        if (cancelled_) {
            FetchResult r;
            r.error = foundation::makeURLError(foundation::URLError::cancelled, url.absoluteString());
            return r;
        }
        current_ = task;
    }
    task->resume();
    // Waits without holding the mutex; otherwise cancel() couldn't get in to end a long download.
    FetchResult result = future.get();
    std::lock_guard lock(mutex_);
    current_.reset();
    return result;
}

AVURLAsset::AVURLAsset(foundation::URL url, AVURLAssetOptions options)
    : url_(std::move(url)), options_(std::move(options)) {}
AVURLAsset::~AVURLAsset() = default;

AVURLAsset::Ref AVURLAsset::create(foundation::URL url, AVURLAssetOptions options) {
    return Ref(new AVURLAsset(std::move(url), std::move(options)));
}

std::shared_ptr<const AVURLAsset::Loaded> AVURLAsset::loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

// The key names are ignored, since one load determines every value. The first caller starts it,
// callers during the load join waiting_, and later callers get their completion queued at once. A
// failed load also sets loaded_, so it is not tried again.
void AVURLAsset::loadValuesAsynchronously(std::vector<std::string>, std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        if (!queue_) queue_ = PlayerQueue::create("av.asset");
        if (loaded_) {
            // Even with the result at hand the completion goes through the queue, so it is not run
            // inside the caller's own call.
            queue_->enqueue([c = std::move(completion)] {
                if (c) c();
            });
            return;
        }
        waiting_.push_back(std::move(completion));
        if (loading_) return;
        loading_ = true;
    }
    // The captured reference keeps the asset alive until load() has finished, even if everyone
    // else lets go of it.
    queue_->enqueue([self = shared_from_this()] { self->load(); });
}

// Works on a private record and takes the mutex only at the end, so the getters don't wait for
// network or file access. Failures go into out->error rather than leaving the function early,
// because the completions at the bottom must run in either case.
void AVURLAsset::load() {
    auto out = std::make_shared<Loaded>();
    std::string scheme = url_.scheme().value_or("");
    using foundation::URLError;
    if (scheme != "http" && scheme != "https" && scheme != "file") {
        out->error = foundation::makeURLError(URLError::unsupportedURL, url_.absoluteString());
    } else if (scheme == "file") {
        std::string path = url_.path();
        // A local playlist is refused by its extension; other local files go to the demuxer.
        if (url_.pathExtension() == "m3u8") {
            out->error = foundation::makeURLError(URLError::unsupportedURL, url_.absoluteString());
        } else {
            MediaDemuxer::OpenError e;
            auto d = MediaDemuxer::openURL(path, {}, e);
            if (!d) {
                out->error = e.notFound ? foundation::makeURLError(URLError::fileDoesNotExist, url_.absoluteString())
                                        : makeAVError(AVErrorCode::fileFormatNotRecognized);
            } else {
                describeTracks(*d, *out);
                // 600 is the timescale: 10.5 seconds become 6300/600. A container that gives no
                // duration is reported as indefinite, not as zero.
                out->duration = d->duration() ? CMTimeMakeWithSeconds(*d->duration(), 600) : kCMTimeIndefinite;
            }
        }
    } else {
        // A playlist by its name is read whole; anything else is opened as a stream first, so a
        // body that never ends (a live transport stream) is looked at, not collected.
        const std::string ext = url_.pathExtension();
        // After the fetching step there is an error, a playlist body, or an open stream that isn't
        // a playlist. The playlist-by-name path always ends in one of the first two, which is why
        // the later branches may use stream without a null check.
        std::optional<std::string> playlistBody;
        std::unique_ptr<HTTPBodyStream> stream;
        if (ext == "m3u8" || ext == "m3u") {
            HTTPFetcher fetcher;
            FetchResult r = fetcher.fetch(url_, options_.httpHeaderFields);
            if (r.error)
                out->error = r.error;
            else
                playlistBody = std::move(r.body);
        } else {
            stream = std::make_unique<HTTPBodyStream>(url_, options_.httpHeaderFields);
            if (auto e = stream->waitForResponse()) {
                out->error = e;
            } else if (isHLS(url_, stream->peek(16))) {
                std::string body;
                char piece[16 * 1024];
                for (std::ptrdiff_t n; (n = stream->read(piece, sizeof piece)) > 0;) body.append(piece, std::size_t(n));
                // The loop ends alike at the end of the body and on a failure, so this check keeps
                // a playlist that was cut off from being parsed as if it were whole.
                if (auto f = stream->failure())
                    out->error = f;
                else
                    playlistBody = std::move(body);
            }
        }
        if (out->error) {
        } else if (playlistBody) {
            const std::string& body = *playlistBody;
            out->kind = Loaded::Kind::hls;
            try {
                // A master playlist yields variants but no duration yet; a media playlist is
                // itself the only rendition and is stored together with its URL.
                if (hls::playlistKind(body) == hls::PlaylistKind::master) {
                    out->master = hls::parseMasterPlaylist(body, url_);
                    if (out->master->variants.empty()) out->error = makeAVError(AVErrorCode::incompatibleAsset);
                } else {
                    out->media = hls::parseMediaPlaylist(body, url_);
                    out->mediaURL = url_;
                    out->duration = out->media->isLive() ? kCMTimeIndefinite
                                                         : CMTimeMakeWithSeconds(out->media->totalDuration(), 600);
                }
            } catch (const hls::PlaylistError&) {
                // Callers see an unsupported URL, with the CoreMedia parse error attached to tell
                // a malformed playlist from an unsupported scheme.
                out->error = foundation::makeURLError(
                    URLError::unsupportedURL, url_.absoluteString(),
                    std::make_shared<foundation::Error>(makeCoreMediaError(CoreMediaErrorCode::playlistParseError)));
            }
        } else if (auto head = stream->response(); head && head->expectedContentLength() < 0) {
            // No length: described from its first bytes, then read as it arrives by the item.
            HTTPBodyStream* body = stream.get();
            MediaDemuxer::OpenError e;
            // The reader borrows the stream through a plain pointer. That holds because d is
            // destroyed at the end of this block, before stream is.
            auto d = MediaDemuxer::openReader([body](char* into, std::size_t n) { return body->read(into, n); }, e);
            if (!d) {
                // A broken connection also makes the demuxer fail to open, so the stream's own
                // failure takes precedence over "format not recognized".
                auto f = stream->failure();
                out->error = f ? *f : makeAVError(AVErrorCode::fileFormatNotRecognized);
            } else {
                describeTracks(*d, *out);
                out->duration = kCMTimeIndefinite;
                out->unboundedStream = true;
            }
        } else {
            // Progressive with a length: libavformat reads the resource itself, with the same
            // headers (and byte ranges for its seeks).
            stream.reset();
            // Also reached when the stream has no response object. The probing stream is closed
            // first, so the demuxer's own request doesn't run beside it.
            MediaDemuxer::OpenError e;
            auto d = MediaDemuxer::openURL(url_.absoluteString(), options_.httpHeaderFields, e);
            if (!d) {
                out->error = e.httpStatus ? errorForHTTPStatus(e.httpStatus, url_.absoluteString())
                                          : makeAVError(AVErrorCode::fileFormatNotRecognized);
            } else {
                describeTracks(*d, *out);
                out->duration = d->duration() ? CMTimeMakeWithSeconds(*d->duration(), 600) : kCMTimeIndefinite;
            }
        }
    }
    if (out->master) out->duration = kCMTimeIndefinite;  // known once a media playlist is read
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        // Publishing the result and taking the waiting list happen under one lock, so a completion
        // is either in this list or its caller already sees loaded_.
        loaded_ = out;
        loading_ = false;
        waiting.swap(waiting_);
    }
    // Run outside the lock: a completion will usually call the getters, which take the same
    // non-recursive mutex.
    for (auto& c : waiting)
        if (c) c();
}

// The key is ignored because all values load together. *error is written only for a failed load
// and otherwise left as it was.
AVKeyValueStatus AVURLAsset::statusOfValue(std::string_view, std::optional<foundation::Error>* error) const {
    std::lock_guard lock(mutex_);
    if (!loaded_) return loading_ ? AVKeyValueStatus::loading : AVKeyValueStatus::unknown;
    if (loaded_->error) {
        if (error) *error = loaded_->error;
        return AVKeyValueStatus::failed;
    }
    return AVKeyValueStatus::loaded;
}

// Means that the load finished without an error; the isPlayable flags of the tracks are not
// consulted.
bool AVURLAsset::isPlayable() const {
    auto l = loaded();
    return l && !l->error;
}

std::vector<AVAssetTrack> AVURLAsset::tracks() const {
    auto l = loaded();
    return l ? l->tracks : std::vector<AVAssetTrack>{};
}

std::vector<AVAssetTrack> AVURLAsset::tracksWithMediaType(AVMediaType type) const {
    std::vector<AVAssetTrack> out;
    for (auto& t : tracks())
        if (t.mediaType == type) out.push_back(t);
    return out;
}

// Invalid means not loaded yet, whereas indefinite means loaded but without a known length, as for
// live playlists.
CMTime AVURLAsset::duration() const {
    auto l = loaded();
    return l ? l->duration : kCMTimeInvalid;
}

std::vector<AVAssetVariant> AVURLAsset::variants() const {
    std::vector<AVAssetVariant> out;
    auto l = loaded();
    // Only a master playlist has variants; files, streams and plain media playlists give an empty
    // list.
    if (!l || !l->master) return out;
    for (const auto& v : l->master->variants) {
        AVAssetVariant a;
        a.url = v.uri;
        a.peakBitRate = double(v.bandwidth);
        if (v.averageBandwidth) a.averageBitRate = double(*v.averageBandwidth);
        // Sorts the codecs by kind and creates each attribute set on first use. Codecs that are
        // neither video nor audio are dropped.
        for (const auto& c : v.codecs) {
            auto kind = hls::codecKind(c);
            if (kind == hls::CodecKind::video) {
                if (!a.videoAttributes) a.videoAttributes.emplace();
                a.videoAttributes->codecTypes.push_back(fourCCOfCodec(c));
            } else if (kind == hls::CodecKind::audio) {
                if (!a.audioAttributes) a.audioAttributes.emplace();
                a.audioAttributes->formatIDs.push_back(fourCCOfCodec(c));
            }
        }
        if (v.resolution) {
            // A variant may give a resolution without naming a video codec, and it still counts as
            // having video.
            if (!a.videoAttributes) a.videoAttributes.emplace();
            a.videoAttributes->presentationSize = {v.resolution->width, v.resolution->height};
        }
        // Comes after both steps that can create the video attributes. A missing frame rate is
        // reported as 0.
        if (a.videoAttributes) {
            a.videoAttributes->nominalFrameRate = v.frameRate.value_or(0);
            a.videoAttributes->videoRange = v.videoRange;
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Builds the choices for one characteristic, from the renditions of a master playlist or else from
// the audio tracks. Returns nullopt both before the load and when nothing matches.
std::optional<AVMediaSelectionGroup> AVURLAsset::mediaSelectionGroup(AVMediaCharacteristic characteristic) const {
    auto l = loaded();
    if (!l) return std::nullopt;
    AVMediaSelectionGroup g;
    if (l->master) {
        // The groups the first variant names; renditions of the master in their order.
        const auto& m = *l->master;
        const hls::Variant& v = m.variants.front();
        for (std::size_t i = 0; i < m.renditions.size(); ++i) {
            const hls::Rendition& r = m.renditions[i];
            // A rendition counts if its type fits and its group is the one the first variant
            // refers to; groups used only by other variants don't appear.
            bool audible = characteristic == AVMediaCharacteristic::audible && r.type == hls::RenditionType::audio &&
                           v.audioGroup == r.groupId;
            bool legible = characteristic == AVMediaCharacteristic::legible &&
                           ((r.type == hls::RenditionType::subtitles && v.subtitlesGroup == r.groupId) ||
                            (r.type == hls::RenditionType::closedCaptions && v.closedCaptionsGroup == r.groupId));
            if (!audible && !legible) continue;
            AVMediaSelectionOption o;
            o.displayName = r.name;
            o.extendedLanguageTag = r.language;
            o.mediaType = r.type == hls::RenditionType::audio       ? AVMediaType::audio
                          : r.type == hls::RenditionType::subtitles ? AVMediaType::subtitle
                                                                    : AVMediaType::closedCaption;
            o.isDefault = r.isDefault;
            o.isForced = r.forced;
            if (r.forced) o.mediaCharacteristics.push_back("public.subtitles.forced-only");
            if (r.characteristics) {
                std::string_view cs = *r.characteristics;
                // Splits the comma-separated list: "a,b" gives "a" and "b". Without a further
                // comma, substr takes the rest and the loop ends. Spaces around a comma are kept.
                while (!cs.empty()) {
                    auto c = cs.find(',');
                    o.mediaCharacteristics.emplace_back(cs.substr(0, c));
                    if (c == std::string_view::npos) break;
                    cs.remove_prefix(c + 1);
                }
            }
            // The index in the master's full rendition list, not in g.options: if renditions 0 and
            // 3 match, the identifiers are 0 and 3.
            o.identifier = int(i);
            // The first rendition marked as default wins. It is copied here because the next line
            // moves o away.
            if (r.isDefault && !g.defaultOption) g.defaultOption = o;
            g.options.push_back(std::move(o));
        }
        // Subtitles and captions can be switched off, while an audio group must keep a selection.
        g.allowsEmptySelection = characteristic == AVMediaCharacteristic::legible;
    } else {
        for (const auto& t : l->tracks) {
            // Without a master only audio tracks are offered, so asking for legible options ends
            // in nullopt. Here the identifier is the track ID, not an index.
            if (characteristic != AVMediaCharacteristic::audible || t.mediaType != AVMediaType::audio) continue;
            AVMediaSelectionOption o;
            o.displayName = t.languageCode.value_or("Unknown");
            o.extendedLanguageTag = t.languageCode;
            o.mediaType = AVMediaType::audio;
            o.identifier = t.trackID;
            g.options.push_back(o);
        }
        if (!g.options.empty()) g.defaultOption = g.options.front();
    }
    if (g.options.empty()) return std::nullopt;
    return g;
}

// Suspends until the load has finished, whether it succeeded or failed; the callers look at the
// error themselves. The resumed bool carries no information.
dispatch::Task<void> AVURLAsset::awaitLoad() {
    auto self = shared_from_this();
    // The body captures only a plain pointer (the caller holds `self`): g++ 12 may destroy a
    // temporary in a co_await expression twice, which a captured shared_ptr does not survive.
    AVURLAsset* raw = self.get();
    co_await dispatch::withCheckedContinuation<bool>([raw](dispatch::Continuation<bool> c) {
        raw->loadValuesAsynchronously({}, [c]() mutable { c.resume(true); });
    });
}

// Unlike the other load functions this one doesn't throw: a failed load simply gives false. In
// each of them self lives in the coroutine frame and keeps the asset alive across the suspension.
dispatch::Task<bool> AVURLAsset::loadIsPlayable() {
    auto self = shared_from_this();
    co_await self->awaitLoad();
    co_return self->isPlayable();
}
dispatch::Task<std::vector<AVAssetTrack>> AVURLAsset::loadTracks() {
    auto self = shared_from_this();
    co_await self->awaitLoad();
    // The load's error is thrown, so an empty list from here means the asset really lists no
    // tracks.
    if (auto l = self->loaded(); l && l->error) throw *l->error;
    co_return self->tracks();
}
dispatch::Task<CMTime> AVURLAsset::loadDuration() {
    auto self = shared_from_this();
    co_await self->awaitLoad();
    if (auto l = self->loaded(); l && l->error) throw *l->error;
    co_return self->duration();
}
dispatch::Task<std::vector<AVAssetVariant>> AVURLAsset::loadVariants() {
    auto self = shared_from_this();
    co_await self->awaitLoad();
    if (auto l = self->loaded(); l && l->error) throw *l->error;
    co_return self->variants();
}
// nullopt means that a successful load found no options for this characteristic; a failed load
// throws instead.
dispatch::Task<std::optional<AVMediaSelectionGroup>> AVURLAsset::loadMediaSelectionGroup(
    AVMediaCharacteristic characteristic) {
    auto self = shared_from_this();
    co_await self->awaitLoad();
    if (auto l = self->loaded(); l && l->error) throw *l->error;
    co_return self->mediaSelectionGroup(characteristic);
}

}  // namespace av
