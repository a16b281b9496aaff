/*
 * Checks the renderer against a virtual clock, so that each picture's timing is exact and no real
 * time passes. A test enqueues samples, drains the main executor to run the presentation passes,
 * then steps the clock and compares the log, the metrics and what the output received. Plain
 * pictures cover timing and readiness; short clips made with ffmpeg cover decoding, a lost session
 * and a format change. Those clips carry their frame number as a barcode, which shows exactly
 * which picture ended up on screen.
 */
#include "platform/av/video_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/av/testing/test_media.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/notification_center.h"

namespace av {
namespace {

using namespace av::testing;
using namespace std::chrono_literals;
using Kind = PresentationEvent::Kind;

// Makes an already decoded sample, so no session is involved. Its time is index / fps: picture(3)
// is due at 3/25, or 0.12 s. The pixels are left unset, as these tests look at times alone.
CMSampleBuffer::Ref picture(int index, int fps = 25) {
    auto image = CVPixelBuffer::create(32, 16, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    CMFormatDescription::Ref fd;
    CMVideoFormatDescriptionCreateForImageBuffer(*image, fd);
    CMSampleBuffer::Ref s;
    CMSampleBuffer::createReadyWithImageBuffer(image, fd, {CMTimeMake(1, fps), CMTimeMake(index, fps), kCMTimeInvalid},
                                               s);
    return s;
}

class VideoRendererTest : public ::testing::Test {
protected:
    // The main executor and the decoder faults are shared by the whole process, so leftover tasks
    // and faults would reach the next test. The virtual clock is a member and still in place while
    // this drains.
    void TearDown() override {
        dispatch::mainExecutor().drain();
        VTDecompressionFaults::reset();
    }
    // Timers run their passes on the main executor, so stepping the clock without draining could
    // leave a due picture unshown.
    void advance(dispatch::Duration d) {
        clock.advance(d);
        dispatch::mainExecutor().drain();
    }
    dispatch::ScopedVirtualClock clock;
};

TEST_F(VideoRendererTest, ShowsTheNewestDueFrameDropsLateOnesAndHoldsTheLast) {
    auto sync = AVSampleBufferRenderSynchronizer::create();
    auto output = std::make_shared<NullVideoOutput>();
    auto renderer = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor(), output);
    sync->addRenderer(renderer);
    int readinessChanges = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(AVSampleBufferDisplayLayerReadyForDisplayDidChangeNotification), renderer.get(),
        [&](const foundation::Notification&) { ++readinessChanges; });
    // No pass has run yet, so nothing is on screen.
    EXPECT_FALSE(renderer->isReadyForDisplay());
    // Five pictures, for 0 to 0.16 s, all enqueued before the timeline moves.
    for (int i = 0; i < 5; ++i) renderer->enqueue(picture(i));
    dispatch::mainExecutor().drain();
    EXPECT_TRUE(renderer->isReadyForDisplay());
    // Paused at 0: the first picture shows, nothing else.
    ASSERT_EQ(renderer->presentationLog().size(), 1u);
    sync->setRate(1, kCMTimeZero);
    for (int i = 0; i < 4; ++i) advance(40ms);  // on time: 1..4
    // The timeline goes from 0.16 to 0.32 s with an empty queue, so the log gains nothing: one
    // entry from the paused start and four from the steps.
    advance(160ms);                             // nothing queued: 4 stays up
    EXPECT_EQ(renderer->presentationLog().size(), 5u);
    // 5..9 arrive at 0.32 s: 5, 6, 7 are late, 8 is due now, 9 on time.
    for (int i = 5; i < 10; ++i) renderer->enqueue(picture(i));
    // This pass finds four due pictures at 8/25, drops three, shows 8 and sets a timer for 9.
    dispatch::mainExecutor().drain();
    // One step of a second passes over the time of picture 9, yet the log must have it at 9/25:
    // the timer decides when it shows, not the size of the step.
    advance(1s);
    std::vector<PresentationEvent> expected = {
        {Kind::displayed, CMTimeMake(0, 25), CMTimeMake(0, 25)},
        {Kind::displayed, CMTimeMake(1, 25), CMTimeMake(1, 25)},
        {Kind::displayed, CMTimeMake(2, 25), CMTimeMake(2, 25)},
        {Kind::displayed, CMTimeMake(3, 25), CMTimeMake(3, 25)},
        {Kind::displayed, CMTimeMake(4, 25), CMTimeMake(4, 25)},
        {Kind::dropped, CMTimeMake(5, 25), CMTimeMake(8, 25)},
        {Kind::dropped, CMTimeMake(6, 25), CMTimeMake(8, 25)},
        {Kind::dropped, CMTimeMake(7, 25), CMTimeMake(8, 25)},
        {Kind::displayed, CMTimeMake(8, 25), CMTimeMake(8, 25)},
        {Kind::displayed, CMTimeMake(9, 25), CMTimeMake(9, 25)},
    };
    auto log = renderer->presentationLog();
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].kind, expected[i].kind) << i;
        EXPECT_EQ(log[i].presentationTime, expected[i].presentationTime) << i;
        EXPECT_EQ(log[i].timelineTime, expected[i].timelineTime)
            << i << " at " << CMTimeCopyDescription(log[i].timelineTime);
    }
    // Ten pictures less the three dropped. The output is not told about dropped ones.
    EXPECT_EQ(output->displayedCount(), 7u);
    EXPECT_EQ(output->lastTime(), CMTimeMake(9, 25));
    ASSERT_NE(renderer->copyDisplayedPixelBuffer(), nullptr);
    auto m = renderer->videoPerformanceMetrics();
    EXPECT_EQ(m.totalNumberOfFrames, 10u);
    EXPECT_EQ(m.numberOfDroppedFrames, 3u);

    // A picture older than the one on screen never steps the picture back.
    renderer->enqueue(picture(3));
    // The timeline is far past 0.12 s, so picture 3 is due at once, but it lies before the 0.36 s
    // of the picture on screen.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(renderer->presentationLog().back().kind, Kind::dropped);
    EXPECT_EQ(output->lastTime(), CMTimeMake(9, 25));

    renderer->flush();
    EXPECT_TRUE(renderer->isReadyForDisplay()) << "a plain flush keeps the picture up";
    renderer->flushRemovingDisplayedImage(true);
    EXPECT_EQ(renderer->copyDisplayedPixelBuffer(), nullptr);
    EXPECT_FALSE(renderer->isReadyForDisplay());
    // One change when the first picture came up and one when it was removed; the plain flush in
    // between posts none.
    EXPECT_EQ(readinessChanges, 2);
    // The output was cleared too, which resets its last time.
    EXPECT_FALSE(output->lastTime().isValid());
}

// Checks that a feeder is called while there is room, held back at the capacity and left alone
// once stopped.
TEST_F(VideoRendererTest, CapacityAndReadinessCallback) {
    auto sync = AVSampleBufferRenderSynchronizer::create();
    auto renderer = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor());
    sync->addRenderer(renderer);
    // Set before the block is registered, as the default capacity would let the first call enqueue
    // far more than three.
    renderer->setCapacity(3);
    int fed = 0;
    // The locals are captured by reference, so the block does not own the renderer that holds it.
    // The limit of 20 ends the loop if readiness should fail to.
    renderer->requestMediaDataWhenReady(dispatch::mainExecutor(), [&] {
        while (renderer->isReadyForMoreMediaData() && fed < 20) renderer->enqueue(picture(fed++));
    });
    dispatch::mainExecutor().drain();
    EXPECT_EQ(fed, 4);  // 0, 1, 2 fill it; 0 is shown at once (paused at 0), which makes room for 3
    EXPECT_FALSE(renderer->isReadyForMoreMediaData());
    sync->setRate(1, kCMTimeZero);
    // Each step shows one picture and frees one place, which the block fills again: from 4 fed,
    // ten steps lead to 14. The check below leaves some slack.
    for (int i = 0; i < 10; ++i) advance(40ms);
    EXPECT_GE(fed, 12);
    renderer->stopRequestingMediaData();
    int before = fed;
    for (int i = 0; i < 10; ++i) advance(40ms);
    // The count was still below the block's own limit of 20, so it is the stop that holds it, even
    // though the shown pictures keep freeing places.
    EXPECT_EQ(fed, before);
}

// Follows compressed samples from the decoder to the screen, then takes the session away and
// checks that a flush, and nothing before it, makes the renderer ready again.
TEST_F(VideoRendererTest, DecodesCompressedSamplesAndAsksForAFlushWhenTheSessionIsLost) {
    TempDir dir;
    std::string path = dir.file("c.mp4");
    // At 25 frames a second, 0.8 s gives 20 frames. A key frame at least every 10 lets the second
    // half decode by itself after the flush.
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.8) + " -pix_fmt yuv420p -c:v libx264 -g 10 " + path));
    Demuxer d(path);
    AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
    auto format = CMFormatDescription::makeFromStream(s);
    auto packets = d.packets(s);
    ASSERT_EQ(packets.size(), 20u);

    auto sync = AVSampleBufferRenderSynchronizer::create();
    auto output = std::make_shared<NullVideoOutput>();
    auto renderer = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor(), output);
    sync->addRenderer(renderer);
    int flushChanges = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(AVSampleBufferVideoRendererRequiresFlushToResumeDecodingDidChangeNotification), renderer.get(),
        [&](const foundation::Notification&) { ++flushChanges; });

    for (int i = 0; i < 10; ++i) {
        auto sample = sampleFromPacket(packets[i], s, format);
        if (i < 2) sample->setSampleAttachment(kCMSampleAttachmentKey_DoNotDisplay, true);  // decoded, never shown
        // No later sample follows to push out pictures the decoder holds back for reordering, so
        // the last one asks for them.
        if (i == 9) sample->setAttachment(kCMSampleBufferAttachmentKey_DrainAfterDecoding, true);
        renderer->enqueue(sample);
    }
    // First the decoder has to answer, then the executor has to run the passes; the timeline
    // starts once the pictures are queued.
    renderer->waitForPendingDecodes();
    dispatch::mainExecutor().drain();
    sync->setRate(1, kCMTimeZero);
    for (int i = 0; i < 10; ++i) advance(40ms);
    // Ten samples less the two hidden ones.
    ASSERT_EQ(output->displayedCount(), 8u);
    for (const auto& e : renderer->presentationLog()) {
        // Times are compared with the packets' own, because packets come in decoding order and the
        // second one need not be the second picture.
        EXPECT_NE(e.presentationTime, toTime(packets[0]->pts, s->time_base));
        EXPECT_NE(e.presentationTime, toTime(packets[1]->pts, s->time_base));
    }
    auto shown = renderer->copyDisplayedPixelBuffer();
    ASSERT_NE(shown, nullptr);
    // Frames count from 0, so 9 is the last of the ten enqueued.
    EXPECT_EQ(readBarcode(shown->baseAddressOfPlane(0), shown->bytesPerRowOfPlane(0), 160, 64), 9);
    EXPECT_EQ(renderer->status(), AVQueuedSampleBufferRenderingStatus::rendering);

    // The system takes the decoder away: the renderer asks for a flush and takes nothing until then.
    renderer->flush();
    // Set after the flush has dropped the old session, so the fault meets the new one created by
    // the next sample.
    VTDecompressionFaults::invalidateSessionsAfterFrames(2);
    for (int i = 10; i < 15; ++i) renderer->enqueue(sampleFromPacket(packets[i], s, format));
    renderer->waitForPendingDecodes();
    dispatch::mainExecutor().drain();
    EXPECT_TRUE(renderer->requiresFlushToResumeDecoding());
    // The queue has room, but a required flush alone makes the renderer unready.
    EXPECT_FALSE(renderer->isReadyForMoreMediaData());
    // The earlier plain flush posted nothing, as none was required then, and further samples lost
    // with the session add no second post.
    EXPECT_EQ(flushChanges, 1);
    VTDecompressionFaults::reset();
    renderer->flush();
    EXPECT_FALSE(renderer->requiresFlushToResumeDecoding());
    // Clearing the requirement is a change as well, so the flush posts once more.
    EXPECT_EQ(flushChanges, 2);
    EXPECT_TRUE(renderer->isReadyForMoreMediaData());
    freePackets(packets);
}

// Plays two clips of different sizes in a row and checks that the pictures held by the first
// session all appear before the second takes over.
TEST_F(VideoRendererTest, AFormatChangeLosesNoPicture) {
    TempDir dir;
    std::string a = dir.file("a.mp4"), b = dir.file("b.mp4");
    // B-frames make the decoder hold pictures back, so some are still inside it when the format
    // changes. Each clip has 0.4 s, or 10 frames.
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.4) + " -pix_fmt yuv420p -c:v libx264 -bf 3 " + a));
    ASSERT_TRUE(ffmpeg(barcodeSource(96, 48, 25, 0.4) + " -pix_fmt yuv420p -c:v libx264 -bf 3 " + b));
    auto sync = AVSampleBufferRenderSynchronizer::create();
    auto output = std::make_shared<NullVideoOutput>();
    auto renderer = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor(), output);
    renderer->setCapacity(64);
    sync->addRenderer(renderer);
    int clip = 0;
    for (const std::string& path : {a, b}) {
        Demuxer d(path);
        AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
        auto format = CMFormatDescription::makeFromStream(s);
        auto packets = d.packets(s);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            auto sample = sampleFromPacket(packets[i], s, format);
            // The second clip follows the first on the timeline.
            CMSampleBuffer::Ref shifted;
            // The second clip moves by 10/25, or 0.4 s, so its first picture follows the first
            // clip's last at 9/25. Presentation and decoding times move alike, which keeps their
            // relation.
            CMTime offset = CMTimeMake(clip * 10, 25);
            sample->createCopyWithNewTiming({sample->duration(), CMTimeAdd(sample->presentationTimeStamp(), offset),
                                             CMTimeAdd(sample->decodeTimeStamp(), offset)},
                                            shifted);
            // Only the second clip asks for a drain. The first clip's held pictures must come out
            // through the renderer's own handling of the format change.
            if (clip == 1 && i + 1 == packets.size())
                shifted->setAttachment(kCMSampleBufferAttachmentKey_DrainAfterDecoding, true);
            renderer->enqueue(shifted);
        }
        freePackets(packets);
        ++clip;
    }
    renderer->waitForPendingDecodes();
    dispatch::mainExecutor().drain();
    sync->setRate(1, kCMTimeZero);
    // One second in all, past the last picture at 19/25, or 0.76 s.
    for (int i = 0; i < 25; ++i) advance(40ms);
    auto log = renderer->presentationLog();
    // Ten from each clip. Shown without a drop and without a gap, they prove that none was lost in
    // the change.
    ASSERT_EQ(log.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(log[i].kind, Kind::displayed);
        EXPECT_EQ(log[i].presentationTime, CMTimeMake(i, 25));
    }
    auto last = renderer->copyDisplayedPixelBuffer();
    // The width tells the clips apart, since the barcodes count from 0 in both.
    EXPECT_EQ(last->width(), 96);
    EXPECT_EQ(readBarcode(last->baseAddressOfPlane(0), last->bytesPerRowOfPlane(0), 96, 48), 9);
}

// A sample the decoder rejects must be reported with its status and counted. No synchronizer is
// needed, because the failure is posted when the decoder answers and not by a presentation pass.
TEST_F(VideoRendererTest, ReportsDecodeFailures) {
    TempDir dir;
    std::string path = dir.file("e.mp4");
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.2) + " -pix_fmt yuv420p -c:v libx264 " + path));
    Demuxer d(path);
    // The format comes from a real clip, so the session can be created and the failure falls on
    // the sample itself.
    auto format = CMFormatDescription::makeFromStream(d.stream(AVMEDIA_TYPE_VIDEO));
    auto renderer = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor());
    std::optional<OSStatus> reported;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(AVSampleBufferVideoRendererDidFailToDecodeNotification), renderer.get(),
        [&](const foundation::Notification& n) {
            // The status travels in the notification's user info as an OSStatus; any_cast would
            // throw for another type.
            auto it = n.userInfo.find(std::string(AVSampleBufferVideoRendererDidFailToDecodeNotificationErrorKey));
            if (it != n.userInfo.end()) reported = std::any_cast<OSStatus>(it->second);
        });
    CMSampleBuffer::Ref bad;
    CMSampleBuffer::createReady(std::make_shared<const Bytes>(Bytes{0, 0, 0, 90, 0x65}), format, 1,
                                {kCMTimeInvalid, kCMTimeZero, kCMTimeInvalid}, {}, bad);
    renderer->enqueue(bad);
    renderer->waitForPendingDecodes();
    dispatch::mainExecutor().drain();
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(*reported, kVTVideoDecoderBadDataErr);
    EXPECT_EQ(renderer->videoPerformanceMetrics().numberOfCorruptedFrames, 1u);
}

}  // namespace
}  // namespace av
