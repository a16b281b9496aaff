/*
 * Decodes compressed video samples on one worker thread per session and hands the pictures to a
 * callback. Creating a session picks a libavcodec decoder, configures it and starts the worker;
 * decodeFrame then queues jobs that the worker takes in order. Each job has a rising ticket, and
 * synchronous calls and flushes wait until the worker has finished theirs. The session and its
 * worker share one State: its mutex guards the queue and tickets, while the codec, scaler and
 * pending table belong to the worker once it runs. Process-wide overrides and fault settings are
 * consulted at creation.
 */
#include "platform/av/decompression_session.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/av/ffmpeg_compat.h"
#include "platform/av/pixel_format.h"
#include "platform/dispatch/thread.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace av {
namespace {

std::mutex gCapabilityMutex;
// Holds just the types that were set explicitly; a type missing here falls back to whether a
// decoder can be found.
std::map<FourCharCode, bool> gCapabilityOverrides;
// create reads both fault settings once. A running session keeps the frame limit it copied, so a
// later change or reset does not reach it.
std::atomic<OSStatus> gRefuseStatus{0};
std::atomic<std::uint64_t> gInvalidateAfter{0};

// Several sample types share one decoder. An unknown type maps to AV_CODEC_ID_NONE, which
// decoderFor turns into a null decoder and isSupported into false.
AVCodecID codecIDFor(FourCharCode type) {
    switch (type) {
        case fourCC("avc1"):
        case fourCC("avc3"):
            return AV_CODEC_ID_H264;
        case fourCC("hvc1"):
        case fourCC("hev1"):
        case fourCC("dvh1"):
        case fourCC("dvhe"):
            return AV_CODEC_ID_HEVC;
        case fourCC("av01"):
        case fourCC("dav1"):
            return AV_CODEC_ID_AV1;
        case fourCC("vp09"):
            return AV_CODEC_ID_VP9;
        case fourCC("mp2v"):
            return AV_CODEC_ID_MPEG2VIDEO;
        default:
            return AV_CODEC_ID_NONE;
    }
}

const AVCodec* decoderFor(AVCodecID id) {
    // dav1d is the fast AV1 decoder; FFmpeg's own "av1" decoder needs hardware.
    if (id == AV_CODEC_ID_AV1)
        if (const AVCodec* c = avcodec_find_decoder_by_name("libdav1d")) return c;
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

// Returns the first configuration record found, which create passes to the decoder as extradata,
// or null when the description carries none of them.
const Bytes* configurationAtom(const CMFormatDescription& f) {
    for (const char* name : {"avcC", "hvcC", "av1C"})
        if (const Bytes* b = f.atom(name)) return b;
    return nullptr;
}

// Converts to the integer ticks used for packet timestamps: 1/25 s at timescale 90000 becomes
// 3600. A time that is not numeric becomes libavcodec's marker for no timestamp.
std::int64_t toTicks(CMTime t, std::int32_t timescale) {
    if (!t.isNumeric()) return AV_NOPTS_VALUE;
    return CMTimeConvertScale(t, timescale, CMTimeRoundingMethod::roundHalfAwayFromZero).value;
}

}  // namespace

VTDecoderCapabilities& VTDecoderCapabilities::shared() {
    static VTDecoderCapabilities caps;
    return caps;
}

// An override wins in both directions. Forcing a type to true does not supply a decoder, which is
// why create looks one up again after this check.
bool VTDecoderCapabilities::isSupported(FourCharCode type) const {
    {
        std::lock_guard lock(gCapabilityMutex);
        if (auto it = gCapabilityOverrides.find(type); it != gCapabilityOverrides.end()) return it->second;
    }
    return decoderFor(codecIDFor(type)) != nullptr;
}

void VTDecoderCapabilities::setSupported(FourCharCode type, bool supported) {
    std::lock_guard lock(gCapabilityMutex);
    gCapabilityOverrides[type] = supported;
}

void VTDecoderCapabilities::reset() {
    std::lock_guard lock(gCapabilityMutex);
    gCapabilityOverrides.clear();
}

bool VTIsHardwareDecodeSupported(FourCharCode type) { return VTDecoderCapabilities::shared().isSupported(type); }

void VTDecompressionFaults::refuseSessionCreation(OSStatus status) { gRefuseStatus = status; }
void VTDecompressionFaults::invalidateSessionsAfterFrames(std::uint64_t frames) { gInvalidateAfter = frames; }
void VTDecompressionFaults::reset() {
    gRefuseStatus = 0;
    gInvalidateAfter = 0;
}

// Lives behind a shared_ptr held by the session and by the worker's closure, so it lasts until the
// later of the two lets go.
struct VTDecompressionSession::State {
    // Takes three forms: with a sample it is decoded; without one it drains the decoder; without
    // one but with barrier set it does nothing except complete its ticket.
    struct Job {
        CMSampleBuffer::Ref sample;  // nullptr: drain, or a barrier
        bool barrier = false;
        VTDecodeFrameFlags flags = 0;
        void* refCon = nullptr;
        std::uint64_t ticket = 0;
    };
    // What is owed to the caller for one submitted sample, kept from before the packet is sent
    // until a picture, an error or a drop answers it.
    struct Pending {
        void* refCon;
        CMTime pts;
        CMTime duration;
        VTDecodeFrameFlags flags;
    };

    CMFormatDescription::Ref format;
    OutputCallback callback;
    FourCharCode outputType = 0;
    std::int32_t timescale = 90000;
    std::uint64_t invalidateAfter = 0;
    // Zero means the samples have no length prefixes, and the framing check is skipped.
    int nalLengthSize = 0;  // length-prefixed NAL units (H.264, HEVC)

    // Walks the big-endian length prefixes and demands that the units fill the sample exactly.
    // With a 4-byte prefix, the bytes 0 0 0 200 followed by 4 more give n = 200 against 4 left, so
    // the sample is refused. A zero length is refused too. Comparing n with the bytes left,
    // instead of adding it to i, keeps a huge length from overflowing.
    bool framingIsSound(const Bytes& data) const {
        std::size_t i = 0;
        while (i < data.size()) {
            if (i + std::size_t(nalLengthSize) > data.size()) return false;
            std::size_t n = 0;
            for (int k = 0; k < nalLengthSize; ++k) n = (n << 8) | data[i + std::size_t(k)];
            i += std::size_t(nalLengthSize);
            if (n == 0 || n > data.size() - i) return false;
            i += n;
        }
        return true;
    }

    // Worker-thread state.
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    // Keyed by nextOpaque, which grows with each submission, so begin() is the oldest sample in
    // decode order.
    std::map<std::int64_t, Pending> pending;
    std::int64_t nextOpaque = 1;
    std::uint64_t decodedSamples = 0;

    std::mutex mutex;
    // wake tells the worker that there is a job or a stop; done tells waiters that a ticket has
    // finished or the session is stopping. Both go with the mutex above.
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Job> jobs;
    std::uint64_t nextTicket = 1;
    // One worker takes jobs first in, first out, so a finished ticket implies that the lower ones
    // are settled as well.
    std::uint64_t finishedTicket = 0;
    bool stopping = false;
    // Set when the owner ends the session, and silences the callback. systemInvalidated refuses
    // further decoding but still lets samples already queued be answered with an error.
    std::atomic<bool> invalidated{false};
    std::atomic<bool> systemInvalidated{false};
    dispatch::Thread worker;

    // Runs on whichever thread drops the last reference. Both calls accept null, so a State
    // abandoned halfway through create is released here as well; freeing the codec context also
    // frees its extradata.
    ~State() {
        sws_freeContext(sws);
        avcodec_free_context(&codec);
    }

    // The lock is held just to take a job and to publish its ticket. Decoding and callbacks run
    // without it, so callers can queue more samples meanwhile and the callback may call
    // invalidate.
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                // Stopping takes precedence over queued jobs, which go unanswered.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            if (job.sample)
                decode(job);
            else if (!job.barrier)
                drain();
            {
                std::lock_guard lock(mutex);
                // Updated under the mutex so that a waiter cannot test the old value and then
                // sleep through the notification.
                finishedTicket = job.ticket;
            }
            done.notify_all();
        }
    }

    // The one route to the callback. It runs on the worker, so the asynchronous flag is added even
    // when decodeFrame is waiting for the sample.
    void deliver(void* refCon, OSStatus status, VTDecodeInfoFlags info, CVPixelBuffer::Ref image, CMTime pts,
                 CMTime dur) {
        // Silences a job that was already being decoded when the owner invalidated the session.
        if (invalidated.load()) return;
        if (callback) callback(refCon, status, info | kVTDecodeInfo_Asynchronous, std::move(image), pts, dur);
    }

    // Sends one sample to the decoder and collects whatever pictures are ready, which may belong
    // to earlier samples. Failures are reported through the callback, since decodeFrame has
    // already accepted the sample.
    void decode(Job& job) {
        const CMSampleBuffer& s = *job.sample;
        CMTime pts = s.presentationTimeStamp(), dur = s.duration();
        if (systemInvalidated.load()) {
            deliver(job.refCon, kVTInvalidSessionErr, 0, nullptr, pts, dur);
            return;
        }
        const Bytes& data = *s.dataBuffer();
        if (nalLengthSize > 0 && !framingIsSound(data)) {
            // A length field that runs past the sample: the threaded decoder would only conceal it.
            deliver(job.refCon, kVTVideoDecoderBadDataErr, 0, nullptr, pts, dur);
            return;
        }
        AVPacket* pkt = av_packet_alloc();
        // The packet gets its own copy of the bytes because libavcodec wants zeroed padding after
        // the data, which av_new_packet provides.
        if (!pkt || av_new_packet(pkt, int(data.size())) < 0) {
            av_packet_free(&pkt);
            deliver(job.refCon, kVTAllocationFailedErr, 0, nullptr, pts, dur);
            return;
        }
        std::memcpy(pkt->data, data.data(), data.size());
        pkt->pts = toTicks(pts, timescale);
        pkt->dts = toTicks(s.decodeTimeStamp(), timescale);
        pkt->duration = dur.isNumeric() ? toTicks(dur, timescale) : 0;
        if (s.isSync()) pkt->flags |= AV_PKT_FLAG_KEY;
        std::int64_t opaque = nextOpaque++;
        // Entered before the packet is sent, because receive looks the sample up by this number.
        // The number travels with the picture through reordering and so links it back to its
        // refCon and exact times, free of tick rounding.
        pending[opaque] = Pending{job.refCon, pts, dur, job.flags};
        codec->reordered_opaque = opaque;
        int ret = avcodec_send_packet(codec, pkt);
        // EAGAIN means the decoder will not take input until its output is read; the same packet
        // is then offered again.
        while (ret == AVERROR(EAGAIN)) {
            receive();
            ret = avcodec_send_packet(codec, pkt);
        }
        av_packet_free(&pkt);
        if (ret < 0) {
            // Removed before answering, so that a later error or drain does not answer this sample
            // a second time.
            pending.erase(opaque);
            deliver(job.refCon, kVTVideoDecoderBadDataErr, 0, nullptr, pts, dur);
        }
        receive();
        // A decoder that swallowed samples without output (a broken stream) must not grow the
        // table without bound: answer the oldest as dropped.
        while (pending.size() > 256) {
            auto it = pending.begin();
            Pending p = it->second;
            pending.erase(it);
            deliver(p.refCon, noErr, kVTDecodeInfo_FrameDropped, nullptr, p.pts, p.duration);
        }
        // Samples answered early above are not counted. With a limit of 4, the fourth sample is
        // decoded and then sets the flag, so the fifth is refused.
        ++decodedSamples;
        if (invalidateAfter > 0 && decodedSamples >= invalidateAfter) systemInvalidated = true;
    }

    // Reads pictures until the decoder wants more input or reaches its end.
    void receive() {
        AVFrame* frame = av_frame_alloc();
        if (!frame) return;
        for (;;) {
            int ret = avcodec_receive_frame(codec, frame);
            if (ret == 0) {
                output(frame);
                av_frame_unref(frame);
                continue;
            }
            // Each error removes one pending entry before the loop goes on, so repeated errors end
            // when the table is empty.
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && !pending.empty()) {
                // Errors come back in decode order: charge the oldest sample still waiting.
                auto it = pending.begin();
                Pending p = it->second;
                pending.erase(it);
                deliver(p.refCon, kVTVideoDecoderBadDataErr, 0, nullptr, p.pts, p.duration);
                continue;
            }
            break;
        }
        av_frame_free(&frame);
    }

    // The null packet makes the decoder release the pictures it holds for reordering. Once drained
    // it accepts no more packets until it is flushed, and the flush also discards its reference
    // pictures.
    void drain() {
        if (!codec) return;
        avcodec_send_packet(codec, nullptr);
        receive();
        avcodec_flush_buffers(codec);
        // Samples that produced no picture are answered, so every decode gets its callback.
        auto left = std::move(pending);
        // A moved-from map is valid but not guaranteed to be empty.
        pending.clear();
        for (auto& [k, p] : left) deliver(p.refCon, noErr, kVTDecodeInfo_FrameDropped, nullptr, p.pts, p.duration);
    }

    void output(AVFrame* frame) {
        // A picture with no matching entry is still delivered, with a null refCon and a time
        // rebuilt from the decoder's best-effort timestamp if it has one.
        Pending p{nullptr, kCMTimeInvalid, kCMTimeInvalid, 0};
        if (auto it = pending.find(frame->reordered_opaque); it != pending.end()) {
            p = it->second;
            pending.erase(it);
        } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            p.pts = CMTimeMake(frame->best_effort_timestamp, timescale);
        }
        // The picture had to be decoded regardless, as later ones may refer to it; just the image
        // is withheld.
        if (p.flags & kVTDecodeFrame_DoNotOutputFrame) {
            deliver(p.refCon, noErr, kVTDecodeInfo_FrameDropped, nullptr, p.pts, p.duration);
            return;
        }
        // The picture's own range tag decides, and the format description is asked when that tag
        // is unspecified.
        bool full = frame->color_range == AVCOL_RANGE_JPEG ||
                    (frame->color_range == AVCOL_RANGE_UNSPECIFIED && format->fullRange());
        int target = avPixelFormatFor(outputType);
        // With no requested type the bit depth chooses: a 10-bit stream gives P010, an 8-bit one
        // NV12.
        if (outputType == 0) {
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
            target = (d && d->comp[0].depth > 8) ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
        }
        CVPixelBuffer::Ref image;
        if (frame->format == target) {
            image = CVPixelBuffer::wrapFrame(frame, full);
        } else {
            AVFrame* out = av_frame_alloc();
            // av_frame_get_buffer sizes its planes from these three fields, so they must be set
            // first.
            out->format = target;
            out->width = frame->width;
            out->height = frame->height;
            bool ok = av_frame_get_buffer(out, 0) >= 0;
            if (ok) {
                // Returns the same context while sizes and formats stay the same, and otherwise
                // frees it and returns another, so the result must be stored back in sws.
                sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           out->width, out->height, static_cast<AVPixelFormat>(target), SWS_BILINEAR,
                                           nullptr, nullptr, nullptr);
                ok =
                    sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize) > 0;
            }
            if (ok) {
                // Scaling fills in pixels only; timestamps, colour tags and the other properties
                // have to be copied separately.
                av_frame_copy_props(out, frame);
                image = CVPixelBuffer::wrapFrame(out, full);
            }
            av_frame_free(&out);
        }
        if (!image) {
            deliver(p.refCon, kVTVideoDecoderMalfunctionErr, 0, nullptr, p.pts, p.duration);
            return;
        }
        image->attachColorTagsFromFrame();
        // The stream's tags stand in where the bitstream leaves a picture untagged.
        for (auto [ext, key] :
             {std::pair{kCMFormatDescriptionExtension_ColorPrimaries, kCVImageBufferColorPrimariesKey},
              std::pair{kCMFormatDescriptionExtension_TransferFunction, kCVImageBufferTransferFunctionKey},
              std::pair{kCMFormatDescriptionExtension_YCbCrMatrix, kCVImageBufferYCbCrMatrixKey},
              std::pair{kCMFormatDescriptionExtension_PixelAspectRatio, kCVImageBufferPixelAspectRatioKey}}) {
            // A tag already attached from the picture is kept; the stream's value fills gaps only.
            if (!image->attachment(key))
                if (const CFValue* v = format->extension(ext))
                    image->setAttachment(key, *v, CVAttachmentMode::shouldPropagate);
        }
        deliver(p.refCon, noErr, kVTDecodeInfo_ImageBufferModifiable, std::move(image), p.pts, p.duration);
    }

    // Numbering and queueing happen under one lock, so ticket order is queue order.
    std::uint64_t enqueue(Job job) {
        std::lock_guard lock(mutex);
        job.ticket = nextTicket++;
        std::uint64_t t = job.ticket;
        jobs.push_back(std::move(job));
        wake.notify_one();
        return t;
    }

    // Also returns when the session stops, since a cleared job never finishes its ticket. Called
    // on the worker it would block for good, because the worker itself has to finish the ticket.
    void waitFor(std::uint64_t ticket) {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return stopping || finishedTicket >= ticket; });
    }
};

VTDecompressionSession::VTDecompressionSession(std::shared_ptr<State> state) : state_(std::move(state)) {}

VTDecompressionSession::~VTDecompressionSession() { invalidate(); }

OSStatus VTDecompressionSession::create(CMFormatDescription::Ref format, const CFDictionary&,
                                        const CFDictionary& destinationAttributes, OutputCallback callback, Ref& out) {
    // Cleared first, so that a failed creation leaves the caller with null and not an earlier
    // session.
    out.reset();
    if (!format || format->mediaType() != kCMMediaType_Video) return kVTParameterErr;
    if (OSStatus refused = gRefuseStatus.load()) return refused;
    if (!VTIsHardwareDecodeSupported(format->mediaSubType())) return kVTCouldNotFindVideoDecoderErr;
    const AVCodec* decoder = decoderFor(codecIDFor(format->mediaSubType()));
    if (!decoder) return kVTCouldNotFindVideoDecoderErr;
    auto state = std::make_shared<State>();
    state->format = format;
    state->callback = std::move(callback);
    state->invalidateAfter = gInvalidateAfter.load();
    state->nalLengthSize = format->nalUnitHeaderLength().value_or(0);
    // A requested type with no libavcodec counterpart is refused here, before any decoder is
    // opened; without a request outputType stays 0 and output chooses by depth.
    if (auto t = findInt(destinationAttributes, kCVPixelBufferPixelFormatTypeKey)) {
        if (avPixelFormatFor(FourCharCode(*t)) == AV_PIX_FMT_NONE) return kVTParameterErr;
        state->outputType = FourCharCode(*t);
    }
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    if (!ctx) return kVTAllocationFailedErr;
    // Owned by state from here on, so the error returns below release it.
    state->codec = ctx;
    ctx->width = format->dimensions().width;
    ctx->height = format->dimensions().height;
    ctx->pkt_timebase = AVRational{1, state->timescale};
    // Must precede avcodec_open2, which reads the extradata. The extra zeroed bytes are padding
    // that libavcodec requires. VP9 and MPEG-2 can open without a configuration record; the other
    // types are refused if it is missing.
    if (const Bytes* atom = configurationAtom(*format)) {
        ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(atom->size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) return kVTAllocationFailedErr;
        std::memcpy(ctx->extradata, atom->data(), atom->size());
        ctx->extradata_size = int(atom->size());
    } else if (codecIDFor(format->mediaSubType()) != AV_CODEC_ID_VP9 &&
               codecIDFor(format->mediaSubType()) != AV_CODEC_ID_MPEG2VIDEO) {
        return kVTVideoDecoderUnsupportedDataFormatErr;
    }
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which counts as 1; 16 cores are capped at 4 threads.
    ctx->thread_count = int(std::min(4u, cores == 0 ? 1u : cores));
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx, decoder, nullptr) < 0) return kVTVideoDecoderUnsupportedDataFormatErr;
    // The thread keeps the state alive while it runs, so a session released from inside its own
    // output callback (the owner let go of it there) does not pull the state out from under it.
    state->worker = dispatch::Thread("av.decompress", [keep = state] { keep->run(); });
    out = Ref(new VTDecompressionSession(std::move(state)));
    return noErr;
}

// noErr means that the sample was accepted; whether it decoded is told by the callback's status.
OSStatus VTDecompressionSession::decodeFrame(const CMSampleBuffer::Ref& sample, VTDecodeFrameFlags flags, void* refCon,
                                             VTDecodeInfoFlags* infoOut) {
    if (infoOut) *infoOut = 0;
    if (state_->invalidated.load() || state_->systemInvalidated.load()) return kVTInvalidSessionErr;
    if (!sample || !sample->dataBuffer() || sample->dataBuffer()->empty()) return kVTParameterErr;
    if (sample->formatDescription() && !canAcceptFormatDescription(sample->formatDescription()))
        return kVTVideoDecoderUnsupportedDataFormatErr;
    // If the sample asks for a drain, ticket moves on to that second job, so a synchronous call
    // waits for both.
    std::uint64_t ticket = state_->enqueue(State::Job{sample, false, flags, refCon, 0});
    if (auto drain = sample->attachment(kCMSampleBufferAttachmentKey_DrainAfterDecoding);
        drain && drain->boolValue() && *drain->boolValue())
        ticket = state_->enqueue(State::Job{});
    if (flags & kVTDecodeFrame_EnableAsynchronousDecompression) {
        if (infoOut) *infoOut = kVTDecodeInfo_Asynchronous;
    } else {
        // Waits until the sample has passed through the decoder. A picture held back for
        // reordering may still arrive during a later call.
        state_->waitFor(ticket);
    }
    return noErr;
}

OSStatus VTDecompressionSession::waitForAsynchronousFrames() { return finishDelayedFrames(); }

OSStatus VTDecompressionSession::finishDelayedFrames() {
    if (state_->invalidated.load()) return kVTInvalidSessionErr;
    // A default Job has neither sample nor barrier, which makes it a drain.
    state_->waitFor(state_->enqueue(State::Job{}));
    return noErr;
}

void VTDecompressionSession::waitUntilSubmittedSamplesProcessed() {
    if (state_->invalidated.load()) return;
    State::Job barrier;
    barrier.barrier = true;
    state_->waitFor(state_->enqueue(std::move(barrier)));
}

void VTDecompressionSession::invalidate() {
    // The exchange lets just the first caller do the shutdown, so the destructor may follow an
    // explicit call.
    if (state_->invalidated.exchange(true)) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->jobs.clear();
    }
    state_->wake.notify_all();
    state_->done.notify_all();
    // A thread cannot join itself, so when the callback ends the session the worker is detached
    // instead; its own reference to State keeps that alive until run returns.
    if (state_->worker.joinable() && !state_->worker.isCurrent())
        state_->worker.join();
    else if (state_->worker.joinable())
        state_->worker.detach();
}

bool VTDecompressionSession::isValid() const {
    return !state_->invalidated.load() && !state_->systemInvalidated.load();
}

// The same object is accepted at once; otherwise type, dimensions and then the full description
// must be equal, since the decoder was opened with that configuration.
bool VTDecompressionSession::canAcceptFormatDescription(const CMFormatDescription::Ref& format) const {
    if (!format) return false;
    if (format == state_->format) return true;
    return format->mediaSubType() == state_->format->mediaSubType() &&
           format->dimensions() == state_->format->dimensions() && *format == *state_->format;
}

// The two known keys are acknowledged without storing the value.
OSStatus VTDecompressionSession::setProperty(std::string_view key, CFValue) {
    if (!isValid()) return kVTInvalidSessionErr;
    if (key == kVTDecompressionPropertyKey_PropagatePerFrameHDRDisplayMetadata ||
        key == kVTDecompressionPropertyKey_RealTime)
        return noErr;
    return kVTPropertyNotSupportedErr;
}

void VTDecompressionSession::simulateSystemInvalidation() { state_->systemInvalidated = true; }

}  // namespace av
