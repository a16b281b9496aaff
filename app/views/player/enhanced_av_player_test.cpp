// The system-player host on the system player: scripted items on the virtual clock for readiness
// and the retries, and real loopback streams (made with ffmpeg) through the host's view.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/services/playback/stream_resolver.h"
#include "app/views/player/enhanced_av_player_view.h"
#include "app/views/player/unified_video_player_view.h"
#include "platform/av/audio_output.h"
#include "platform/av/player/av_asset.h"
#include "platform/av/player/av_error.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;
using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Media made once per test program: the ffmpeg runs are the slow part.
struct Media {
    foundation::TemporaryDirectory dir;
    std::string ts;                                        // a 2 s H.264/AAC transport stream
    std::vector<std::pair<std::string, std::string>> hls;  // file name, bytes (index.m3u8 and segments)
    bool ok = false;
    Media() {
        const std::string input =
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=2:s=160x120:r=25 -f lavfi -i "
            "sine=f=440:d=2 -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k ";
        auto clip = dir.path() / "clip.ts";
        if (std::system((input + "-f mpegts -y '" + clip.string() + "'").c_str()) != 0) return;
        ts = readFile(clip);
        auto folder = dir.path() / "hls";
        std::filesystem::create_directories(folder);
        if (std::system((input + "-f hls -hls_time 0.5 -hls_list_size 0 -hls_playlist_type vod -y '" +
                         (folder / "index.m3u8").string() + "'")
                            .c_str()) != 0)
            return;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            hls.emplace_back(e.path().filename().string(), readFile(e.path()));
        ok = true;
    }
    static Media& shared() {
        static Media m;
        return m;
    }
};

class AVHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Media::shared().ok) GTEST_SKIP() << "ffmpeg could not make the media";
        dispatch::mainExecutor().makeCurrentThreadMain();
        HTTPTestResponse ts;
        ts.body = Media::shared().ts;
        ts.headers.set("Content-Type", "video/mp2t");
        server.setResponse("/live/one.ts", ts);
        server.setResponse("/live/two.ts", ts);
        for (const auto& [name, bytes] : Media::shared().hls)
            server.setResponse(
                "/hls/" + name,
                HTTPTestResponse::text(bytes, 200,
                                       name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t"));
        channel = makeChannel("Loopback One", server.url("/live/one.ts").absoluteString());
        other = makeChannel("Loopback Two", server.url("/live/two.ts").absoluteString());
    }
    void TearDown() override {
        coordinator.reset();
        host.reset();
        EnhancedAVPlayerView::setCollaborators(nullptr);
        dispatch::mainExecutor().drain();
        clock.runUntilIdle();
    }

    static Channel makeChannel(std::string name, std::string url) {
        Channel c;
        c.id = foundation::UUID::random();
        c.name = std::move(name);
        c.streamUrl = std::move(url);
        return c;
    }

    EnhancedAVPlayerCollaborators collaborators(av::AVPlayerDecodeMode mode = av::AVPlayerDecodeMode::timestampsOnly) {
        EnhancedAVPlayerCollaborators c;
        c.resolveStreamURL = resolve;
        c.localServer = loopback;
        c.errorHandler = errorHandler;
        c.playerOptions.decodeMode = mode;
        // Decoded sound goes nowhere: a test run opens no sound device.
        if (mode == av::AVPlayerDecodeMode::full) c.playerOptions.audioOutput = std::make_shared<av::NullAudioOutput>();
        c.configuresAudioSession = false;
        auto script = itemScript;
        c.prepareItem = [script](const av::AVPlayerItem::Ref& item) {
            if (*script) item->setScript(**script);
        };
        return c;
    }

    // A coordinator driven directly, as the host's view drives it.
    void start(const Channel& ch) {
        coordinator = EnhancedAVPlayerCoordinator::make(collaborators());
        coordinator->isPlaying = ui::Binding<bool>([this] { return playing; }, [this](bool v) { playing = v; });
        coordinator->playerState = state;
        coordinator->onPlaybackReady = [this] { ++ready; };
        coordinator->onExternalPause = [this] { ++externalPauses; };
        coordinator->makeController(ch, false);
    }
    // Runs the main executor until `done`, for what takes real time (loopback requests, decoding);
    // a few seconds at most, so a test that goes wrong fails fast.
    bool waitFor(const std::function<bool()>& done) {
        return dispatch::mainExecutor().runUntil(
            [&] {
                if (host) host->drain();
                return done();
            },
            kPatience);
    }
    // Moves the virtual clock in small steps, letting the player catch up after each.
    void advance(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            clock.advance(50ms);
            settle();
        }
    }
    // Moves the virtual clock in small steps until `done`, for at most `limit` virtual seconds.
    bool advanceUntil(const std::function<bool()>& done, double limit) {
        for (double t = 0; !done(); t += 0.05) {
            if (t >= limit) return false;
            clock.advance(50ms);
            settle();
        }
        return true;
    }
    // Waits until the player's threads have done what the clock's last step started. The main
    // executor goes on running meanwhile: the loopback server that serves the wrapper playlist to
    // the player's loader lives there, so blocking it would hold the loader's request until it
    // timed out.
    void settle() {
        if (auto p = currentPlayer(); p && !unsettled) {
            std::atomic<bool> idle{false};
            std::thread waiter([&idle, player = p.get()] {
                player->waitUntilIdle();
                idle = true;
                dispatch::mainExecutor().enqueue([] {});
            });
            if (!dispatch::mainExecutor().runUntil([&] { return idle.load(); }, kPatience)) {
                ADD_FAILURE() << "the player did not settle after a clock step";
                unsettled = true;                // later steps do not wait again
                p->replaceCurrentItem(nullptr);  // stops its loader, which ends the wait
            }
            waiter.join();
        }
        dispatch::mainExecutor().drain();
        if (host) host->drain();
    }
    av::AVPlayer::Ref currentPlayer() {
        if (coordinator) return coordinator->player();
        if (auto c = EnhancedAVPlayerView::lastCoordinator().lock()) return c->player();
        return nullptr;
    }
    std::size_t requestsFor(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            if (r.path.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::vector<std::string> linesOfHost() {
        std::vector<std::string> out;
        for (const auto& l : capture.lines("com.Orvane.player", "AVPlayerCoordinator")) out.push_back(l.text);
        return out;
    }
    std::size_t countLines(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& t : linesOfHost())
            if (t.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    dispatch::TestClock clock;
    oslog::CaptureScope capture{oslog::CaptureOptions{true, true}};
    HTTPTestServer server;
    std::shared_ptr<LocalHTTPServer> loopback = LocalHTTPServer::make();
    std::shared_ptr<PlaybackErrorHandler> errorHandler = PlaybackErrorHandler::make();
    std::function<dispatch::Task<std::string>(std::string)> resolve = [](std::string a) -> dispatch::Task<std::string> {
        co_return a;
    };
    std::shared_ptr<std::optional<av::AVPlayerItemScript>> itemScript =
        std::make_shared<std::optional<av::AVPlayerItemScript>>();
    std::shared_ptr<VideoPlayerState> state = std::make_shared<VideoPlayerState>();
    std::shared_ptr<EnhancedAVPlayerCoordinator> coordinator;
    std::unique_ptr<ui::HeadlessHost> host;
    Channel channel;
    Channel other;
    static constexpr auto kPatience = 10s;
    bool unsettled = false;
    bool playing = true;
    int ready = 0;
    int externalPauses = 0;
};

// ---- scripted items on the virtual clock

TEST_F(AVHost, ReadinessIsSignalledOncePerChannelSelection) {
    start(channel);
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    EXPECT_EQ(coordinator->readySignaledChannelId(), channel.id);
    // The wrapped stream plays from the loopback playlist this coordinator registered.
    ASSERT_TRUE(coordinator->registeredPlaylistURL());
    EXPECT_EQ(coordinator->player()->currentItem()->asset()->url(), *coordinator->registeredPlaylistURL());
    EXPECT_EQ(coordinator->registeredPlaylistURL()->host(), std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(loopback->playlistCount(), 1u);

    struct Step {
        const char* what;
        std::function<void()> act;
        int readyAfter;
    } steps[] = {
        {"a reload of the same channel", [&] { coordinator->updateChannelIfNeeded(channel); }, 1},
        {"another channel", [&] { coordinator->updateChannelIfNeeded(other); }, 2},
        {"the first channel again", [&] { coordinator->updateChannelIfNeeded(channel); }, 3},
    };
    for (const auto& s : steps) {
        s.act();
        ASSERT_TRUE(waitFor([&] {
            return coordinator->player() && coordinator->player()->currentItem() &&
                   coordinator->player()->currentItem()->status() == av::AVPlayerItemStatus::readyToPlay &&
                   ready >= s.readyAfter;
        })) << s.what;
        dispatch::mainExecutor().drain();
        EXPECT_EQ(ready, s.readyAfter) << s.what;
    }
    EXPECT_EQ(loopback->playlistCount(), 1u) << "one wrapper playlist at a time";

    // A channel whose address changed under the same identity is not reloaded.
    const auto generation = coordinator->loadGeneration();
    Channel moved = channel;
    moved.streamUrl = server.url("/live/two.ts").absoluteString();
    coordinator->updateChannelIfNeeded(moved);
    dispatch::mainExecutor().drain();
    EXPECT_EQ(coordinator->loadGeneration(), generation);

    // An HLS address is played directly and leaves no wrapper behind; a released coordinator
    // leaves none either.
    coordinator->updateChannelIfNeeded(makeChannel("HLS", server.url("/hls/index.m3u8?token=1").absoluteString()));
    ASSERT_TRUE(waitFor([&] { return ready == 4; }));
    EXPECT_EQ(loopback->playlistCount(), 0u);
    coordinator->updateChannelIfNeeded(other);
    ASSERT_TRUE(waitFor([&] { return ready == 5; }));
    EXPECT_EQ(loopback->playlistCount(), 1u);
    coordinator.reset();
    EXPECT_EQ(loopback->playlistCount(), 0u) << "the released coordinator unregistered its playlist";
}

TEST_F(AVHost, AnItemThatFailsWhilePlayingEntersOneRetryAndIsReadyAgainAfterTwoSeconds) {
    // The item fails while playing: a failed status and a failed-to-play-to-end notification.
    *itemScript = av::AVPlayerItemScript{};
    (*itemScript)->failAt = av::AVPlayerItemScript::Failure{0.2, av::CoreMediaErrorDomain, -12318};
    start(channel);
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    ASSERT_TRUE(advanceUntil([&] { return coordinator->retryCount() == 1; }, 1.0));
    dispatch::mainExecutor().drain();
    EXPECT_EQ(coordinator->retryCount(), 1) << "one policy for one failed item";
    EXPECT_EQ(countLines("Stream failed for channel"), 1u);
    EXPECT_TRUE(capture.contains(
        "Stream failed for channel Loopback One. Retrying in 2.000000 seconds... (Attempt 1/3). Error: The "
        "operation couldn’t be completed. (CoreMediaErrorDomain error -12318.)"));
    ASSERT_TRUE(coordinator->retryOverlay.get());
    EXPECT_EQ(*coordinator->retryOverlay.get(),
              "Retrying in 2s (1/3)\nThe operation couldn’t be completed. (CoreMediaErrorDomain error -12318.)");
    *itemScript = std::nullopt;  // the stream is back
    advance(1.9);
    EXPECT_EQ(countLines("Loading stream for channel: "), 1u) << "not before the wait";
    advance(0.15);
    ASSERT_TRUE(waitFor([&] { return coordinator->retryCount() == 0; }));
    EXPECT_EQ(countLines("Loading stream for channel: "), 2u);
    EXPECT_EQ(coordinator->retryCount(), 0) << "ready again";
    EXPECT_FALSE(coordinator->retryOverlay.get());
    EXPECT_EQ(ready, 1) << "a retry of the same channel signals readiness once";
}

TEST_F(AVHost, FailedLoadsAreRetriedAfterTwoFourAndSixSecondsThenTheErrorCardShows) {
    // A playlist whose segments are gone: every load fails before its item is ready.
    for (const auto& [name, bytes] : Media::shared().hls)
        if (name.ends_with(".m3u8")) server.setResponse("/gone/" + name, HTTPTestResponse::text(bytes, 200));
    start(makeChannel("Gone", server.url("/gone/index.m3u8").absoluteString()));
    struct Round {
        int attempt;
        int wait;
    } rounds[] = {{1, 2}, {2, 4}, {3, 6}};
    for (const auto& r : rounds) {
        ASSERT_TRUE(waitFor([&] { return coordinator->retryCount() == r.attempt; })) << "attempt " << r.attempt;
        const std::string card = "Retrying in " + std::to_string(r.wait) + "s (" + std::to_string(r.attempt) + "/3)";
        ASSERT_TRUE(coordinator->retryOverlay.get());
        EXPECT_EQ(coordinator->retryOverlay.get()->substr(0, card.size()), card);
        // The clock has not moved since the failure, so the wait runs from now. The steps stop at
        // the load: its failure (the next round's) then starts the next wait at that time too.
        const std::size_t loads = countLines("Loading stream for channel: ");
        advance(r.wait - 0.1);
        EXPECT_EQ(countLines("Loading stream for channel: "), loads) << "not before the wait";
        ASSERT_TRUE(advanceUntil([&] { return countLines("Loading stream for channel: ") == loads + 1; }, 0.15))
            << "attempt " << r.attempt << " loads after its wait";
    }
    ASSERT_TRUE(waitFor([&] { return coordinator->errorOverlay.get().has_value(); }));
    EXPECT_FALSE(coordinator->retryOverlay.get());
    EXPECT_EQ(countLines("Stream failed for channel Gone. Retrying in "), 3u);
    EXPECT_TRUE(capture.contains("Stream failed after 3 retries. Showing error."));
    EXPECT_EQ(coordinator->retryCount(), 0);
    EXPECT_TRUE(state->showErrorAlert.get());
    EXPECT_EQ(countLines("--- AVPLAYER DEBUG START ---"), 4u);
    EXPECT_EQ(ready, 0);
}

TEST_F(AVHost, AChannelChangeAbortsAWaitingRetryAndGivesTheNewChannelAllItsAttempts) {
    *itemScript = av::AVPlayerItemScript{};
    (*itemScript)->failAt = av::AVPlayerItemScript::Failure{0.2, av::CoreMediaErrorDomain, -12318};
    start(channel);
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    ASSERT_TRUE(advanceUntil([&] { return coordinator->retryCount() == 1; }, 1.0));
    coordinator->updateChannelIfNeeded(other);
    EXPECT_EQ(coordinator->retryCount(), 0);
    ASSERT_TRUE(waitFor([&] { return capture.contains("Channel changed during retry wait. Aborting retry."); }));
    ASSERT_TRUE(waitFor([&] { return ready == 2; }));
    ASSERT_TRUE(advanceUntil([&] { return coordinator->retryCount() == 1; }, 1.0));
    EXPECT_TRUE(capture.contains(
        "Stream failed for channel Loopback Two. Retrying in 2.000000 seconds... (Attempt 1/3). Error: The "
        "operation couldn’t be completed. (CoreMediaErrorDomain error -12318.)"));
    advance(2.1);
    ASSERT_TRUE(waitFor([&] { return countLines("Loading stream for channel: Loopback Two") == 2; }));
    EXPECT_EQ(countLines("Loading stream for channel: Loopback One"), 1u) << "the old channel is not reloaded";
}

TEST_F(AVHost, ALoadThatFinishesAfterANewerOneIsDropped) {
    // The first channel's resolution is slow; the second channel is chosen meanwhile.
    resolve = [this](std::string a) -> dispatch::Task<std::string> {
        if (a == channel.streamUrl) co_await dispatch::sleep(5s);
        co_return a;
    };
    start(channel);
    dispatch::mainExecutor().drain();
    coordinator->updateChannelIfNeeded(other);
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    clock.advance(5s);
    dispatch::mainExecutor().drain();
    dispatch::mainExecutor().drain();
    ASSERT_TRUE(coordinator->player());
    auto item = coordinator->player()->currentItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(loopback->playlistCount(), 1u) << "the dropped load left no registration";
    EXPECT_EQ(item->asset()->url(), *coordinator->registeredPlaylistURL());
    EXPECT_EQ(countLines("Resolved stream URL for Loopback One"), 0u);
    EXPECT_EQ(coordinator->currentChannel()->id, other.id);
}

TEST_F(AVHost, RefusedAddressesShowTheirCardAtOnceAndReachNeitherTheServerNorThePlayer) {
    struct Case {
        const char* resolved;
        bool refused;
    } cases[] = {
        {"file:///etc/passwd", true},
        {"v4l2:///dev/video0", true},
        {"http://127.0.0.1:9/a.ts\r\n#EXT-X-ENDLIST", true},
        {"http://127.0.0.1:9/a.ts\n#EXTINF:1,\nfile:///etc/passwd", true},
        {"rtsp://127.0.0.1:9/live", false},
    };
    for (const auto& c : cases) {
        const std::string address = c.resolved;
        resolve = [address](std::string) -> dispatch::Task<std::string> { co_return address; };
        start(makeChannel("Odd", "http://127.0.0.1:9/odd.ts"));
        ASSERT_TRUE(waitFor([&] { return coordinator->errorOverlay.get() || coordinator->player(); })) << address;
        if (c.refused) {
            ASSERT_TRUE(coordinator->errorOverlay.get()) << address;
            EXPECT_EQ(coordinator->errorOverlay.get()->title, "Unsupported Stream Address");
            EXPECT_FALSE(coordinator->player());
            EXPECT_EQ(coordinator->retryCount(), 0) << "a refused address is not retried";
            EXPECT_EQ(loopback->playlistCount(), 0u);
        } else {
            EXPECT_TRUE(coordinator->player()) << address;
            EXPECT_EQ(loopback->playlistCount(), 1u);
        }
        coordinator.reset();
    }
}

TEST_F(AVHost, TheChannelsHeadersJoinTheDefaultsAndValuesWithControlCharactersAreLeftOut) {
    const auto defaults = defaultStreamRequestHeaders();
    Channel c = channel;
    ChannelHTTPHeaders h;
    h.userAgent = "OrvaneBox/3.1";
    h.referrer = "http://portal.test/\r\nX-Injected: 1";
    h.origin = "http://portal.test";
    c.httpHeaders = h;
    auto headers = EnhancedAVPlayerCoordinator::requestHeaders(c, nullptr);
    EXPECT_EQ(headers["User-Agent"], "OrvaneBox/3.1");
    EXPECT_EQ(headers["Origin"], "http://portal.test");
    EXPECT_EQ(headers.count("Referer"), defaults.count("Referer")) << "the injected referrer is left out";
    EXPECT_EQ(headers["Accept"], defaults.at("Accept"));
    EXPECT_EQ(EnhancedAVPlayerCoordinator::requestHeaders(channel, nullptr), defaults);
}

TEST_F(AVHost, APauseTheHostDidNotAskForIsReported) {
    start(channel);
    ASSERT_TRUE(waitFor([&] {
        return coordinator->player() &&
               coordinator->player()->timeControlStatus() == av::AVPlayerTimeControlStatus::playing;
    }));
    coordinator->player()->pause();  // an interruption
    ASSERT_TRUE(waitFor([&] { return externalPauses == 1; }));
    playing = false;  // the host's own pause
    coordinator->update(channel, false);
    ASSERT_TRUE(waitFor([&] { return countLines("🎬 [AVPlayer] timeControlStatus → paused") >= 1; }));
    dispatch::mainExecutor().drain();
    playing = true;
    coordinator->update(channel, false);
    ASSERT_TRUE(waitFor([&] { return coordinator->player()->rate() > 0; }));
    playing = false;
    coordinator->update(channel, true);
    settle();
    EXPECT_EQ(externalPauses, 1);
    EXPECT_TRUE(coordinator->player()->isMuted());
    EXPECT_TRUE(capture.contains("🔊 Mute state SET to true for channel: Loopback One"));
}

TEST_F(AVHost, TheFailureDumpMasksTheAccountInStreamAddresses) {
    server.setResponse("/live/alice/s3cretpw/7.m3u8", HTTPTestResponse::text("gone", 404));
    start(makeChannel("Portal", server.url("/live/alice/s3cretpw/7.m3u8").absoluteString()));
    ASSERT_TRUE(waitFor([&] { return countLines("--- AVPLAYER DEBUG END ---") == 1; }));
    ASSERT_TRUE(waitFor([&] { return coordinator->retryCount() == 1; }));
    bool sawUserInfo = false;
    for (const auto& line : capture.texts()) {
        EXPECT_EQ(line.find("s3cretpw"), std::string::npos) << line;
        EXPECT_EQ(line.find("alice"), std::string::npos) << line;
        if (line.rfind("Error UserInfo: ", 0) == 0) sawUserInfo = line.find("/live/") != std::string::npos;
    }
    EXPECT_TRUE(sawUserInfo) << "the address is still there, masked";
    EXPECT_TRUE(capture.contains("Error Domain: NSURLErrorDomain, Code: -1100"));
}

// ---- real playback through the host's view on loopback

struct ShownFlag : combine::ObservableObject {
    combine::Published<bool> shown{this, true};
};

struct HostScreen {
    Channel channel;
    std::function<void()> onReady;
    ui::State<bool> playing{true};
    ui::State<bool> overlay{false};
    ui::ObservedObject<ShownFlag> visibility;
    ui::AnyView body() const {
        std::vector<ui::AnyView> items;
        if (visibility->shown.get()) {
            UnifiedVideoPlayerView v;
            v.channel = channel;
            v.isPlaying = playing.binding();
            v.showOverlay = overlay.binding();
            v.onPlaybackReady = onReady;
            v.playerEngineOverride = VideoPlayerEngine::avPlayer;
            v.playerConfiguration = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::vlcPlayer);
            items.push_back(ui::AnyView(std::move(v)));
        }
        return ui::ZStack(items).frame(320, 180);
    }
};

class AVHostPlayback : public AVHost {
protected:
    void SetUp() override {
        AVHost::SetUp();
        if (IsSkipped()) return;
        ChannelHTTPHeaders headers;
        headers.userAgent = "OrvaneBox/3.1";
        headers.referrer = "http://portal.test/live";
        channel.httpHeaders = headers;
        auto resolver = StreamResolver::make();
        resolve = [resolver](std::string a) { return resolver->resolve(std::move(a)); };
        EnhancedAVPlayerView::setCollaborators([this] { return collaborators(av::AVPlayerDecodeMode::full); });
    }
    void show() {
        HostScreen s;
        s.channel = channel;
        s.onReady = [this] { ++ready; };
        s.visibility = visibility;
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(s), ui::HeadlessHost::Options{{320, 180}, {}});
        host->drain();
    }
    void hide() {
        visibility->shown = false;
        host->drain();
    }
    void expectHeadersOnEveryRequest() {
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.header("User-Agent").value_or(""), "OrvaneBox/3.1") << r.path;
            EXPECT_EQ(r.header("Referer").value_or(""), "http://portal.test/live") << r.path;
        }
    }
    std::shared_ptr<ShownFlag> visibility = std::make_shared<ShownFlag>();
};

TEST_F(AVHostPlayback, ATransportStreamPlaysToReadyWithTheChannelsHeadersAndItsPictureReachesTheSurface) {
    show();
    auto c = EnhancedAVPlayerView::lastCoordinator().lock();
    ASSERT_TRUE(c);
    ASSERT_TRUE(waitFor([&] { return ready == 1; })) << "never ready";
    ASSERT_TRUE(advanceUntil(
        [&] {
            auto f = c->controller->playerLayer()->feed()->current();
            return f && f->width == 160 && f->height == 120;
        },
        1.0))
        << "no picture";
    ui::RecordingVideoSink sink;
    EXPECT_EQ(ui::deliverVideoFrames(host->core(), sink), 1u) << "the host's surface shows the picture";
    EXPECT_GE(requestsFor("/live/one.ts"), 1u);
    expectHeadersOnEveryRequest();
    EXPECT_TRUE(capture.contains("🔊 Player ready - mute reapplied as false for channel: Loopback One"));
}

TEST_F(AVHostPlayback, AnHLSStreamPlaysToReadyAndEveryRequestCarriesTheHeaders) {
    channel.streamUrl = server.url("/hls/index.m3u8").absoluteString();
    show();
    ASSERT_TRUE(waitFor([&] { return ready == 1; })) << "never ready";
    ASSERT_TRUE(waitFor(
        [&] { return requestsFor("/hls/index") >= 1 && requestsFor("/hls/seg") + requestsFor("/hls/index") >= 2; }));
    EXPECT_EQ(loopback->playlistCount(), 0u) << "HLS is played without a wrapper";
    expectHeadersOnEveryRequest();
}

TEST_F(AVHostPlayback, AStreamClosedMidwayIsRetriedAfterTwoSecondsAndNothingIsAskedAfterTeardown) {
    // A live-looking TS whose server closes the connection after the clip.
    HTTPTestResponse r;
    r.body = Media::shared().ts;
    r.headers.set("Content-Type", "video/mp2t");
    r.omitContentLength = true;
    r.closeConnection = true;
    server.setResponse("/live/one.ts", r);
    show();
    auto c = EnhancedAVPlayerView::lastCoordinator().lock();
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    ASSERT_TRUE(advanceUntil([&] { return c->retryCount() == 1; }, 4.0)) << "no retry after the close";
    EXPECT_TRUE(capture.contains("Live stream ended for channel: Loopback One"));
    EXPECT_TRUE(host->findById("player.retryCard"));
    EXPECT_EQ(requestsFor("/live/one.ts"), 1u);
    advance(1.8);
    EXPECT_EQ(requestsFor("/live/one.ts"), 1u) << "not before the wait";
    advance(0.3);
    ASSERT_TRUE(waitFor([&] { return requestsFor("/live/one.ts") == 2; })) << "the retry asks again";
    ASSERT_TRUE(waitFor([&] { return !c->retryOverlay.get(); })) << "ready again";
    EXPECT_EQ(ready, 1);
    expectHeadersOnEveryRequest();

    // The host goes: nothing of it asks the server again, and no playlist stays registered.
    hide();
    EXPECT_TRUE(c->isTornDown());
    const std::size_t before = server.requestCount();
    advance(1.0);
    clock.advance(30s);
    dispatch::mainExecutor().drain();
    clock.runUntilIdle();
    EXPECT_EQ(server.requestCount(), before) << "no request after teardown";
    EXPECT_EQ(loopback->playlistCount(), 0u);
}

TEST_F(AVHostPlayback, AnEndlessTransportStreamPlaysWithABoundedBufferAndTeardownClosesItsConnection) {
    // An IPTV channel: chunked, no length, never ending (the clip sent over and over).
    HTTPTestResponse r;
    r.body = Media::shared().ts;
    r.headers.set("Content-Type", "video/mp2t");
    r.chunked = true;
    r.generatedBodyBytes = std::uint64_t(1) << 40;
    server.setResponse("/live/one.ts", r);
    // The clip's timestamps restart with every pass: a short forward buffer keeps the reader
    // within one, as a real channel's running clock would.
    EnhancedAVPlayerView::setCollaborators([this] {
        auto c = collaborators(av::AVPlayerDecodeMode::full);
        c.prepareItem = [prepare = c.prepareItem](const av::AVPlayerItem::Ref& item) {
            if (prepare) prepare(item);
            item->setPreferredForwardBufferDuration(1.0);
        };
        return c;
    });
    av::HTTPBodyStream::resetPeakBufferedBytes();
    show();
    auto c = EnhancedAVPlayerView::lastCoordinator().lock();
    ASSERT_TRUE(c);
    ASSERT_TRUE(waitFor([&] { return ready == 1; })) << "never ready";
    ASSERT_TRUE(waitFor([&] {
        advance(0.05);
        auto f = c->controller->playerLayer()->feed()->current();
        return f && f->width == 160 && f->height == 120;
    })) << "no picture";
    advance(1.0);
    EXPECT_EQ(c->retryCount(), 0);
    EXPECT_FALSE(c->retryOverlay.get());
    EXPECT_EQ(requestsFor("/live/one.ts"), 1u);
    expectHeadersOnEveryRequest();
    if (auto p = currentPlayer()) p->waitUntilIdle();
    EXPECT_GT(av::HTTPBodyStream::peakBufferedBytes(), 0u);
    EXPECT_LE(av::HTTPBodyStream::peakBufferedBytes(), av::HTTPBodyStream::kDefaultBound);

    // The host goes: the endless answer's connection is closed, the server sees it end.
    hide();
    EXPECT_TRUE(c->isTornDown());
    EXPECT_TRUE(server.waitForFinishedConnections(server.connectionCount()))
        << server.finishedConnectionCount() << " of " << server.connectionCount();
}

}  // namespace
}  // namespace orvane
