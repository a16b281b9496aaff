/*
 * Exercises the render synchronizer with video and audio renderers on a virtual clock, so that
 * long playback needs no real waiting and times can be compared exactly. The tests share a
 * pattern: create a synchronizer, attach renderers, set the rate, then step time through the
 * fixture's advance() and check what the timeline, the renderers or the null outputs report.
 * Callbacks and renderers are given the main executor, which the tests drain by hand. The last
 * test also decodes on real threads, so it must wait for them before it moves the clock.
 */
#include "platform/av/render_synchronizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/av/audio_converter.h"
#include "platform/av/audio_renderer.h"
#include "platform/av/testing/test_media.h"
#include "platform/av/video_renderer.h"
#include "platform/dispatch/clock.h"

namespace av {
namespace {

using namespace av::testing;
using namespace std::chrono_literals;

class SynchronizerTest : public ::testing::Test {
protected:
    // Runs what is still queued while the virtual clock exists; the clock is a member and is
    // destroyed only after TearDown.
    void TearDown() override { dispatch::mainExecutor().drain(); }
    void advance(dispatch::Duration d) {
        // The clock moves before the drain, so work that the new time makes due on the main
        // executor has run when this returns.
        clock.advance(d);
        dispatch::mainExecutor().drain();
    }
    dispatch::ScopedVirtualClock clock;
};

TEST_F(SynchronizerTest, RateTimeAndObservers) {
    CMTime host = CMClockGetTime(CMClockGetHostTimeClock());
    advance(250ms);
    // Only the difference is checked, because the host clock's starting value is arbitrary: 250 ms
    // is 1/4 s.
    EXPECT_EQ(CMTimeSubtract(CMClockGetTime(CMClockGetHostTimeClock()), host), CMTimeMake(1, 4));
    auto sync = AVSampleBufferRenderSynchronizer::create();
    EXPECT_EQ(sync->currentTime(), kCMTimeZero);
    advance(1s);
    EXPECT_EQ(sync->currentTime(), kCMTimeZero) << "stopped until a rate is set";
    sync->setRate(1, CMTimeMake(10, 1));
    advance(500ms);
    EXPECT_EQ(sync->currentTime(), CMTimeMake(105, 10));
    // A rate set without a time keeps the position: 10.5 s + 2 x 0.5 s = 11.5 s, and rate 0 then
    // holds 11.5 s.
    sync->setRate(2);
    advance(500ms);
    EXPECT_EQ(sync->currentTime(), CMTimeMake(115, 10));
    sync->setRate(0);
    advance(5s);
    EXPECT_EQ(sync->currentTime(), CMTimeMake(115, 10));

    std::vector<CMTime> seen;
    sync->setRate(1, kCMTimeZero);
    auto observer =
        sync->addPeriodicTimeObserver(CMTimeMake(1, 2), dispatch::mainExecutor(), [&](CMTime t) { seen.push_back(t); });
    advance(2s);
    // At rate 1, 2 s with a 0.5 s interval gives calls at 0.5, 1, 1.5 and 2 s, and none for the
    // start at 0.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], CMTimeMake(1, 2));
    EXPECT_EQ(seen[3], CMTimeMake(2, 1));
    sync->removeTimeObserver(observer);
    advance(2s);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(SynchronizerTest, AddsAndRemovesRenderersAtATime) {
    auto sync = AVSampleBufferRenderSynchronizer::create();
    auto video = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor());
    auto audio = AVSampleBufferAudioRenderer::create(dispatch::mainExecutor(), std::make_shared<NullAudioOutput>());
    sync->addRenderer(video);
    sync->addRenderer(audio);
    // A repeated add must not create a second entry: three calls, two renderers.
    sync->addRenderer(video);
    ASSERT_EQ(sync->renderers().size(), 2u);
    EXPECT_EQ(video->timebase(), sync->timebase());
    sync->setRate(1, kCMTimeZero);
    bool removed = false;
    sync->removeRenderer(audio, CMTimeMake(1, 1), [&](bool ok) { removed = ok; });
    advance(500ms);
    EXPECT_FALSE(removed);
    EXPECT_EQ(sync->renderers().size(), 2u);
    // The timeline is now at 0.5 + 0.6 = 1.1 s, past the removal time of 1 s.
    advance(600ms);
    EXPECT_TRUE(removed);
    ASSERT_EQ(sync->renderers().size(), 1u);
    EXPECT_EQ(audio->timebase(), nullptr);
}

TEST_F(SynchronizerTest, TheClockRunsThroughAnAudioUnderrun) {
    auto sync = AVSampleBufferRenderSynchronizer::create();
    auto out = std::make_shared<NullAudioOutput>();
    auto audio = AVSampleBufferAudioRenderer::create(dispatch::mainExecutor(), out);
    sync->addRenderer(audio);
    AVAudioPCMBuffer pcm(*AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, true), 4800);
    pcm.setFrameLength(4800);
    audio->enqueue(pcm.makeSampleBuffer(kCMTimeZero));  // 0.1 s of sound
    sync->setRate(1, kCMTimeZero);
    advance(100ms);
    EXPECT_EQ(out->framesWritten(), 4800u);
    EXPECT_EQ(out->endTime(), CMTimeMake(1, 10));
    advance(400ms);  // nothing to play
    // The whole 0.4 s gap counts as one underrun, however many times the renderer found nothing to
    // play.
    EXPECT_EQ(audio->underrunCount(), 1u);
    EXPECT_EQ(sync->currentTime(), CMTimeMake(1, 2));
    // Sound for 0.5 s on plays from where the clock is.
    audio->enqueue(pcm.makeSampleBuffer(CMTimeMake(1, 2)));
    advance(100ms);
    // Two buffers of 4800 frames; the silent gap adds nothing to the count, while the end time
    // moves to 0.5 + 0.1 = 0.6 s.
    EXPECT_EQ(out->framesWritten(), 9600u);
    EXPECT_EQ(out->endTime(), CMTimeMake(6, 10));
    // Sound for a time long gone is skipped, not played late.
    audio->enqueue(pcm.makeSampleBuffer(CMTimeMake(2, 10)));
    // The clock was at 0.6 s when this buffer for 0.2 to 0.3 s arrived, so all 4800 frames count
    // as late and the written total stays 9600.
    advance(100ms);
    EXPECT_EQ(out->framesWritten(), 9600u);
    EXPECT_EQ(audio->lateFramesSkipped(), 4800u);
    // Non-PCM input fails the renderer with an error instead of playing noise.
    CMFormatDescription::Ref aac;
    AudioStreamBasicDescription asbd;
    asbd.mSampleRate = 48000;
    asbd.mFormatID = kAudioFormatMPEG4AAC;
    asbd.mChannelsPerFrame = 2;
    ASSERT_EQ(CMAudioFormatDescriptionCreate(asbd, std::nullopt, {}, {}, aac), noErr);
    CMSampleBuffer::Ref compressed;
    // The payload is arbitrary, as only the AAC format matters here. The empty size list skips
    // createReady's check of sizes against the data.
    CMSampleBuffer::createReady(std::make_shared<const Bytes>(Bytes{1, 2, 3}), aac, 1,
                                {kCMTimeInvalid, kCMTimeZero, kCMTimeInvalid}, {}, compressed);
    audio->enqueue(compressed);
    // Checked without an advance, so the renderer must fail within enqueue itself.
    EXPECT_EQ(audio->status(), AVQueuedSampleBufferRenderingStatus::failed);
    EXPECT_EQ(audio->error(), kAudioRendererUnsupportedFormatErr);
}

// Decodes a clip's AAC track to interleaved float sample buffers through the converter.
std::vector<CMSampleBuffer::Ref> decodeAudio(const std::vector<AVPacket*>& packets, const AVStream* s) {
    std::vector<CMSampleBuffer::Ref> out;
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, s->codecpar);
    // Lets libavcodec adjust timestamps when it discards priming samples; packet times are in the
    // stream's time base.
    ctx->pkt_timebase = s->time_base;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    // The AAC decoder gives planar float, one plane per channel, hence the non-interleaved source
    // format and the copy per channel below, at 4 bytes a sample.
    auto from = *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, ctx->sample_rate,
                                     std::uint32_t(ctx->ch_layout.nb_channels), false);
    auto to = *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, ctx->sample_rate,
                                   std::uint32_t(ctx->ch_layout.nb_channels), true);
    auto converter = AVAudioConverter::make(from, to);
    EXPECT_NE(converter, nullptr);
    AVFrame* frame = av_frame_alloc();
    for (AVPacket* p : packets) {
        avcodec_send_packet(ctx, p);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // A new input buffer for each frame, because the decoder reuses `frame` and the
            // converter gets shared ownership of what it is handed.
            auto in = std::make_shared<AVAudioPCMBuffer>(from, std::uint32_t(frame->nb_samples));
            for (std::uint32_t c = 0; c < from.channelCount(); ++c)
                std::memcpy(in->data(c), frame->extended_data[c], std::size_t(frame->nb_samples) * 4);
            in->setFrameLength(std::uint32_t(frame->nb_samples));
            AVAudioPCMBuffer pcm(to, std::uint32_t(frame->nb_samples));
            bool given = false;
            auto status = converter->convert(
                pcm, [&](std::uint32_t, AVAudioConverterInputStatus& st) -> std::shared_ptr<const AVAudioPCMBuffer> {
                    // The converter may ask again within one call. Without this flag it would
                    // receive the same frame twice.
                    if (given) {
                        st = AVAudioConverterInputStatus::noDataNow;
                        return nullptr;
                    }
                    given = true;
                    st = AVAudioConverterInputStatus::haveData;
                    return in;
                });
            EXPECT_EQ(status, AVAudioConverterOutputStatus::haveData);
            // Skipped only after conversion, so the converter still sees every decoded frame in
            // order. AV_NOPTS_VALUE is negative too, so frames without a timestamp are also
            // dropped.
            if (frame->best_effort_timestamp < 0) continue;  // priming samples before 0
            out.push_back(pcm.makeSampleBuffer(toTime(frame->best_effort_timestamp, s->time_base)));
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

TEST_F(SynchronizerTest, AudioAndVideoStayWithinAFrameOverThirtySeconds) {
    TempDir dir;
    std::string path = dir.file("av.mp4");
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc2=s=96x64:r=25:d=30 -f lavfi -i sine=frequency=440:sample_rate=48000:d=30 "
               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -shortest " +
               path));
    Demuxer d(path);
    AVStream* vs = d.stream(AVMEDIA_TYPE_VIDEO);
    AVStream* as = d.stream(AVMEDIA_TYPE_AUDIO);
    auto vformat = CMFormatDescription::makeFromStream(vs);
    std::vector<AVPacket*> vpackets, apackets;
    {
        AVPacket* p = av_packet_alloc();
        while (av_read_frame(d.ctx, p) >= 0) {
            (p->stream_index == vs->index ? vpackets : apackets).push_back(p);
            // The vector now owns the packet just read, so the next read needs a new one. The last
            // one allocated stays unused and is freed after the loop.
            p = av_packet_alloc();
        }
        av_packet_free(&p);
    }
    // 30 s at 25 frames per second.
    ASSERT_EQ(vpackets.size(), 750u);
    auto audioSamples = decodeAudio(apackets, as);
    // AAC carries 1024 samples a frame, so 30 s at 48000 Hz is about 1406 buffers; the bound
    // leaves room for the ends.
    ASSERT_GT(audioSamples.size(), 1000u);

    auto sync = AVSampleBufferRenderSynchronizer::create();
    auto vout = std::make_shared<NullVideoOutput>();
    auto aout = std::make_shared<NullAudioOutput>();
    auto video = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor(), vout);
    auto audio = AVSampleBufferAudioRenderer::create(dispatch::mainExecutor(), aout);
    sync->addRenderer(video);
    sync->addRenderer(audio);
    std::size_t vi = 0, ai = 0;
    // Tops up both renderers until they refuse more or the clip runs out. The indexes live outside
    // the lambda, so each call goes on where the last one stopped.
    auto feed = [&] {
        while (vi < vpackets.size() && video->isReadyForMoreMediaData()) {
            auto s = sampleFromPacket(vpackets[vi], vs, vformat);
            // No later packet will push out pictures the decoder still holds, so the last sample
            // asks for a drain.
            if (++vi == vpackets.size()) s->setAttachment(kCMSampleBufferAttachmentKey_DrainAfterDecoding, true);
            video->enqueue(s);
        }
        while (ai < audioSamples.size() && audio->isReadyForMoreMediaData()) audio->enqueue(audioSamples[ai++]);
        // Decoding runs on real threads: let it catch up before virtual time moves on.
        video->waitForPendingDecodes();
        dispatch::mainExecutor().drain();
    };
    // Queues the first pictures and sound before the timeline starts, so neither renderer begins
    // empty.
    feed();
    sync->setRate(1, kCMTimeZero);
    double worst = 0;
    int checks = 0;
    // 2990 steps of 10 ms reach 29.90 s, just short of the clip's end, so running out of media
    // cannot be mistaken for an underrun.
    for (int step = 1; step <= 2990; ++step) {
        feed();
        advance(10ms);
        CMTime shown = vout->lastTime();
        CMTime heard = aout->endTime();
        ASSERT_TRUE(shown.isValid());
        if (!heard.isValid()) continue;
        // Compares the time of the picture on show with the end of the sound written. A picture
        // stays up for 1/25 = 0.04 s, which sets the limit below.
        double gap = std::abs(shown.seconds() - heard.seconds());
        worst = std::max(worst, gap);
        ++checks;
    }
    // Guards against passing with little compared: at most 89 of the 2990 steps may lack an audio
    // time.
    EXPECT_GT(checks, 2900);
    EXPECT_LT(worst, 0.04) << "audio and video drifted apart by more than one frame";
    EXPECT_EQ(video->videoPerformanceMetrics().numberOfDroppedFrames, 0u);
    // Frame 747 is due at 747 x 0.04 = 29.88 s and the next at 29.92 s, after the loop ends;
    // counting from frame 0 gives 748.
    EXPECT_EQ(vout->displayedCount(), 748u);  // 0 .. 29.88 s
    EXPECT_EQ(audio->underrunCount(), 0u);
    freePackets(vpackets);
    freePackets(apackets);
}

}  // namespace
}  // namespace av
