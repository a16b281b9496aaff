// Real libvlc through the libvlc host: loopback streams made with ffmpeg, played headless into the
// host's video surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/views/player/vlc_player_wrapper_view.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

#if defined(__SANITIZE_ADDRESS__)
// Debian's libvlc HLS demuxer frees with free() what it allocated with operator new.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// Binary mode keeps the media bytes unchanged on platforms that translate line ends. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// libvlc unloads its plugins with its last instance; one instance for the run, kept like the app's.
std::shared_ptr<tesmora::VLCInstance> headlessInstance() {
    // The shared pointer itself is allocated and not deleted, so no static destructor releases the
    // instance at exit. A failed start is remembered too, as an empty pointer, so each later test
    // skips without trying again.
    static auto* kept = [] {
        try {
            return new std::shared_ptr<tesmora::VLCInstance>(std::make_shared<tesmora::VLCInstance>(
                std::vector<std::string>{"--aout=dummy", "--no-video-title-show", "--quiet", "--keystore=memory"}));
        } catch (const tesmora::VLCError&) {
            return new std::shared_ptr<tesmora::VLCInstance>();
        }
    }();
    return *kept;
}

// The root view of a test: body builds the player view from these fields. show passes a copy into
// the host, so later changes to the fixture's channel do not reach a view already shown.
struct HostScreen {
    Channel channel;
    std::function<void()> onReady;
    std::shared_ptr<LGPLLiveTVPlayerController> controller;
    ui::State<bool> playing{true};
    ui::State<bool> overlay{false};
    ui::AnyView body() const {
        VLCPlayerWrapperView v;
        v.channel = channel;
        v.isPlaying = playing.binding();
        v.showOverlay = overlay.binding();
        v.onPlaybackReady = onReady;
        v.controller = controller;
        return ui::AnyView(std::move(v)).frame(320, 180);
    }
};

class VlcHostPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        instance = headlessInstance();
        // The skip returns from SetUp at once; TearDown still runs afterwards, with no host to
        // release.
        if (!instance) GTEST_SKIP() << "libvlc cannot start here";
        auto inst = instance;
        auto shift = dir.path() / "shift";
        // Engines made by the view get the headless instance, a buffer of 0.5 seconds (500 ms, the
        // lowest the engine accepts), no add-on resolver, and a timeshift directory inside the
        // temporary one. The last matters because the engine empties that directory when it
        // starts.
        VLCPlayerWrapperView::setEngineCollaborators([inst, shift] {
            return VLCLiveEngineCollaborators{inst, [] { return 0.5; }, nullptr, shift};
        });
        channel.id = foundation::UUID::random();
        channel.name = "Loopback One";
        ChannelHTTPHeaders headers;
        headers.userAgent = "OrvaneBox/3.1";
        headers.referrer = "http://portal.test/live";
        channel.httpHeaders = headers;
    }
    void TearDown() override {
        // The view goes first, then the work still waiting on the test clock runs out, and the
        // collaborators are reset last, so nothing from this test reaches the next one.
        host.reset();
        clock.runUntilIdle();
        VLCPlayerWrapperView::setEngineCollaborators(nullptr);
    }

    // The picture is 160x120 on purpose for the size checks: MPEG-2 codes in blocks of 16 lines,
    // and 120 / 16 = 7.5 rounds up to 8 rows, or 128 lines. That makes the coded height differ
    // from the visible one.
    void makeClip(double seconds, const std::filesystem::path& out) {
        std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=" + std::to_string(seconds) +
            ":s=160x120:r=25 -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
            " -c:v mpeg2video -c:a mp2 -f mpegts -y '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // A live-looking TS: no length, the body ends when the server closes the connection.
    void serveTS(const std::string& path, double seconds) {
        auto clip = dir.path() / "clip.ts";
        makeClip(seconds, clip);
        HTTPTestResponse r;
        r.body = readFile(clip);
        r.headers.set("Content-Type", "video/mp2t");
        r.omitContentLength = true;
        r.closeConnection = true;
        server.setResponse(path, r);
    }
    // Call it after the channel has its address and the server its response. Draining lets the
    // view appear and make its engine, which is then held here, so a test can still examine it
    // after the view is gone. The engine is null if the view made none.
    void show() {
        HostScreen s;
        s.channel = channel;
        s.onReady = [this] { ++ready; };
        s.controller = controller;
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(s), ui::HeadlessHost::Options{{320, 180}, {}});
        host->drain();
        engine = VLCPlayerWrapperView::lastEngine().lock();
    }
    // Player events come from libvlc's own threads, so the main executor is run until the
    // condition holds, for up to 20 seconds. The host is drained before each check so that the
    // view has taken in what the events changed.
    bool waitFor(const std::function<bool()>& done) {
        return dispatch::mainExecutor().runUntil(
            [&] {
                host->drain();
                return done();
            },
            std::chrono::seconds(20));
    }
    // rfind with position 0 can match just at the start, so this is a prefix test: "/hls/seg"
    // counts the segments but not "/hls/index.m3u8".
    std::size_t requestsFor(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            if (r.path.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    // Members are destroyed in reverse order: the engine and the host go before the server, the
    // directory and the clock they depend on. Keep the clock first.
    dispatch::TestClock clock;
    oslog::CaptureScope capture;
    foundation::TemporaryDirectory dir;
    HTTPTestServer server;
    std::shared_ptr<tesmora::VLCInstance> instance;
    std::shared_ptr<LGPLLiveTVPlayerController> controller = LGPLLiveTVPlayerController::make();
    Channel channel;
    int ready = 0;
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<VLCLiveEngine> engine;
};

TEST_F(VlcHostPlayback, ATransportStreamPlaysToReadyWithTheChannelsHeadersAndItsPictureReachesTheSurface) {
    // Three seconds leave time for the track to report its visible size and for cropped pictures
    // to arrive before the stream ends.
    serveTS("/live/one.ts", 3);
    channel.streamUrl = server.url("/live/one.ts").absoluteString();
    show();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(waitFor([&] { return ready == 1; })) << "never ready";
    // Pictures arrive in the decoder's coded size (128 lines) until the track tells the visible one.
    ASSERT_TRUE(waitFor([&] {
        auto f = engine->videoFeed()->current();
        return f && f->height == 120;
    })) << "no picture of the visible size";
    auto frame = engine->videoFeed()->current();
    EXPECT_EQ(frame->width, 160);
    EXPECT_EQ(engine->videoSize(), std::make_optional(std::make_pair(160, 120)));
    ui::RecordingVideoSink sink;
    // The feed having a picture does not prove that the view shows it, so the surface is asked
    // separately and must deliver exactly one.
    EXPECT_EQ(ui::deliverVideoFrames(host->core(), sink), 1u) << "the host's surface shows the picture";
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("User-Agent").value_or(""), "OrvaneBox/3.1");
    EXPECT_EQ(requests.front().header("Referer").value_or(""), "http://portal.test/live");
    EXPECT_TRUE(capture.contains("🟠 VLC: ready for Loopback One"));
}

TEST_F(VlcHostPlayback, AnHLSStreamPlaysToReadyAndEveryRequestCarriesTheHeaders) {
    auto hls = dir.path() / "hls";
    std::filesystem::create_directories(hls);
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=4:s=160x120:r=25 "
        "-f lavfi -i sine=f=440:d=4 -c:v mpeg2video -c:a mp2 -f hls -hls_time 1 -hls_list_size 0 "
        "-hls_segment_filename '" +
        (hls / "seg%d.ts").string() + "' -y '" + (hls / "index.m3u8").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Each file is served under its own name beside the playlist. The content type follows the
    // extension, since the playlist and the segments need different ones.
    for (const auto& entry : std::filesystem::directory_iterator(hls)) {
        HTTPTestResponse r;
        r.body = readFile(entry.path());
        r.headers.set("Content-Type",
                      entry.path().extension() == ".m3u8" ? "application/vnd.apple.mpegurl" : "video/mp2t");
        server.setResponse("/hls/" + entry.path().filename().string(), r);
    }
    channel.streamUrl = server.url("/hls/index.m3u8").absoluteString();
    show();
    ASSERT_TRUE(waitFor([&] { return ready == 1; })) << "never ready";
    // Waiting for a segment request makes sure that the loop below checks the headers of media
    // requests and not just those of the playlist.
    ASSERT_TRUE(waitFor([&] { return requestsFor("/hls/seg") >= 1; }));
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("User-Agent").value_or(""), "OrvaneBox/3.1") << r.path;
        EXPECT_EQ(r.header("Referer").value_or(""), "http://portal.test/live") << r.path;
    }
}

TEST_F(VlcHostPlayback, AStreamClosedMidwayIsRetriedAfterTwoSecondsAndTeardownEndsAllRequests) {
    // One second of media is enough to become ready, and the connection then closes soon, which
    // the engine must treat as a lost live stream.
    serveTS("/live/short.ts", 1);
    channel.streamUrl = server.url("/live/short.ts").absoluteString();
    show();
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    // The server closes the connection after the clip: the live stream ended under the player.
    ASSERT_TRUE(waitFor([&] { return engine->retryCount() == 1; })) << "no retry after the close";
    EXPECT_TRUE(capture.contains("🟠 VLC: retrying Loopback One in 2s (attempt 1/3) — stream ended"));
    EXPECT_EQ(requestsFor("/live/short.ts"), 1u);
    // The first retry waits 2 * 1 = 2 seconds. 1900 ms stop just short of it and the next 100 ms
    // reach it, so the two steps pin the delay from both sides.
    clock.advance(std::chrono::milliseconds(1900));
    host->drain();
    EXPECT_EQ(requestsFor("/live/short.ts"), 1u) << "not before the delay";
    clock.advance(std::chrono::milliseconds(100));
    // Each tune clears the engine's ready mark, so the retried stream calls onReady a second time
    // on the same engine.
    ASSERT_TRUE(waitFor([&] { return ready == 2; })) << "the retry plays again";
    EXPECT_EQ(requestsFor("/live/short.ts"), 2u);

    // The view goes while a further retry may be due: nothing is asked of the server afterwards.
    engine->teardown();
    // The count is taken once the player has really stopped; a request made while it was still
    // stopping would otherwise look like one made after teardown.
    ASSERT_TRUE(waitFor([&] { return engine->player().state() == tesmora::PlayerState::stopped; }));
    const std::size_t before = server.requestCount();
    // The retry delays are 2, 4 and 6 seconds, so 30 seconds would bring out any retry that
    // teardown had left waiting.
    clock.advance(std::chrono::seconds(30));
    host->drain();
    clock.runUntilIdle();
    EXPECT_EQ(server.requestCount(), before) << "no request after teardown";
    EXPECT_FALSE(engine->retryMessage.get());
}

}  // namespace
}  // namespace orvane
