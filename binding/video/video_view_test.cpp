/*
 * Tests the video surface on two levels. The first group uses a fake engine, whose players record
 * the calls made on them, to check who owns a player's drawable and which pictures reach the feed.
 * The second plays a generated clip through real libvlc and collects pictures from headless view
 * hosts. Attaching may queue work, so tests let the executor run before they read what the native
 * player received.
 */
#include "binding/video/video_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "binding/fake_native_player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/ui/host.h"

namespace tesmora {
namespace {

class VideoSurfaceTest : public ::testing::Test {
protected:
    VideoSurfaceTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())) {}
    std::shared_ptr<Player> makePlayer() { return std::make_shared<Player>(instance); }
    void settle() { clock.runUntilIdle(); }

    // Declared first, so the clock exists before the engine and instance are built and is
    // destroyed after them.
    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
};

TEST_F(VideoSurfaceTest, ANewSurfaceTakesThePlayerAndTheOldOneNeverStealsItBack) {
    auto player = makePlayer();
    auto first = VideoSurface::make();
    first->attach(player);
    settle();
    EXPECT_EQ(player->drawableOwner(), first.get());
    EXPECT_EQ(player->drawable(), first);
    EXPECT_EQ(engine->player(0)->frameSink(), first) << "libvlc draws into it";
    // Emptied here so that a call made by the repeated attach or by syncDrawable would be the sole
    // entry below.
    engine->clearTranscript();
    first->attach(player);  // an update with nothing changed: no call into the player
    first->syncDrawable();
    settle();
    EXPECT_TRUE(engine->transcript().empty());

    auto second = VideoSurface::make();
    second->attach(player);
    settle();
    EXPECT_EQ(player->drawable(), second);
    first->syncDrawable();  // a layout of the old surface
    EXPECT_EQ(player->drawableOwner(), second.get()) << "the old surface took it back";
    EXPECT_EQ(player->drawable(), second);
    EXPECT_EQ(first->attachedPlayer(), player) << "kept until dismantled";

    first->dismantle();  // not the owner: gives nothing back
    EXPECT_EQ(player->drawable(), second);
    EXPECT_FALSE(first->attachedPlayer());
}

TEST_F(VideoSurfaceTest, AnotherPlayerReleasesTheOldOnesDrawableAndDismantlingAGonePlayerDoesNothing) {
    auto a = makePlayer();
    auto b = makePlayer();
    auto surface = VideoSurface::make();
    surface->attach(a);
    surface->attach(b);
    EXPECT_EQ(a->drawableOwner(), nullptr);
    EXPECT_EQ(a->drawable(), nullptr);
    EXPECT_EQ(b->drawable(), surface);
    // The surface holds its player weakly, so this drops the test's last strong reference;
    // dismantle then has to cope with a weak pointer that no longer locks.
    b.reset();
    settle();
    surface->dismantle();
    EXPECT_FALSE(surface->attachedPlayer());
}

TEST_F(VideoSurfaceTest, OnlyPicturesThatLiveOnThemselvesAreShownCutToTheVisibleSize) {
    auto surface = VideoSurface::make();
    // Three planes in one block: 32 * 32 = 1024 bytes at full size plus two of 16 * 16 = 256,
    // which makes 1536, or 32 * 32 * 3 / 2. The planes therefore start at offsets 0, 1024 and
    // 1280.
    std::vector<std::uint8_t> pixels(32 * 32 * 3 / 2, 7);
    VideoFrame frame;
    frame.width = 32;
    frame.height = 32;
    frame.planeCount = 3;
    frame.planes[0] = pixels.data();
    frame.planes[1] = pixels.data() + 32 * 32;
    frame.planes[2] = pixels.data() + 32 * 32 + 16 * 16;
    frame.strides[0] = 32;
    frame.strides[1] = frame.strides[2] = 16;
    surface->frame(frame);  // no owner: its planes go away after the call
    EXPECT_FALSE(surface->feed()->current());

    // The int merely gives the frame something to share: the surface needs an owner that keeps the
    // planes alive, whatever its type.
    auto owner = std::make_shared<int>(0);
    frame.owner = owner;
    surface->setVisibleSize(std::make_pair(30, 28));
    surface->frame(frame);
    auto shown = surface->feed()->current();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->planes[0], pixels.data()) << "handed over, not copied";
    EXPECT_EQ(std::make_pair(shown->width, shown->height), std::make_pair(30, 28));
    // The fourth reference is the local `owner` itself. A lower count would mean that the feed or
    // the returned picture points at planes it does not keep alive.
    EXPECT_EQ(owner.use_count(), 4) << "the frame, the feed and the copy here keep the picture";
}

// --- real libvlc -------------------------------------------------------------------------------

const std::vector<std::string> kHeadless{"--vout=dummy", "--aout=dummy", "--no-video-title-show", "--quiet"};

class VideoViewPlaybackTest : public ::testing::Test {
protected:
    // Starts libvlc once and hands the same instance to each caller. The pointer is never deleted,
    // so the instance lasts until the process ends.
    static std::shared_ptr<VLCInstance> headless() {
        // Kept for the run, like the shared instance: libvlc unloads its plugins with its last one.
        static auto* kept = [] {
            try {
                return new std::shared_ptr<VLCInstance>(std::make_shared<VLCInstance>(kHeadless));
            } catch (const VLCError&) {
                // A failed start is stored as an empty pointer, so it is not tried again and SetUp
                // skips instead of failing.
                return new std::shared_ptr<VLCInstance>();
            }
        }();
        return *kept;
    }

    void SetUp() override {
        instance = headless();
        if (!instance) GTEST_SKIP() << "libvlc cannot start here";
        clip = dir.path() / "clip.mp4";
        // Four seconds at 25 pictures a second give 100 pictures, well above the 20 the test waits
        // for. The height of 120 is not a multiple of 16, so the decoder's padding lines would
        // show up in the size check.
        std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=4:s=160x120:r=25 "
            "-c:v mpeg4 -f mp4 -y '" +
            clip.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // Runs the main executor while it waits, for up to 20 seconds. The condition is called
    // repeatedly, so a condition with side effects, such as counting pictures, applies them on
    // each call.
    bool waitFor(const std::function<bool()>& done) {
        return dispatch::mainExecutor().runUntil(done, std::chrono::seconds(20));
    }
    // Drains the host and delivers its video into a fresh sink, so the result belongs to this call
    // alone; it is empty when no picture was delivered.
    static std::optional<ui::VideoFrame> delivered(ui::HeadlessHost& host) {
        ui::RecordingVideoSink sink;
        host.drain();
        if (ui::deliverVideoFrames(host.core(), sink) == 0 || sink.deliveries.empty()) return std::nullopt;
        return sink.deliveries.front().frame;
    }

    dispatch::TestClock clock;
    foundation::TemporaryDirectory dir;
    std::filesystem::path clip;
    std::shared_ptr<VLCInstance> instance;
};

TEST_F(VideoViewPlaybackTest, PicturesReachTheFrameSinkWholeAndAViewMayTakeOverOrGoWhilePlaying) {
    auto player = std::make_shared<Player>(instance);
    ui::HeadlessHost::Options options{{320, 180}, {}};
    auto host = std::make_unique<ui::HeadlessHost>(ui::AnyView(VideoView{player}), options);
    host->drain();
    player->play(Media::fromPath(clip.string()));

    // Owner addresses, not pictures: a buffer that libvlc uses again adds nothing to the set, so
    // its size stays small while `frames` grows.
    std::set<const void*> buffers;
    std::size_t frames = 0;
    ASSERT_TRUE(waitFor([&] {
        if (auto f = delivered(*host)) {
            EXPECT_TRUE(f->owner) << "the picture arrives with its own buffer";
            buffers.insert(f->owner.get());
            ++frames;
        }
        return frames >= 20;
    })) << "no picture reached the frame sink";
    auto frame = delivered(*host);
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::make_pair(frame->width, frame->height), std::make_pair(160, 120));
    EXPECT_LE(buffers.size(), 5u) << "pictures come from a few reused buffers";

    // A second view takes the picture over; the first goes while libvlc still plays.
    auto second = std::make_unique<ui::HeadlessHost>(ui::AnyView(VideoView{player}), options);
    // Updates the second view so that it takes the drawable before the first host goes; the first
    // surface is then no longer the owner and must leave the player alone.
    second->drain();
    host.reset();
    ASSERT_TRUE(waitFor([&] { return delivered(*second).has_value(); })) << "the new view shows nothing";

    // The player goes while it plays and its view still shows it.
    player.reset();
    // VideoView has its own shared pointer to the player, so the reset above gave up just the
    // test's reference; destroying the host next releases the view's while the clip may still be
    // playing.
    second->drain();
    second.reset();
    clock.runUntilIdle();
}

}  // namespace
}  // namespace tesmora
