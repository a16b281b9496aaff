/*
 * Runs real decoding sessions on short clips that ffmpeg generates into a temporary directory.
 * Each test demuxes a clip, builds a format description from its stream, feeds the packets to a
 * session and inspects what the callback received. Most clips carry a barcode of the frame number,
 * so a picture can be matched to its time without comparing pixels. The tests cover picture order
 * and content, injected faults, corrupt samples, attachments and release from within the callback.
 * Faults and capability overrides are process-wide, so the fixture resets them after each test.
 */
#include "platform/av/decompression_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/av/testing/test_media.h"

// FFmpeg's frame threads and buffer reference counts synchronise through atomics inside the
// (uninstrumented) Debian libraries, which ThreadSanitizer cannot see: their reports are about
// FFmpeg's own accesses, so they are left out. Races in this library's code are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libavutil.so\nrace:libavcodec.so\nrace:libdav1d.so\n";
}

namespace av {
namespace {

using namespace av::testing;

// One callback invocation. refCon holds the integer that the test passed as a pointer, which
// serves as a tag for the sample.
struct Output {
    OSStatus status;
    VTDecodeInfoFlags info;
    CVPixelBuffer::Ref image;
    CMTime pts;
    std::intptr_t refCon;
};

// Gathers callback results. The mutex is needed because callbacks arrive on the session's thread;
// tests read outputs without it once a wait has returned.
struct Collector {
    std::mutex mutex;
    std::vector<Output> outputs;
    // The closure captures this, so a Collector must outlive its session; the tests declare it
    // first so that it is destroyed last.
    VTDecompressionSession::OutputCallback callback() {
        return [this](void* refCon, OSStatus status, VTDecodeInfoFlags info, CVPixelBuffer::Ref image, CMTime pts,
                      CMTime) {
            std::lock_guard lock(mutex);
            outputs.push_back({status, info, std::move(image), pts, reinterpret_cast<std::intptr_t>(refCon)});
        };
    }
};

// The barcode ffmpeg itself decodes at `seconds`.
int ffmpegBarcodeAt(const std::string& path, double seconds, int width, int height) {
    std::string raw = run("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " + path +
                          " -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
    // The gray format has one byte per pixel, so a 160x64 picture is exactly 10240 bytes. Another
    // size means that ffmpeg failed or found no frame, and -1 matches no frame number.
    if (raw.size() != std::size_t(width * height)) return -1;
    return readBarcode(reinterpret_cast<const std::uint8_t*>(raw.data()), std::size_t(width), width, height);
}

class DecompressionSessionTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Left in place, a fault or a removed codec would carry over into later tests in the same
        // process.
        VTDecompressionFaults::reset();
        VTDecoderCapabilities::shared().reset();
    }
    TempDir dir;
};

// Follows 25 frames through three codecs and checks order, content, pixel format and tags. The
// H.264 and HEVC clips use B-frames, so their packets arrive in an order different from that of
// presentation.
TEST_F(DecompressionSessionTest, DecodesClipsFrameExactly) {
    struct Case {
        const char* name;
        const char* codec;
        FourCharCode expectedType;
        int bits;
    };
    // The 10-bit row expects the deeper biplanar format without asking for it, which exercises the
    // choice of output by bit depth.
    const Case cases[] = {
        {"h264.mp4", "-c:v libx264 -bf 3 -pix_fmt yuv420p", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 8},
        {"hevc10.mp4",
         "-c:v libx265 -preset ultrafast -x265-params log-level=none:bframes=3 -pix_fmt yuv420p10le "
         "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -tag:v hvc1",
         kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 10},
        {"av1.mp4", "-c:v libaom-av1 -cpu-used 8 -row-mt 1 -pix_fmt yuv420p",
         kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 8},
    };
    const int w = 160, h = 64, frames = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        ASSERT_TRUE(ffmpeg(barcodeSource(w, h, 25, 1.0) + " -pix_fmt yuv420p " + c.codec + " " + path));
        Demuxer d(path);
        AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
        auto format = CMFormatDescription::makeFromStream(s);
        Collector collected;
        VTDecompressionSession::Ref session;
        ASSERT_EQ(VTDecompressionSession::create(format, {}, {}, collected.callback(), session), noErr);
        auto packets = d.packets(s);
        // One second at 25 frames per second; the later checks index outputs by frame and rely on
        // this count.
        ASSERT_EQ(int(packets.size()), frames);
        std::intptr_t n = 0;
        for (AVPacket* p : packets) {
            VTDecodeInfoFlags info = 0;
            // Sent asynchronously, so the call returns after queueing and info already carries the
            // asynchronous flag.
            ASSERT_EQ(session->decodeFrame(
                          sampleFromPacket(p, s, format),
                          kVTDecodeFrame_EnableAsynchronousDecompression | kVTDecodeFrame_EnableTemporalProcessing,
                          reinterpret_cast<void*>(++n), &info),
                      noErr);
            EXPECT_NE(info & kVTDecodeInfo_Asynchronous, 0u);
        }
        freePackets(packets);
        // Drains the decoder. Without it the last pictures would remain inside, held for
        // reordering and by the frame threads, and the count below would fall short.
        ASSERT_EQ(session->waitForAsynchronousFrames(), noErr);
        ASSERT_EQ(int(collected.outputs.size()), frames);
        for (int i = 0; i < frames; ++i) {
            const Output& o = collected.outputs[i];
            ASSERT_EQ(o.status, noErr);
            ASSERT_NE(o.image, nullptr);
            EXPECT_EQ(fourCCString(o.image->pixelFormatType()), fourCCString(c.expectedType));
            EXPECT_EQ(o.image->width(), w);
            // Turns the time back into a frame number: 0.28 s * 25 = 7. Rounding absorbs the
            // floating-point error of seconds().
            int index = int(std::lround(o.pts.seconds() * 25));
            EXPECT_EQ(index, i) << "pictures come out in presentation order";
            // The barcode must agree with the timestamp, which catches a picture paired with
            // another sample's time. It is read from plane 0, the luma plane, at the case's bit
            // depth.
            EXPECT_EQ(readBarcode(o.image->baseAddressOfPlane(0), o.image->bytesPerRowOfPlane(0), w, h, c.bits), index);
        }
        // Checked against ffmpeg's own seek-and-decode at a few times.
        for (int i : {0, 7, 24}) {
            EXPECT_EQ(ffmpegBarcodeAt(path, i / 25.0, w, h), i);
        }
        // The HEVC clip is the one encoded with explicit colour tags, so the transfer function is
        // checked there.
        if (c.bits == 10) {
            auto tag = collected.outputs[0].image->attachment(kCVImageBufferTransferFunctionKey);
            ASSERT_TRUE(tag.has_value());
            EXPECT_EQ(*tag->stringValue(), "SMPTE_ST_2084_PQ");
        }
    }
}

// Exercises the failure paths in turn: refused creation, a missing codec, and invalidation after a
// number of frames.
TEST_F(DecompressionSessionTest, FaultsRefuseAndInvalidate) {
    std::string path = dir.file("f.mp4");
    // 0.4 s at 25 frames per second gives 10 samples.
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.4) + " -pix_fmt yuv420p -c:v libx264 -bf 0 " + path));
    Demuxer d(path);
    AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
    auto format = CMFormatDescription::makeFromStream(s);
    Collector collected;
    VTDecompressionSession::Ref session;

    VTDecompressionFaults::refuseSessionCreation(kVTVideoDecoderNotAvailableNowErr);
    EXPECT_EQ(VTDecompressionSession::create(format, {}, {}, collected.callback(), session),
              kVTVideoDecoderNotAvailableNowErr);
    // A failed creation must leave the reference empty.
    EXPECT_EQ(session, nullptr);
    // Lifted before the next step, since the refusal is checked ahead of codec support and would
    // hide it.
    VTDecompressionFaults::reset();

    VTDecoderCapabilities::shared().setSupported(kCMVideoCodecType_H264, false);
    EXPECT_FALSE(VTIsHardwareDecodeSupported(kCMVideoCodecType_H264));
    EXPECT_EQ(VTDecompressionSession::create(format, {}, {}, collected.callback(), session),
              kVTCouldNotFindVideoDecoderErr);
    VTDecoderCapabilities::shared().reset();

    // Has to be set before create, because the session copies the limit when it is made.
    VTDecompressionFaults::invalidateSessionsAfterFrames(4);
    ASSERT_EQ(VTDecompressionSession::create(format, {}, {}, collected.callback(), session), noErr);
    auto packets = d.packets(s);
    std::vector<OSStatus> statuses;
    for (AVPacket* p : packets) {
        // Flags of 0 make each call wait for its sample, so the fourth has been counted before the
        // fifth is submitted. With asynchronous calls the point of refusal would depend on timing.
        statuses.push_back(session->decodeFrame(sampleFromPacket(p, s, format), 0, nullptr, nullptr));
    }
    freePackets(packets);
    ASSERT_EQ(statuses.size(), 10u);
    // Samples 0 to 3 are accepted; the limit of 4 is then reached and the other six are refused.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(statuses[i], i < 4 ? noErr : kVTInvalidSessionErr) << i;
    EXPECT_FALSE(session->isValid());
    // Ending a session that the system has already invalidated is allowed, and later calls report
    // the same error.
    session->invalidate();
    EXPECT_EQ(session->finishDelayedFrames(), kVTInvalidSessionErr);
}

// A corrupt sample must be answered through the callback and leave the session able to decode the
// good samples that follow.
TEST_F(DecompressionSessionTest, BadDataIsAnsweredNotFatal) {
    std::string path = dir.file("b.mp4");
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.2) + " -pix_fmt yuv420p -c:v libx264 -bf 0 " + path));
    Demuxer d(path);
    AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
    auto format = CMFormatDescription::makeFromStream(s);
    Collector collected;
    VTDecompressionSession::Ref session;
    // Asking for RGBA makes the session convert each picture, as the decoder outputs YUV for this
    // clip.
    ASSERT_EQ(
        VTDecompressionSession::create(
            format, {}, {{std::string(kCVPixelBufferPixelFormatTypeKey), std::int64_t(kCVPixelFormatType_32RGBA)}},
            collected.callback(), session),
        noErr);
    // A NAL length that runs past the sample's end.
    auto junk = std::make_shared<const Bytes>(Bytes{0, 0, 0, 200, 0x65, 1, 2, 3});
    // The first four bytes read as a length of 200, while only four bytes follow them.
    CMSampleBuffer::Ref bad;
    ASSERT_EQ(
        CMSampleBuffer::createReady(junk, format, 1, {kCMTimeInvalid, CMTimeMake(0, 25), kCMTimeInvalid}, {}, bad),
        noErr);
    // The call itself succeeds because the sample is well formed as an object; the bad contents
    // show up in the callback, recognised by the tag 99.
    EXPECT_EQ(session->decodeFrame(bad, 0, reinterpret_cast<void*>(99), nullptr), noErr);
    auto packets = d.packets(s);
    for (AVPacket* p : packets) session->decodeFrame(sampleFromPacket(p, s, format), 0, nullptr, nullptr);
    freePackets(packets);
    session->waitForAsynchronousFrames();
    // Pictures and answers are counted apart, because the bad sample's callback brings no image.
    int pictures = 0;
    bool answered = false;
    for (auto& o : collected.outputs) {
        if (o.image) {
            ++pictures;
            EXPECT_EQ(o.image->pixelFormatType(), kCVPixelFormatType_32RGBA);
        }
        if (o.refCon == 99) answered = true;
    }
    // 0.2 s at 25 frames per second is 5 good samples, and the bad one before them must not cost a
    // picture.
    EXPECT_EQ(pictures, 5);
    EXPECT_TRUE(answered) << "every decode gets its callback";
}

// Checks that interlacing, pixel shape and colour tags travel from the encoded clip to the
// attachments of the decoded picture.
TEST_F(DecompressionSessionTest, PicturesCarryFieldAndAspectAttachments) {
    std::string path = dir.file("i.mp4");
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc2=s=176x144:r=25:d=0.2 -vf setsar=16/11,setfield=tff -c:v libx264 "
               "-flags +ildct+ilme -color_primaries bt470bg -color_trc smpte170m -colorspace bt470bg " +
               path));
    // The two ffprobe checks confirm that the clip really has the wanted aspect ratio and field
    // order, so a failure further down points at the session and not at the encoder.
    ASSERT_EQ(ffprobe("-select_streams v -show_entries stream=sample_aspect_ratio -of default=nw=1:nk=1 " + path),
              "16:11\n");
    ASSERT_EQ(ffprobe("-select_streams v -read_intervals %+#1 -show_entries frame=interlaced_frame,top_field_first "
                      "-of default=nw=1 " +
                      path),
              "interlaced_frame=1\ntop_field_first=1\n");
    Demuxer d(path);
    AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
    auto format = CMFormatDescription::makeFromStream(s);
    Collector collected;
    VTDecompressionSession::Ref session;
    ASSERT_EQ(VTDecompressionSession::create(format, {}, {}, collected.callback(), session), noErr);
    auto packets = d.packets(s);
    for (AVPacket* p : packets) session->decodeFrame(sampleFromPacket(p, s, format), 0, nullptr, nullptr);
    freePackets(packets);
    session->waitForAsynchronousFrames();
    ASSERT_FALSE(collected.outputs.empty());
    const CVPixelBuffer& b = *collected.outputs[0].image;
    // Filled in by the lookup below, to check that the attachment is marked for propagation to
    // derived buffers.
    CVAttachmentMode mode;
    auto fields = b.attachment(kCVImageBufferFieldCountKey, &mode);
    ASSERT_TRUE(fields);
    // Two fields per picture means interlaced; the detail below says that the top field comes
    // first in time.
    EXPECT_EQ(fields->intValue(), 2);
    EXPECT_EQ(mode, CVAttachmentMode::shouldPropagate);
    auto detail = b.attachment(kCVImageBufferFieldDetailKey);
    ASSERT_TRUE(detail && detail->stringValue());
    EXPECT_EQ(*detail->stringValue(), kCVImageBufferFieldDetailTemporalTopFirst);
    auto par = b.attachment(kCVImageBufferPixelAspectRatioKey);
    ASSERT_TRUE(par && par->dictionaryValue());
    // 16:11 is kept as separate horizontal and vertical spacings, not as a single quotient.
    EXPECT_EQ(findInt(*par->dictionaryValue(), kCVImageBufferPixelAspectRatioHorizontalSpacingKey), 16);
    EXPECT_EQ(findInt(*par->dictionaryValue(), kCVImageBufferPixelAspectRatioVerticalSpacingKey), 11);
    // The matrix and primaries were both given to ffmpeg as bt470bg but map to differently named
    // values, so each is checked by itself.
    EXPECT_EQ(*b.attachment(kCVImageBufferYCbCrMatrixKey)->stringValue(), kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    EXPECT_EQ(*b.attachment(kCVImageBufferColorPrimariesKey)->stringValue(), kCVImageBufferColorPrimaries_EBU_3213);
    // The stream's description says the same.
    EXPECT_EQ(format->extension(kCMFormatDescriptionExtension_FieldCount)->intValue(), 2);
    EXPECT_NE(format->extension(kCMFormatDescriptionExtension_PixelAspectRatio), nullptr);
}

// Drops the last reference to the session from its own callback, where the destructor runs on the
// worker and must detach that thread instead of joining it.
TEST_F(DecompressionSessionTest, MayBeReleasedFromItsOwnCallback) {
    std::string path = dir.file("r.mp4");
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.4) + " -pix_fmt yuv420p -c:v libx264 -bf 0 " + path));
    Demuxer d(path);
    AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
    auto format = CMFormatDescription::makeFromStream(s);
    std::mutex mutex;
    std::condition_variable released;
    // Shared between this thread and the callback, and guarded by the mutex above once samples are
    // being sent.
    VTDecompressionSession::Ref session;
    bool done = false;
    int calls = 0;
    auto callback = [&](void*, OSStatus, VTDecodeInfoFlags, CVPixelBuffer::Ref, CMTime, CMTime) {
        VTDecompressionSession::Ref last;
        std::lock_guard lock(mutex);
        ++calls;
        // Guards against a further callback after the session has been given up.
        if (!session) return;
        last = std::move(session);  // the owner's last reference goes here, on the session's thread
        // Runs the destructor here. The rest of this callback and the worker's loop still use
        // State, which the thread's own reference keeps alive.
        last.reset();
        done = true;
        released.notify_all();
    };
    ASSERT_EQ(VTDecompressionSession::create(format, {}, {}, callback, session), noErr);
    auto packets = d.packets(s);
    {
        // The callback takes the same mutex, so holding it while queueing keeps the session from
        // being released between two decodeFrame calls. The calls are asynchronous and do not wait
        // for the blocked worker, so this cannot deadlock.
        std::lock_guard lock(mutex);
        for (AVPacket* p : packets)
            session->decodeFrame(sampleFromPacket(p, s, format), kVTDecodeFrame_EnableAsynchronousDecompression,
                                 nullptr, nullptr);
    }
    freePackets(packets);
    std::unique_lock lock(mutex);
    // Waiting gives up the mutex, which lets the callback proceed. The time limit turns a hang
    // into a test failure.
    ASSERT_TRUE(released.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
    // Invalidation discards the samples still queued, so fewer than 10 callbacks are expected and
    // one is enough.
    EXPECT_GE(calls, 1);
}

}  // namespace
}  // namespace av
