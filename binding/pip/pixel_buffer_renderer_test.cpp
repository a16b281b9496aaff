/*
 * Drives the renderer against a scripted layer and checks which samples get through, in what
 * state, and how pools are sized. display() only fills the mailbox and posts a drain;
 * clock.runUntilIdle() then lets that drain run. Whatever a test does between the two calls
 * therefore happens while the frame is still waiting, which is how replacement, stale generations
 * and a cleared layer are provoked.
 */
#include "binding/pip/pixel_buffer_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

// A layer stand-in that writes down what the renderer asked of it.
struct ScriptedLayer {
    // A flush does not change this value, so a test that sets it to failed must set it back
    // itself.
    av::AVQueuedSampleBufferRenderingStatus status = av::AVQueuedSampleBufferRenderingStatus::rendering;
    bool ready = true;
    int flushes = 0;
    // Holds the samples strongly, so their buffers and attachments can be examined after the
    // drain.
    std::vector<std::pair<DisplayLayer*, av::CMSampleBuffer::Ref>> enqueued;

    // The lambdas capture this object, so it must outlive any drain that uses them. Since
    // requiresFlush is fixed to false, only a failed status can cause a flush.
    PixelBufferDisplayLayerAPI api() {
        return {[this](DisplayLayer&) { return status; }, [](DisplayLayer&) { return false; },
                [this](DisplayLayer&) { ++flushes; }, [this](DisplayLayer&) { return ready; },
                [this](DisplayLayer& l, const av::CMSampleBuffer::Ref& s) { enqueued.emplace_back(&l, s); }};
    }
};

class PixelBufferRendererTest : public ::testing::Test {
protected:
    PixelBufferRendererTest() : layer(DisplayLayer::create(dispatch::mainExecutor())) {}
    av::CVPixelBuffer::Ref frame() { return av::CVPixelBuffer::create(64, 36, av::kCVPixelFormatType_32BGRA); }

    dispatch::TestClock clock;
    std::shared_ptr<DisplayLayer> layer;
    ScriptedLayer script;
};

TEST_F(PixelBufferRendererTest, TheNewestFrameWinsTheMailbox) {
    // The null queue makes the renderer create its own serial executor.
    auto r = PixelBufferRenderer::make(layer, nullptr, script.api());
    r->display(frame());
    auto second = frame();
    r->display(second);
    clock.runUntilIdle();
    ASSERT_EQ(script.enqueued.size(), 1u);
    EXPECT_EQ(script.enqueued[0].second->imageBuffer(), second);
    auto c = r->enqueueCounters();
    // The second display() found the first frame still waiting, replaced it and reused its drain:
    // two frames shown, one drain scheduled, one sample drained.
    EXPECT_EQ(c.replacementCount, 1u);
    EXPECT_EQ(c.scheduledDrainCount, 1u);
    EXPECT_EQ(c.drainedSampleCount, 1u);
    // One description serves every frame of a generation while it fits.
    r->display(frame());
    clock.runUntilIdle();
    EXPECT_EQ(r->formatDescriptionCreationCount(), 1u);
    EXPECT_EQ(script.enqueued.size(), 2u);
    // No timebase was set, so the renderer does not regard playback as paused.
    EXPECT_FALSE(script.enqueued[1].second->sampleAttachment(av::kCMSampleAttachmentKey_DisplayImmediately));
}

TEST_F(PixelBufferRendererTest, StaleGenerationsForeignLayersAndAClearedLayerReachNothing) {
    auto r = PixelBufferRenderer::make(layer, nullptr, script.api());
    r->display(frame());
    r->resetPoolAndAdvanceGeneration();  // the frame in the mailbox is of generation 0
    clock.runUntilIdle();
    EXPECT_TRUE(script.enqueued.empty());
    // The reset moved the renderer to generation 1, so a request for generation 0 gets null even
    // though the buffer itself is fine.
    EXPECT_EQ(r->formatDescription(*frame(), 0), nullptr);

    // A sample made for another layer is never given to this renderer's layer, nor to the other.
    auto other = DisplayLayer::create(dispatch::mainExecutor());
    av::CMFormatDescription::Ref description;
    ASSERT_EQ(av::CMVideoFormatDescriptionCreateForImageBuffer(*frame(), description), av::noErr);
    av::CMSampleBuffer::Ref sample;
    ASSERT_EQ(av::CMSampleBuffer::createReadyWithImageBuffer(
                  frame(), description, {av::CMTimeMake(1, 30), av::CMTimeMake(0, 1), av::kCMTimeInvalid}, sample),
              av::noErr);
    // The generation passed is the current one, leaving the layer mismatch as the sole reason for
    // refusal.
    r->enqueue(sample, r->renderGeneration(), other);
    clock.runUntilIdle();
    EXPECT_TRUE(script.enqueued.empty());

    r->display(frame());
    // Cleared after the sample was stored but before the drain, so the refusal has to come from
    // the check made at drain time.
    r->clearDisplayLayer();
    clock.runUntilIdle();
    EXPECT_TRUE(script.enqueued.empty());
}

TEST_F(PixelBufferRendererTest, AFailedLayerIsFlushedFirstAndABusyOneGetsNothing) {
    auto r = PixelBufferRenderer::make(layer, nullptr, script.api());
    script.status = av::AVQueuedSampleBufferRenderingStatus::failed;
    r->display(frame());
    clock.runUntilIdle();
    EXPECT_EQ(script.flushes, 1);
    // The scripted status is still failed after the flush, yet the sample goes through: once
    // flushed, only readiness decides.
    EXPECT_EQ(script.enqueued.size(), 1u);
    script.status = av::AVQueuedSampleBufferRenderingStatus::rendering;
    // With a healthy status and no readiness the frame is dropped without a flush, so both counts
    // stay at 1.
    script.ready = false;
    r->display(frame());
    clock.runUntilIdle();
    EXPECT_EQ(script.flushes, 1);
    EXPECT_EQ(script.enqueued.size(), 1u);
}

TEST_F(PixelBufferRendererTest, APausedTimebaseShowsFramesAtOnce) {
    auto r = PixelBufferRenderer::make(layer, nullptr, script.api());
    auto timebase = std::make_shared<av::CMTimebase>();
    // Rate 0 at 5/1 seconds: the first frame should carry a timestamp of 5.0 and the
    // display-immediately mark.
    timebase->setRateAndTime(0, av::CMTimeMake(5, 1));
    r->setTimebase(timebase);
    r->display(frame());
    clock.runUntilIdle();
    // Once the rate is 1 the next frame waits for its time, so it must not carry the mark.
    timebase->setRate(1);
    r->display(frame());
    clock.runUntilIdle();
    ASSERT_EQ(script.enqueued.size(), 2u);
    EXPECT_TRUE(script.enqueued[0].second->sampleAttachment(av::kCMSampleAttachmentKey_DisplayImmediately));
    EXPECT_EQ(av::CMTimeGetSeconds(script.enqueued[0].second->presentationTimeStamp()), 5.0);
    EXPECT_FALSE(script.enqueued[1].second->sampleAttachment(av::kCMSampleAttachmentKey_DisplayImmediately));
}

TEST(PixelBufferPoolSizingTest, BoundsAPoolToAbout96MiBOfFrames) {
    struct Case {
        std::int64_t w, h, minimum, threshold;
    };
    // 96 MiB over width x height x 4 bytes, clamped to 3...12; frames over 32 MiB get 1 and 3.
    for (auto c : {Case{640, 360, 12, 12}, Case{1920, 1080, 12, 12}, Case{2560, 1440, 6, 6}, Case{3840, 2160, 3, 3},
                   Case{4096, 2304, 1, 3}, Case{0, 0, 12, 12}, Case{1000, 0, 12, 12},
                   Case{std::numeric_limits<std::int64_t>::max(), 2, 1, 3}}) {
        // 3840 x 2160 needs 33,177,600 bytes, just under the 33,554,432 limit, and fits the budget
        // 3 times. 4096 x 2304 needs 37,748,736 and is over it. The largest 64-bit width times 2
        // is caught before the multiplication and treated like an oversized frame.
        EXPECT_EQ(PixelBufferRenderer::minimumBufferCount(c.w, c.h), c.minimum) << c.w << "x" << c.h;
        EXPECT_EQ(PixelBufferRenderer::allocationThreshold(c.w, c.h), c.threshold) << c.w << "x" << c.h;
    }
    // A pool refuses to grow past its threshold.
    auto pool = PixelBufferRenderer::makePool(3840, 2160);
    ASSERT_TRUE(pool);
    // Keeping the buffers here stops them from returning to the pool; the fourth request is
    // refused only because three are still in use.
    std::vector<av::CVPixelBuffer::Ref> out;
    for (int i = 0; i < 3; ++i) out.push_back(PixelBufferRenderer::takeBuffer(*pool));
    for (const auto& b : out) EXPECT_TRUE(b);
    EXPECT_FALSE(PixelBufferRenderer::takeBuffer(*pool));
}

}  // namespace
}  // namespace tesmora
