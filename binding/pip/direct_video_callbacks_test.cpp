/*
 * Checks the direct video path in three stages: the display-size arithmetic alone, then the
 * callbacks called by hand in libvlc's order, then a real libvlc instance playing a generated
 * clip. In the hand-driven tests a setup call swaps the slot's opaque for the output's own, and
 * lock, unlock, display and cleanup then take that one. Displayed pictures end in a recording
 * layer that keeps its samples, so a test can count them, read their bytes or starve the pool.
 * Delivery runs on a queue, so the tests run the clock until idle before they read the count.
 */
#include "binding/pip/direct_video_callbacks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "binding/player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"

namespace tesmora {
namespace {

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

struct GeometryCase {
    PixelBufferSourceGeometry geometry;
    // Unset means the geometry has to be refused, not shown unstretched.
    Size want;
};

// The plain case: coded and visible size agree, the offsets are 0 and the orientation is 0, so a
// case varies just the size and the pixel aspect ratio n:d.
PixelBufferSourceGeometry visible(std::uint32_t w, std::uint32_t h, std::uint32_t n, std::uint32_t d) {
    return {w, h, w, h, 0, 0, n, d, 0};
}

TEST(PixelBufferSourceGeometryTest, ShowsTheVisibleSizeStretchedOnlyByExactRatios) {
    // Wide pixels widen the picture: 720 * 16 / 15 = 768. Narrow ones heighten it: with 8:9 the
    // height becomes 480 * 9 / 8 = 540, although 720 * 8 / 9 = 640 would divide exactly too, so
    // growing is preferred to shrinking. With 3:7 neither 1000 * 7 / 3 nor 1000 * 3 / 7 is whole,
    // so there is no size. The 4:3 case falls back to 4 * 3 / 4 = 3 for the height, and the last
    // one to 2 * 1 / 2 = 1.
    const std::vector<GeometryCase> cases = {
        {visible(720, 576, 16, 15), std::make_pair(768u, 576u)},
        {visible(720, 480, 8, 9), std::make_pair(720u, 540u)},
        {visible(1000, 1000, 3, 7), std::nullopt},
        {visible(1920, 1080, 1, 1), std::make_pair(1920u, 1080u)},
        // Wide pixels whose width does not divide: the height shrinks instead.
        {visible(5, 4, 4, 3), std::make_pair(5u, 3u)},
        {{100, 100, 100, 100, 101, 0, 1, 1, 0}, std::nullopt},             // x offset beyond the coded width
        {{100, 100, 90, 100, 20, 0, 1, 1, 0}, std::nullopt},               // visible area runs out of the picture
        {{100, 100, 100, 100, 0, 0, 0, 1, 0}, std::nullopt},               // aspect-ratio term of 0
        {{100, 100, 100, 100, 0, 0, 1, 1, 8}, std::nullopt},               // orientation beyond 7
        {visible(4294967295u, 2, 2, 1), std::make_pair(4294967295u, 1u)},  // width would overflow
    };
    // The failure message carries the inputs, since the loop gives the cases no names.
    for (const auto& c : cases)
        EXPECT_EQ(c.geometry.displayDimensions(), c.want)
            << c.geometry.visibleWidth << "x" << c.geometry.visibleHeight << " " << c.geometry.sarNumerator << ":"
            << c.geometry.sarDenominator;
}

// Records what the renderer hands its layer, from the enqueue queue.
struct RecordingLayer {
    // Guards the samples: they are pushed from the enqueue queue while the test's thread counts or
    // clears them.
    std::mutex lock;
    std::vector<av::CMSampleBuffer::Ref> enqueued;
    // The last function captures this recorder by pointer, so the recorder has to outlive the
    // renderer that is given the API. The status function answers rendering on each call.
    PixelBufferDisplayLayerAPI api() {
        return {[](DisplayLayer&) { return av::AVQueuedSampleBufferRenderingStatus::rendering; },
                [](DisplayLayer&) { return false; }, [](DisplayLayer&) {}, [](DisplayLayer&) { return true; },
                [this](DisplayLayer&, const av::CMSampleBuffer::Ref& s) {
                    std::lock_guard guard(lock);
                    // Keeping the reference also keeps the sample's pixel buffer in use, which is
                    // what lets a test run the pool dry.
                    enqueued.push_back(s);
                }};
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return enqueued.size();
    }
};

// Stands in for libvlc's install and clear calls and notes their order. The handle and the opaque
// are ignored, so a made-up handle value will do.
struct RecordingAPI {
    std::vector<std::string> calls;
    DirectPiPVideoCallbackAPI api() {
        return {[this](std::uintptr_t, void*) { calls.push_back("install"); },
                [this](std::uintptr_t) { calls.push_back("clear"); }};
    }
};

class DirectVideoCallbacksTest : public ::testing::Test {
protected:
    // The initialisers follow the order of the members below: the recorders exist before the
    // renderer and the slot that call into them, and are destroyed after them.
    DirectVideoCallbacksTest()
        : layer(DisplayLayer::create(dispatch::mainExecutor())),
          renderer(PixelBufferRenderer::make(layer, nullptr, recorded.api())),
          lifetime(NativePlayerHandleLifetime::make(0x1234)),
          slot(std::make_unique<DirectPiPVideoCallbackSlot>(lifetime, renderer, calls.api())) {
        slot->install(renderer);
    }
    // The context keeps itself for libvlc until the native handle is released.
    ~DirectVideoCallbacksTest() override {
        // A test may have released the handle itself; the check keeps the initial owner from being
        // ended twice.
        if (!lifetime->isReleased()) lifetime->endInitialOwner();
    }

    // A 64x36 output opened as libvlc opens it; answers the output's opaque.
    void* open(unsigned w = 64, unsigned h = 36) {
        // Setup writes the output's own opaque over this local copy, so the slot's opaque stays
        // usable for another output.
        void* opaque = slot->opaque();
        char chroma[5] = "I420";
        unsigned width = w, height = h, pitches[5] = {}, lines[5] = {};
        // Setup answers 1 for one picture buffer and 0 for a refusal. A refusal becomes null here,
        // so a test can expect it as well as a success.
        if (DirectVideoCallbacks::formatSetup(&opaque, chroma, &width, &height, pitches, lines) != 1) return nullptr;
        EXPECT_EQ(std::string(chroma, 4), "BGRA");
        // BGRA takes four bytes a pixel, so 64 pixels need at least 256 bytes. A row may be
        // longer, which is why the real pitch is kept for the tests' memset calls.
        EXPECT_GE(pitches[0], w * 4);
        EXPECT_EQ(lines[0], h);
        pitch = pitches[0];
        return opaque;
    }

    // Declared first and so destroyed last: the objects below do their work while this clock
    // exists.
    dispatch::TestClock clock;
    RecordingLayer recorded;
    RecordingAPI calls;
    std::shared_ptr<DisplayLayer> layer;
    std::shared_ptr<PixelBufferRenderer> renderer;
    std::shared_ptr<NativePlayerHandleLifetime> lifetime;
    std::unique_ptr<DirectPiPVideoCallbackSlot> slot;
    unsigned pitch = 0;
};

// Two pictures are locked with no display between them, each filled with its own byte, so the byte
// that reaches the layer tells which one was shown.
TEST_F(DirectVideoCallbacksTest, OnlyTheLastLockedPictureIsDisplayedAndOnlyOnce) {
    void* out = open();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, slot->opaque());  // the output's own context now
    // Counted at setup and taken back at cleanup, as the end of this test checks.
    EXPECT_EQ(slot->context()->snapshot().openVoutCount, 1);

    void* planes[5] = {};
    void* first = DirectVideoCallbacks::lock(out, planes);
    ASSERT_NE(first, nullptr);
    // Fills whole rows, pitch times 36 lines, and not just the 256 visible bytes of each.
    std::memset(planes[0], 0x11, pitch * 36);
    DirectVideoCallbacks::unlock(out, first, planes);
    void* second = DirectVideoCallbacks::lock(out, planes);  // no display between: the first is dropped
    ASSERT_NE(second, nullptr);
    // The pointers have to differ, or the display calls below could not tell the replaced picture
    // from the pending one.
    ASSERT_NE(second, first);
    std::memset(planes[0], 0x22, pitch * 36);
    DirectVideoCallbacks::unlock(out, second, planes);

    DirectVideoCallbacks::display(out, first);  // replaced: ignored
    // Lets a wrongly accepted picture arrive, so that the count of 0 means something.
    clock.runUntilIdle();
    EXPECT_EQ(recorded.count(), 0u);
    DirectVideoCallbacks::display(out, second);
    DirectVideoCallbacks::display(out, second);  // already displayed: ignored
    clock.runUntilIdle();
    ASSERT_EQ(recorded.count(), 1u);
    auto shown = recorded.enqueued[0]->imageBuffer();
    ASSERT_TRUE(shown);
    // The picture that lock answers is the pixel buffer's own pointer, and the same buffer reaches
    // the layer without a copy.
    EXPECT_EQ(static_cast<void*>(shown.get()), second);
    EXPECT_EQ(shown->width(), 64);
    EXPECT_EQ(shown->pixelFormatType(), av::kCVPixelFormatType_32BGRA);
    EXPECT_EQ(shown->baseAddressOfPlane(0)[0], 0x22);
    // Back at 0, so the ignored display calls ended whatever they began as well.
    EXPECT_EQ(slot->context()->snapshot().activeCallbacks, 0);

    DirectVideoCallbacks::cleanup(out);
    EXPECT_EQ(slot->context()->snapshot().openVoutCount, 0);
}

TEST_F(DirectVideoCallbacksTest, AnExhaustedPoolLosesTheFrameButStillAnswersWritablePlanes) {
    void* out = open();
    ASSERT_NE(out, nullptr);
    // The layer keeps every sample: the pool (12 buffers at this size) runs dry.
    const auto limit = PixelBufferRenderer::allocationThreshold(64, 36);
    // Each round runs the queue until idle, so the recorder holds the buffer before the next lock
    // asks for another.
    for (std::int64_t i = 0; i < limit; ++i) {
        void* planes[5] = {};
        void* picture = DirectVideoCallbacks::lock(out, planes);
        ASSERT_NE(picture, nullptr) << i;
        DirectVideoCallbacks::unlock(out, picture, planes);
        DirectVideoCallbacks::display(out, picture);
        clock.runUntilIdle();
    }
    EXPECT_EQ(recorded.count(), static_cast<std::size_t>(limit));
    void* planes[5] = {};
    void* picture = DirectVideoCallbacks::lock(out, planes);
    // Null marks the lost frame. The same null then goes through unlock and display, which have to
    // accept it and enqueue nothing.
    EXPECT_EQ(picture, nullptr);
    // libvlc 3.0 copies the picture into whatever the lock answered: it must be real memory.
    ASSERT_NE(planes[0], nullptr);
    std::memset(planes[0], 0x33, pitch * 36);
    DirectVideoCallbacks::unlock(out, picture, planes);
    DirectVideoCallbacks::display(out, picture);
    clock.runUntilIdle();
    EXPECT_EQ(recorded.count(), static_cast<std::size_t>(limit));

    // Once the layer lets go, the buffers are used again.
    {
        // The guard sits in its own scope, so it is released before the callbacks are called
        // again.
        std::lock_guard guard(recorded.lock);
        recorded.enqueued.clear();
    }
    EXPECT_NE(DirectVideoCallbacks::lock(out, planes), nullptr);
    // The last picture is still locked and was not displayed, so cleanup has to cope with one left
    // pending.
    DirectVideoCallbacks::cleanup(out);
}

TEST_F(DirectVideoCallbacksTest, SetupRefusesBadGeometryForeignOpaquesAndAReleasedHandle) {
    char chroma[5] = "I420";
    unsigned w = 0, h = 0, pitches[5] = {}, lines[5] = {};
    // Each geometry breaks one rule: an x offset of 101 in a width of 100, an aspect-ratio term of
    // 0, an orientation of 8.
    for (const auto& g : {PixelBufferSourceGeometry{100, 100, 100, 100, 101, 0, 1, 1, 0},
                          PixelBufferSourceGeometry{100, 100, 100, 100, 0, 0, 0, 1, 0},
                          PixelBufferSourceGeometry{100, 100, 100, 100, 0, 0, 1, 1, 8}}) {
        void* opaque = slot->opaque();
        EXPECT_EQ(DirectVideoCallbacks::geometrySetup(&opaque, chroma, &g, &w, &h, pitches, lines), 0u);
        // A refusal leaves the opaque as it was; libvlc must not be handed a context that was not
        // opened.
        EXPECT_EQ(opaque, slot->opaque());
    }
    // Carries no tag of ours. Setup reads the memory behind an opaque before it can refuse it, so
    // the pointer has to lead to real memory.
    std::array<std::uint64_t, 32> foreign{};  // large enough to read a tag from
    void* notOurs = foreign.data();
    w = 64, h = 36;
    EXPECT_EQ(DirectVideoCallbacks::formatSetup(&notOurs, chroma, &w, &h, pitches, lines), 0u);
    void* none = nullptr;
    EXPECT_EQ(DirectVideoCallbacks::formatSetup(&none, chroma, &w, &h, pitches, lines), 0u);

    // The geometry-aware setup opens at the display size.
    PixelBufferSourceGeometry wide = visible(720, 576, 16, 15);
    void* opaque = slot->opaque();
    ASSERT_EQ(DirectVideoCallbacks::geometrySetup(&opaque, chroma, &wide, &w, &h, pitches, lines), 1u);
    // Width and height were 64 and 36 before the call and come back as 720 * 16 / 15 = 768 and
    // 576.
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(768u, 576u));
    DirectVideoCallbacks::cleanup(opaque);

    lifetime->endInitialOwner();  // the native handle is released
    EXPECT_EQ(open(), nullptr);
    // A refused setup must not leave an output counted as open.
    EXPECT_EQ(slot->context()->snapshot().openVoutCount, 0);
}

TEST_F(DirectVideoCallbacksTest, TheOpaqueIsGivenUpOnceWhenTheHandleIsGoneAndNoDisplayRuns) {
    std::weak_ptr<PixelBufferRendererCallbackContext> context = slot->context();
    // A plain reference, valid while the slot holds the context; it must not be used after the
    // slot is reset below.
    auto& c = *slot->context();
    std::shared_ptr<DirectVideoDisplayTarget> target;
    // On success this also hands over the renderer to draw to, and it has to be paired with
    // endCallback.
    ASSERT_TRUE(c.beginDisplay(target));  // a display is in flight
    EXPECT_EQ(target, renderer);
    lifetime->endInitialOwner();
    auto s = c.snapshot();
    EXPECT_TRUE(s.nativePlayerHandleReleased);
    EXPECT_FALSE(s.opaqueRetainReleased) << "given up under a running display";
    EXPECT_EQ(s.displayRenderer, nullptr);
    // The release was put off because of the running display, so the end of that display carries
    // it out.
    c.endCallback();
    EXPECT_TRUE(c.snapshot().opaqueRetainReleased);
    EXPECT_FALSE(c.beginDisplay(target)) << "a display after the retain went must not touch it";
    slot.reset();
    // Expiry proves that the context's reference to itself is gone; otherwise it would outlive its
    // slot.
    EXPECT_TRUE(context.expired());

    // Released with nothing in flight: at once.
    auto other = NativePlayerHandleLifetime::make(0x5678);
    auto second = std::make_unique<DirectPiPVideoCallbackSlot>(other, renderer, calls.api());
    std::weak_ptr<PixelBufferRendererCallbackContext> secondContext = second->context();
    other->endInitialOwner();
    EXPECT_TRUE(second->context()->snapshot().opaqueRetainReleased);
    second.reset();
    EXPECT_TRUE(secondContext.expired());
}

// Of the calls made here and in the fixture, four reach libvlc: the first install, the clear of
// detach, the install after it and the clear of the first retire. The second retire and the detach
// after it add nothing.
TEST_F(DirectVideoCallbacksTest, SlotsInstallOnceDetachForReuseAndRetireForGood) {
    EXPECT_EQ(calls.calls, std::vector<std::string>{"install"});
    slot->install(renderer);  // already installed: libvlc is not asked again
    EXPECT_EQ(calls.calls.size(), 1u);
    slot->detach();
    EXPECT_EQ(slot->context()->snapshot().displayRenderer, nullptr);
    slot->install(renderer);
    slot->retire();
    slot->retire();
    slot->detach();
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"install", "clear", "install", "clear"}));
    EXPECT_TRUE(slot->context()->snapshot().retirementRequested);
}

// --- real libvlc -------------------------------------------------------------------------------

const std::vector<std::string> kHeadless{"--vout=dummy", "--aout=dummy", "--no-video-title-show", "--quiet"};

class DirectVideoPlaybackTest : public ::testing::Test {
protected:
    static std::shared_ptr<VLCInstance> headless() {
        // Kept for the run, like the shared instance: libvlc unloads its plugins with its last one.
        static auto* kept = [] {
            try {
                return new std::shared_ptr<VLCInstance>(std::make_shared<VLCInstance>(kHeadless));
            } catch (const VLCError&) {
                // An empty pointer is kept as the answer, so SetUp skips each test instead of
                // failing it or trying to start libvlc again.
                return new std::shared_ptr<VLCInstance>();
            }
        }();
        return *kept;
    }

    void SetUp() override {
        instance = headless();
        if (!instance) GTEST_SKIP() << "libvlc cannot start here";
        clip = dir.path() / "clip.mp4";
        // Three seconds at 25 frames a second give 75 pictures. It needs an ffmpeg with the mpeg4
        // encoder on the path; without one the test fails and is not skipped.
        std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=3:s=160x120:r=25 "
            "-c:v mpeg4 -f mp4 -y '" +
            clip.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // Runs the main executor while it waits, so work queued there can go on; a plain sleep on this
    // thread would hold it up. Gives up after 20 seconds.
    bool waitFor(const std::function<bool()>& done) {
        return dispatch::mainExecutor().runUntil(done, std::chrono::seconds(20));
    }

    dispatch::TestClock clock;
    foundation::TemporaryDirectory dir;
    std::filesystem::path clip;
    std::shared_ptr<VLCInstance> instance;
    RecordingLayer recorded;
};

TEST_F(DirectVideoPlaybackTest, PicturesReachTheRendererAcrossAReplacementAndTheContextEndsWithThePlayer) {
    auto layer = DisplayLayer::create(dispatch::mainExecutor());
    auto renderer = PixelBufferRenderer::make(layer, nullptr, recorded.api());
    auto registration =
        std::make_shared<DirectPiPVideoCallbackRegistration>(renderer, directVideoCallbackAPI(instance));
    auto player = std::make_unique<Player>(instance);
    player->attachDirectPiPVideoCallbacks(registration);
    ASSERT_TRUE(registration->current);
    // Held weakly, so that watching for the context's end does not itself prolong its life.
    std::weak_ptr<PixelBufferRendererCallbackContext> firstContext = registration->current->slot->context();

    player->play(Media::fromPath(clip.string()));
    ASSERT_TRUE(waitFor([&] { return recorded.count() >= 3; })) << "no picture reached the renderer";
    {
        // Playback is still running and may push another sample while this one is picked.
        std::lock_guard guard(recorded.lock);
        auto picture = recorded.enqueued.back()->imageBuffer();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelFormatType(), av::kCVPixelFormatType_32BGRA);
        EXPECT_EQ(picture->width(), 160);
        EXPECT_GE(picture->height(), 120);
        // testsrc2 is colourful: the picture is not the buffer's zeroed memory.
        const std::uint8_t* row = picture->baseAddressOfPlane(0) + picture->bytesPerRowOfPlane(0) * 60;
        // Looks at the 640 bytes of row 60, the middle of the 120 lines.
        int lit = 0;
        for (int x = 0; x < 160 * 4; ++x) lit += row[x] != 0;
        EXPECT_GT(lit, 100);
    }

    // Playing again while busy replaces the native player: the pictures follow to the new one.
    const auto firstPointer = player->pointer();
    player->play(Media::fromPath(clip.string()));
    ASSERT_NE(player->pointer(), firstPointer);
    ASSERT_TRUE(registration->current);
    // The registration outlives the native player it was bound to: its slot now belongs to the new
    // handle.
    EXPECT_EQ(registration->current->slot->lifetime(), player->nativeHandleLifetime());
    // Read after the replacement, so the three pictures awaited next are further ones.
    const std::size_t before = recorded.count();
    ASSERT_TRUE(waitFor([&] { return recorded.count() >= before + 3; })) << "no picture after the replacement";
    ASSERT_TRUE(waitFor([&] { return firstContext.expired(); })) << "the old native player's context leaked";

    std::weak_ptr<PixelBufferRendererCallbackContext> secondContext = registration->current->slot->context();
    player.reset();
    // The registration itself is still held by this test, so it is the binding inside it that
    // went.
    EXPECT_FALSE(registration->current) << "release retires the binding";
    ASSERT_TRUE(waitFor([&] { return secondContext.expired(); })) << "the context outlived its native player";
}

}  // namespace
}  // namespace tesmora
