/*
 * Opens a media container through libavformat and hands out its compressed samples one at a time.
 * Each opener builds an Impl, opens the input either by URL or over a custom AVIO context, and
 * ends in finishOpening, which has describe() build the track list and the per-stream tables.
 * next() then uses those tables to drop unwanted streams, rewrite Annex B video and attach timing.
 * The packet, read position and format context are shared by these calls without locking.
 */
#include "platform/av/player/media_demuxer.h"

#include <cstring>

#include "platform/av/ffmpeg_compat.h"
#include "platform/av/parameter_sets.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace av {

// Owns the FFmpeg objects and serves as the opaque pointer of the IO callbacks. It lives on the
// heap, so its address holds while the owning MediaDemuxer pointer is moved.
struct MediaDemuxer::Impl {
    AVFormatContext* ctx = nullptr;
    // Null when libavformat opens the URL itself, and then it owns its own IO.
    AVIOContext* io = nullptr;
    std::shared_ptr<const std::string> bytes;
    MediaDemuxer::Reader reader;
    // Offset of the next read() in `bytes`, kept within 0 and the size by seekBytes.
    std::size_t position = 0;
    AVPacket* packet = av_packet_alloc();
    // Track index by stream index; -1 for streams the player leaves out.
    std::vector<int> trackOfStream;
    // Streams whose samples come as Annex B (a transport stream) and are rewritten length-prefixed;
    // an avcC or hvcC record in the codec parameters means they are length-prefixed already.
    std::vector<bool> annexB;
    // Converted descriptions are reused while equal, so a decoder session carries on.
    ~Impl() {
        av_packet_free(&packet);
        // Closed before the AVIO context is freed, because the format context still refers to it.
        // A null `ctx`, as after a failed open, is accepted.
        avformat_close_input(&ctx);
        if (io) {
            // Custom IO is left to the caller to free. The buffer is taken from `io` because
            // libavformat may have replaced the one first allocated.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto* self = static_cast<Impl*>(opaque);
        std::size_t left = self->bytes->size() - self->position;
        // The end has to be reported as AVERROR_EOF; a plain 0 is not a valid end marker for an
        // AVIO read callback.
        if (left == 0) return AVERROR_EOF;
        std::size_t n = std::min<std::size_t>(left, std::size_t(size));
        std::memcpy(buf, self->bytes->data() + self->position, n);
        self->position += n;
        return int(n);
    }
    // Translates the reader's convention to FFmpeg's: 0 becomes AVERROR_EOF and a negative count
    // becomes EIO.
    static int readStream(void* opaque, std::uint8_t* buf, int size) {
        auto* self = static_cast<Impl*>(opaque);
        std::ptrdiff_t n = self->reader(reinterpret_cast<char*>(buf), std::size_t(size));
        if (n == 0) return AVERROR_EOF;
        if (n < 0) return AVERROR(EIO);
        return int(n);
    }
    static std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        std::int64_t size = std::int64_t(self->bytes->size());
        // A query for the total size, which must not move the position.
        if (whence == AVSEEK_SIZE) return size;
        // The mask strips flags such as AVSEEK_FORCE from `whence`. With 1000 bytes and position
        // 200, SEEK_CUR +50 gives 250 and SEEK_END -100 gives 900.
        std::int64_t base = (whence & 3) == SEEK_CUR   ? std::int64_t(self->position)
                            : (whence & 3) == SEEK_END ? size
                                                       : 0;
        std::int64_t target = base + offset;
        // A target equal to the size is allowed; the next read then reports the end.
        if (target < 0 || target > size) return -1;
        self->position = std::size_t(target);
        return target;
    }
};

namespace {

MediaDemuxer::OpenError errorOf(int rc) {
    MediaDemuxer::OpenError e;
    e.averror = rc;
    e.notFound = rc == AVERROR(ENOENT);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    e.message = text;
    // FFmpeg keeps only some statuses apart, so 499 stands for any other 4xx and 500 for any 5xx.
    // Errors that are not HTTP answers leave `httpStatus` at 0.
    switch (rc) {
        case AVERROR_HTTP_BAD_REQUEST:
            e.httpStatus = 400;
            break;
        case AVERROR_HTTP_UNAUTHORIZED:
            e.httpStatus = 401;
            break;
        case AVERROR_HTTP_FORBIDDEN:
            e.httpStatus = 403;
            break;
        case AVERROR_HTTP_NOT_FOUND:
            e.httpStatus = 404;
            break;
        case AVERROR_HTTP_OTHER_4XX:
            e.httpStatus = 499;
            break;
        case AVERROR_HTTP_SERVER_ERROR:
            e.httpStatus = 500;
            break;
        default:
            break;
    }
    return e;
}

// An unset timestamp becomes 0 here, whereas timeOf() keeps it recognizable as invalid.
double seconds(std::int64_t ts, AVRational tb) { return ts == AV_NOPTS_VALUE ? 0 : double(ts) * av_q2d(tb); }

CMTime timeOf(std::int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return kCMTimeInvalid;
    // Keeps the time an exact fraction: ts 2 in a 1001/30000 time base becomes 2002/30000.
    return CMTimeMake(ts * tb.num, tb.den);
}

// Accepts a start code of three bytes (0 0 1) or four (0 0 0 1). The size test comes first so that
// d[3] is readable.
bool isAnnexB(const std::uint8_t* d, int size) {
    return size >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
}

// Annex B access unit -> 4-byte length-prefixed NAL units.
std::shared_ptr<const Bytes> lengthPrefixed(const std::uint8_t* d, int size) {
    auto out = std::make_shared<Bytes>();
    for (const Bytes& nal : annexBNalUnits(d, std::size_t(size))) {
        // The length goes out big-endian: a 300-byte unit is preceded by 00 00 01 2C.
        std::uint32_t n = std::uint32_t(nal.size());
        out->push_back(std::uint8_t(n >> 24));
        out->push_back(std::uint8_t(n >> 16));
        out->push_back(std::uint8_t(n >> 8));
        out->push_back(std::uint8_t(n));
        out->insert(out->end(), nal.begin(), nal.end());
    }
    return out;
}

}  // namespace

MediaDemuxer::~MediaDemuxer() = default;

// Takes ownership of `d`, so returning null on either failure also destroys the demuxer and frees
// its FFmpeg objects.
std::unique_ptr<MediaDemuxer> MediaDemuxer::finishOpening(std::unique_ptr<MediaDemuxer> d, int openResult,
                                                          OpenError& error) {
    if (openResult < 0) {
        error = errorOf(openResult);
        return nullptr;
    }
    if (!d->describe()) {
        error = errorOf(AVERROR_INVALIDDATA);
        return nullptr;
    }
    return d;
}

std::unique_ptr<MediaDemuxer> MediaDemuxer::openCustomIO(std::unique_ptr<MediaDemuxer> d, OpenError& error,
                                                         std::int64_t probeSize, std::int64_t analyzeDuration) {
    Impl& m = *d->impl_;
    m.ctx = avformat_alloc_context();
    // The IO context must be attached before the open, which then reads from it and needs no URL.
    m.ctx->pb = m.io;
    m.ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (probeSize > 0) m.ctx->probesize = probeSize;
    if (analyzeDuration > 0) m.ctx->max_analyze_duration = analyzeDuration;
    const int rc = avformat_open_input(&m.ctx, nullptr, nullptr, nullptr);
    return finishOpening(std::move(d), rc, error);
}

std::unique_ptr<MediaDemuxer> MediaDemuxer::openURL(const std::string& url,
                                                    const std::map<std::string, std::string>& headers,
                                                    OpenError& error) {
    std::unique_ptr<MediaDemuxer> d(new MediaDemuxer);
    d->impl_ = std::make_unique<Impl>();
    AVDictionary* options = nullptr;
    std::string lines;
    // FFmpeg's "headers" option takes one string in which each header line ends in CRLF.
    for (const auto& [k, v] : headers) lines += k + ": " + v + "\r\n";
    if (!lines.empty()) av_dict_set(&options, "headers", lines.c_str(), 0);
    int rc = avformat_open_input(&d->impl_->ctx, url.c_str(), nullptr, &options);
    // The open leaves options it did not consume in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    return finishOpening(std::move(d), rc, error);
}

std::unique_ptr<MediaDemuxer> MediaDemuxer::openBytes(std::shared_ptr<const std::string> bytes, OpenError& error) {
    std::unique_ptr<MediaDemuxer> d(new MediaDemuxer);
    d->impl_ = std::make_unique<Impl>();
    Impl& m = *d->impl_;
    m.bytes = std::move(bytes);
    constexpr int kBuffer = 64 * 1024;
    // Must come from av_malloc, since libavformat may free or reallocate the buffer itself.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    m.io = avio_alloc_context(buffer, kBuffer, 0, &m, &Impl::read, nullptr, &Impl::seekBytes);
    return openCustomIO(std::move(d), error);
}

// `read` is already called while opening, so this blocks until probing has enough: at most about 1
// MiB or one second of media.
std::unique_ptr<MediaDemuxer> MediaDemuxer::openReader(Reader read, OpenError& error) {
    std::unique_ptr<MediaDemuxer> d(new MediaDemuxer);
    d->impl_ = std::make_unique<Impl>();
    Impl& m = *d->impl_;
    m.reader = std::move(read);
    constexpr int kBuffer = 32 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    m.io = avio_alloc_context(buffer, kBuffer, 0, &m, &Impl::readStream, nullptr, nullptr);
    // Tells libavformat not to attempt seeks, as there is no seek callback.
    m.io->seekable = 0;
    // Enough to find a keyframe's parameters in a live transport stream without waiting seconds.
    return openCustomIO(std::move(d), error, 1 << 20, AV_TIME_BASE);
}

bool MediaDemuxer::describe() {
    AVFormatContext* ctx = impl_->ctx;
    // Packets read while probing are kept by libavformat, so next() still returns them, even from
    // an unseekable reader.
    if (avformat_find_stream_info(ctx, nullptr) < 0) return false;
    impl_->trackOfStream.assign(ctx->nb_streams, -1);
    impl_->annexB.assign(ctx->nb_streams, false);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* s = ctx->streams[i];
        const AVCodecParameters* p = s->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO &&
            p->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        // Cover art is exposed as a video stream but is a single still picture.
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        DemuxedTrack t;
        // Track indexes are dense while stream indexes may have gaps: streams of video, data and
        // audio map to 0, -1 and 1.
        t.index = int(tracks_.size());
        t.mediaType = p->codec_type == AVMEDIA_TYPE_VIDEO   ? kCMMediaType_Video
                      : p->codec_type == AVMEDIA_TYPE_AUDIO ? kCMMediaType_Audio
                                                            : 0;
        t.codecName = avcodec_get_name(p->codec_id);
        t.codecId = int(p->codec_id);
        if (AVDictionaryEntry* lang = av_dict_get(s->metadata, "language", nullptr, 0)) t.language = lang->value;
        try {
            if (t.mediaType) t.format = CMFormatDescription::makeFromStream(s);
        } catch (const FormatDescriptionError&) {
            // The track stays listed without a format, and next() skips its packets.
            t.format = nullptr;
        }
        // A separate copy, so the parameters remain valid for holders that outlive the format
        // context.
        AVCodecParameters* copy = avcodec_parameters_alloc();
        avcodec_parameters_copy(copy, p);
        t.codecParameters = std::shared_ptr<const void>(copy, [](const void* q) {
            auto* c = static_cast<AVCodecParameters*>(const_cast<void*>(q));
            avcodec_parameters_free(&c);
        });
        impl_->trackOfStream[i] = t.index;
        // Extradata starting with 1 is an avcC or hvcC record; Annex B extradata starts with a
        // zero byte.
        impl_->annexB[i] = (p->codec_id == AV_CODEC_ID_H264 || p->codec_id == AV_CODEC_ID_HEVC) &&
                           !(p->extradata && p->extradata_size > 0 && p->extradata[0] == 1);
        tracks_.push_back(std::move(t));
    }
    return true;
}

std::optional<double> MediaDemuxer::duration() const {
    // An unset, zero or negative duration is reported as unknown.
    if (impl_->ctx->duration == AV_NOPTS_VALUE || impl_->ctx->duration <= 0) return std::nullopt;
    return double(impl_->ctx->duration) / AV_TIME_BASE;
}

double MediaDemuxer::startTime() const {
    if (impl_->ctx->start_time == AV_NOPTS_VALUE) return 0;
    return double(impl_->ctx->start_time) / AV_TIME_BASE;
}

std::optional<DemuxedSample> MediaDemuxer::next() {
    AVFormatContext* ctx = impl_->ctx;
    AVPacket* p = impl_->packet;
    for (;;) {
        int rc = av_read_frame(ctx, p);
        if (rc < 0) {
            // Only a real failure is recorded; a normal end leaves `error_` untouched.
            if (rc != AVERROR_EOF) error_ = rc;
            return std::nullopt;
        }
        // A stream may appear after describe() sized the tables; its packets count as unwanted
        // instead of indexing past the end.
        int track = p->stream_index < int(impl_->trackOfStream.size()) ? impl_->trackOfStream[p->stream_index] : -1;
        if (track < 0 || !tracks_[track].format) {
            av_packet_unref(p);
            continue;
        }
        const DemuxedTrack& t = tracks_[track];
        AVStream* s = ctx->streams[p->stream_index];
        std::shared_ptr<const Bytes> bytes;
        // The packet is checked as well as the stream flag, so data without a leading start code
        // is passed through unchanged.
        if (impl_->annexB[std::size_t(p->stream_index)] && isAnnexB(p->data, p->size))
            bytes = lengthPrefixed(p->data, p->size);
        else
            bytes = std::make_shared<const Bytes>(p->data, p->data + p->size);
        // Falls back to the decode time when the container gives no presentation time.
        std::int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        CMSampleTimingInfo timing{p->duration > 0 ? timeOf(p->duration, s->time_base) : kCMTimeInvalid,
                                  timeOf(pts, s->time_base), timeOf(p->dts, s->time_base)};
        DemuxedSample out;
        out.track = track;
        // Read before the call, because `bytes` is moved from in the same argument list.
        std::size_t size = bytes->size();
        CMSampleBuffer::createReady(std::move(bytes), t.format, 1, timing, {size}, out.sample);
        out.sync = (p->flags & AV_PKT_FLAG_KEY) != 0;
        if (out.sample && !out.sync) out.sample->setSampleAttachment(kCMSampleAttachmentKey_NotSync, true);
        out.pts = seconds(pts, s->time_base);
        out.dts = seconds(p->dts != AV_NOPTS_VALUE ? p->dts : pts, s->time_base);
        out.duration = p->duration > 0 ? seconds(p->duration, s->time_base) : 0;
        // Safe to release here, since the sample holds its own copy of the data. Each path that
        // loops must unref before the packet is reused.
        av_packet_unref(p);
        if (!out.sample) continue;
        return out;
    }
}

bool MediaDemuxer::seek(double target) {
    // Stream -1 makes the timestamp count in AV_TIME_BASE units, so 2.5 seconds becomes 2500000.
    // Using it as the upper limit too keeps the landing point from passing the target.
    std::int64_t ts = std::int64_t(target * AV_TIME_BASE);
    return avformat_seek_file(impl_->ctx, -1, INT64_MIN, ts, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

}  // namespace av
