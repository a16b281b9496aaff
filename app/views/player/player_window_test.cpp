// A channel playing through the libvlc host in a real window, under a virtual display: the
// picture is written to the build folder for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/services/playback/stream_resolver.h"
#include "app/views/player/enhanced_av_player_view.h"
#include "app/views/player/unified_video_player_view.h"
#include "app/views/player/vlc_player_wrapper_view.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/ui.h"
#include "platform/ui/window/virtual_display.h"
#include "platform/ui/window/window_host.h"

namespace orvane {
namespace {

// Root view shared by both tests: the player fills the stack and the channel's name lies over it.
// The Spacer takes up the free height, so the text ends up at the bottom, clear of the point whose
// colour the tests sample. The playing state starts as true, so playback is wanted from the first
// build without any input.
struct PlayingScreen {
    Channel channel;
    std::shared_ptr<PlayerEngineSetting> setting;
    ui::State<bool> playing{true};
    ui::State<bool> overlay{false};
    ui::AnyView body() const {
        UnifiedVideoPlayerView v;
        v.channel = channel;
        v.isPlaying = playing.binding();
        v.showOverlay = overlay.binding();
        v.playerConfiguration = setting;
        return ui::ZStack({ui::AnyView(std::move(v)),
                           ui::VStack({ui::Spacer(), ui::Text(channel.name)
                                                         .font(ui::Font::system(28, ui::FontWeight::semibold))
                                                         .foregroundStyle(ui::Color::white())
                                                         .padding(24)})});
    }
};

TEST(PlayerInAWindow, AChannelPlaysInTheWindowThroughTheLibvlcHost) {
    std::string xvfb = ui::VirtualDisplay::findXvfb();
    // A machine without a virtual display skips the test instead of failing it.
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    // Kept for the run, as the app keeps its own: libvlc unloads its plugins with its last
    // instance, and what they allocated would show up as leaks nobody can name.
    static auto* kept = [] {
        try {
            // Both the shared_ptr and the instance behind it are allocated once and never deleted,
            // so the count never reaches zero before the process ends.
            return new std::shared_ptr<tesmora::VLCInstance>(std::make_shared<tesmora::VLCInstance>(
                std::vector<std::string>{"--aout=dummy", "--no-video-title-show", "--quiet", "--keystore=memory"}));
        } catch (const tesmora::VLCError&) {
            // A failed start still yields a valid pointer, to an empty shared_ptr, so the
            // dereference below is sound and the test can skip on the null instance.
            return new std::shared_ptr<tesmora::VLCInstance>();
        }
    }();
    std::shared_ptr<tesmora::VLCInstance> instance = *kept;
    if (!instance) GTEST_SKIP() << "libvlc cannot start here";
    // Declared ahead of the window, so it is destroyed after it: the window never outlives the
    // display it is drawn on.
    ui::VirtualDisplay display;
    ASSERT_TRUE(display.start(xvfb));
    // These variables must be in place before the WindowHost is built, because SDL reads them when
    // it starts its video. Naming x11 and removing WAYLAND_DISPLAY keeps a developer's own desktop
    // session from being picked up.
    setenv("DISPLAY", display.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    // The runUntil calls below wait on this executor from the test's own thread, so that thread
    // has to be its main thread first.
    dispatch::mainExecutor().makeCurrentThreadMain();
    oslog::CaptureScope quiet;

    foundation::TemporaryDirectory dir;
    auto clip = dir.path() / "clip.ts";
    // Eight seconds at 25 pictures a second gives 200 pictures of 640x360, with a 440 Hz tone
    // beside them. The single quotes keep a temporary path with spaces in one shell argument.
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=8:s=640x360:r=25 -f lavfi -i "
        "sine=f=440:d=8 -c:v mpeg2video -q:v 3 -c:a mp2 -f mpegts -y '" +
        clip.string() + "'";
    // Unlike a missing Xvfb, a missing or failing ffmpeg fails the test, and the message shows the
    // command to run by hand.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    network::testing::HTTPTestServer server;
    network::testing::HTTPTestResponse response;
    {
        std::ifstream in(clip, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        response.body = out.str();
    }
    response.headers.set("Content-Type", "video/mp2t");
    // With no length given, the end of the body is marked by closing the connection, as for a live
    // stream whose size is unknown; the two settings belong together.
    response.omitContentLength = true;
    response.closeConnection = true;
    server.setResponse("/live/demo.ts", response);

    auto shift = dir.path() / "shift";
    // Installed before the window is built, since the player view appears with it. The lambda
    // holds its own copies of the instance and the path.
    VLCPlayerWrapperView::setEngineCollaborators([instance, shift] {
        return VLCLiveEngineCollaborators{instance, [] { return 0.5; }, nullptr, shift};
    });
    Channel channel;
    channel.id = foundation::UUID::random();
    channel.name = "Orvane Loopback";
    channel.streamUrl = server.url("/live/demo.ts").absoluteString();
    auto setting = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::orvanix);  // as a fresh install seeds

    {
        // The inner scope destroys the window, and the views in it, before the collaborators are
        // cleared.
        ui::WindowHost::Options o;
        o.size = {960, 540};
        o.keepFrames = true;
        ui::WindowHost window(ui::AnyView(PlayingScreen{channel, setting}), o);
        std::shared_ptr<VLCLiveEngine> engine;
        ASSERT_TRUE(dispatch::mainExecutor().runUntil(
            [&] {
                // The engine appears only once the view has been built, so early rounds may find
                // none. Once found it is held here, which keeps it alive for the teardown below.
                if (!engine) engine = VLCPlayerWrapperView::lastEngine().lock();
                // Readiness alone is not enough: a picture must be in the feed with the clip's own
                // height of 360, which shows that the clip was decoded.
                return engine && engine->didSignalReady() && engine->videoFeed()->current() &&
                       engine->videoFeed()->current()->height == 360;
            },
            std::chrono::seconds(20)))
            << "the channel never played";
        // A few pictures later, so the window shows a settled frame.
        const std::uint64_t shown = window.framesShown();
        ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return window.framesShown() >= shown + 10; },
                                                      std::chrono::seconds(20)));
        auto frame = window.lastFrame();
        ASSERT_TRUE(frame);
        std::filesystem::create_directories(ORVANE_PICTURES_DIR);
        // The two literals are joined at compile time, so ORVANE_PICTURES_DIR has to be a string
        // literal.
        EXPECT_TRUE(frame->writePNG(ORVANE_PICTURES_DIR "/player_channel_in_window.png"));
        // testsrc2 is colourful everywhere: the middle of the window is not the black background.
        const double s = window.scale();
        // Window points become frame pixels through the scale: at a scale of 2, (480, 200) reads
        // pixel (960, 400). The point is midway across and 70 points above the centre of the
        // 540-point height.
        auto mid = frame->at(static_cast<int>(480 * s), static_cast<int>(200 * s));
        // Black sums to 0 and white to 765, so 60 leaves room for a nearly black background.
        EXPECT_GT(int(mid.r) + int(mid.g) + int(mid.b), 60);
        engine->teardown();
        // Stopping takes time, so the executor is kept running for up to ten seconds. The result
        // is not checked: a slow stop does not fail the test.
        dispatch::mainExecutor().runUntil([&] { return engine->player().state() == tesmora::PlayerState::stopped; },
                                          std::chrono::seconds(10));
    }
    // Clearing the factory also drops the copies it captured, so the next test does not start with
    // them.
    VLCPlayerWrapperView::setEngineCollaborators(nullptr);
}

TEST(PlayerInAWindow, AChannelPlaysInTheWindowThroughTheSystemPlayerHost) {
    std::string xvfb = ui::VirtualDisplay::findXvfb();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ui::VirtualDisplay display;
    ASSERT_TRUE(display.start(xvfb));
    setenv("DISPLAY", display.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    dispatch::mainExecutor().makeCurrentThreadMain();
    oslog::CaptureScope quiet;

    foundation::TemporaryDirectory dir;
    auto clip = dir.path() / "clip.ts";
    // The system player takes H.264 (not MPEG-2) video.
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=8:s=640x360:r=25 -f lavfi -i "
        "sine=f=440:d=8 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -f mpegts -y '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    network::testing::HTTPTestServer server;
    network::testing::HTTPTestResponse response;
    {
        std::ifstream in(clip, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        response.body = out.str();
    }
    response.headers.set("Content-Type", "video/mp2t");
    server.setResponse("/live/demo.ts", response);

    auto loopback = LocalHTTPServer::make();
    auto resolver = StreamResolver::make();
    // Each call builds a fresh error handler, while the loopback server and the resolver are
    // shared by all calls.
    EnhancedAVPlayerView::setCollaborators([loopback, resolver] {
        EnhancedAVPlayerCollaborators c;
        c.resolveStreamURL = [resolver](std::string a) { return resolver->resolve(std::move(a)); };
        c.localServer = loopback;
        c.errorHandler = PlaybackErrorHandler::make();
        c.configuresAudioSession = false;
        return c;
    });
    Channel channel;
    channel.id = foundation::UUID::random();
    channel.name = "Orvane Loopback";
    channel.streamUrl = server.url("/live/demo.ts").absoluteString();
    auto setting = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::avPlayer);

    {
        ui::WindowHost::Options o;
        o.size = {960, 540};
        o.keepFrames = true;
        ui::WindowHost window(ui::AnyView(PlayingScreen{channel, setting}), o);
        std::shared_ptr<EnhancedAVPlayerCoordinator> coordinator;
        ASSERT_TRUE(dispatch::mainExecutor().runUntil(
            [&] {
                if (!coordinator) coordinator = EnhancedAVPlayerView::lastCoordinator().lock();
                // The order matters: the coordinator and its controller are tested before the feed
                // is reached through them, and a missing one only means another round.
                if (!coordinator || !coordinator->controller || !coordinator->readySignaledChannelId()) return false;
                auto frame = coordinator->controller->playerLayer()->feed()->current();
                return frame && frame->height == 360;
            },
            std::chrono::seconds(20)))
            << "the channel never played";
        const std::uint64_t shown = window.framesShown();
        ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return window.framesShown() >= shown + 10; },
                                                      std::chrono::seconds(20)));
        auto frame = window.lastFrame();
        ASSERT_TRUE(frame);
        std::filesystem::create_directories(ORVANE_PICTURES_DIR);
        EXPECT_TRUE(frame->writePNG(ORVANE_PICTURES_DIR "/player_system_host_in_window.png"));
        const double s = window.scale();
        auto mid = frame->at(static_cast<int>(480 * s), static_cast<int>(200 * s));
        EXPECT_GT(int(mid.r) + int(mid.g) + int(mid.b), 60);
        // Done while the window and its views still exist; the scope's end then destroys them.
        coordinator->teardown();
    }
    EnhancedAVPlayerView::setCollaborators(nullptr);
    dispatch::mainExecutor().drain();
}

}  // namespace
}  // namespace orvane
