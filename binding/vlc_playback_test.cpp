// Real libvlc, playing a small generated TS clip from a loopback server, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "binding/dialog.h"
#include "binding/discovery.h"
#include "binding/media.h"
#include "binding/media_list.h"
#include "binding/media_list_player.h"
#include "binding/player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"

#if defined(__SANITIZE_ADDRESS__)
// Debian's libvlc HLS demuxer frees with free() what it allocated with operator new (in its
// teardown). The environment's ASAN_OPTIONS still apply on top of this.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

namespace tesmora {
namespace {

using K = PlayerEvent::Kind;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// No session bus here: libvlc's desktop keystores would wait on one before a login dialog is shown.
const std::vector<std::string> kHeadless{"--vout=dummy", "--aout=dummy", "--no-video-title-show", "--quiet",
                                         "--keystore=memory"};

// Reads in binary so that media bytes arrive unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives each test a fresh directory, a loopback server with a one-second clip at /live/clip.ts,
// and the shared headless instance. Playback tests start a player, wait for what libvlc's threads
// report, stop it, and drop it before the fixture goes.
class VlcPlaybackTest : public ::testing::Test {
protected:
    // One headless instance for the whole run, kept like the shared one: libvlc unloads its
    // plugins with its last instance, and the plugins' own allocations would then show up as leaks
    // that nobody can attribute.
    static std::shared_ptr<VLCInstance> headless() {
        // A pointer that is never deleted, so no static destructor drops the last reference at
        // exit. A failed start is kept as an empty pointer: later tests skip without trying again.
        static std::shared_ptr<VLCInstance>* kept = [] {
            try {
                return new std::shared_ptr<VLCInstance>(std::make_shared<VLCInstance>(kHeadless));
            } catch (const VLCError&) {
                return new std::shared_ptr<VLCInstance>();
            }
        }();
        return *kept;
    }

    void SetUp() override {
        instance = headless();
        if (!instance) GTEST_SKIP() << "libvlc cannot start here";
        auto clip = dir.path() / "clip.ts";
        // One second at 25 frames per second with a 440 Hz tone: short enough to reach its natural
        // end quickly, with both a video and an audio track.
        std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=1:s=160x120:r=25 "
            "-f lavfi -i sine=f=440:d=1 -c:v mpeg2video -c:a mp2 -f mpegts -y '" +
            clip.string() + "'";
        // A missing or failing ffmpeg gives a non-zero status, and the fatal assertion here keeps
        // the test body from running.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        HTTPTestResponse response;
        response.body = readFile(clip);
        response.headers.set("Content-Type", "video/mp2t");
        server.setResponse("/live/clip.ts", response);
    }

    // Waits (for real: libvlc runs on its own threads) until the condition holds.
    bool waitFor(const std::function<bool()>& done) {
        // Runs the main executor while waiting, so events delivered there can change what the
        // condition reads. The 20 seconds are an upper limit; the wait ends as soon as the
        // condition holds.
        return dispatch::mainExecutor().runUntil(done, std::chrono::seconds(20));
    }

    // Members are destroyed in reverse: the instance reference goes first, then the server and the
    // directory, and the clock last.
    dispatch::TestClock clock;
    foundation::TemporaryDirectory dir;
    HTTPTestServer server;
    std::shared_ptr<VLCInstance> instance;
};

TEST_F(VlcPlaybackTest, PlaysToTheNaturalEndWithOneEndEventAndReplays) {
    auto player = std::make_unique<Player>(instance);
    std::vector<PlayerEvent::Kind> kinds;
    std::vector<PlayerState> states;
    // The subscription is declared after the vectors it writes to, so it is destroyed before them.
    auto sub = player->events().sink([&](const PlayerEvent& e) {
        kinds.push_back(e.kind);
        if (e.kind == K::stateChanged) states.push_back(e.state);
    });
    auto ends = [&] { return std::count(kinds.begin(), kinds.end(), K::endReached); };

    Media media(server.url("/live/clip.ts").absoluteString());
    // Options set on the medium must reach the HTTP request; the server's record is compared with
    // both values below.
    media.addOption(":http-user-agent=OrvaneTest/1.0");
    media.addOption(":http-referrer=http://portal.test/");
    player->play(media);
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::playing; }));
    EXPECT_TRUE(player->isPlaybackRequestedActive());

    ASSERT_TRUE(waitFor([&] { return ends() == 1; })) << "no end event";
    // A natural end shows as stopped, the same state a requested stop gives; didReachEnd is what
    // tells the two apart.
    EXPECT_EQ(player->state(), PlayerState::stopped);
    EXPECT_TRUE(player->didReachEnd());
    EXPECT_FALSE(player->isPlaybackRequestedActive());

    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("Referer").value_or(""), "http://portal.test/");
    EXPECT_EQ(requests.front().header("User-Agent").value_or(""), "OrvaneTest/1.0");

    // Replay on the same player: libvlc 3.0 ignores play() on an ended player unless stopped first.
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::playing; })) << "replay did not start";
    EXPECT_FALSE(player->didReachEnd());
    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    // Runs what is still queued before counting, so a late end event from the stop would be seen.
    // The count of 1 is the first run's.
    clock.runUntilIdle();
    EXPECT_EQ(ends(), 1) << "a requested stop is not an end";
    player.reset();
    clock.runUntilIdle();
}

TEST_F(VlcPlaybackTest, ListsAndSelectsAudioTracks) {
    auto clip = dir.path() / "two-audio.ts";
    // Twenty seconds of material, so the clip is still playing while tracks are found and
    // switched. The two tones are tagged eng and fra, in that order.
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=20:s=160x120:r=10 "
        "-f lavfi -i sine=f=440:d=20 -f lavfi -i sine=f=660:d=20 -map 0:v -map 1:a -map 2:a "
        "-c:v mpeg2video -c:a mp2 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra "
        "-f mpegts -y '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    HTTPTestResponse response;
    response.body = readFile(clip);
    response.supportsRanges = true;
    server.setResponse("/movie/two-audio.ts", response);

    auto player = std::make_unique<Player>(instance);
    player->play(Media(server.url("/movie/two-audio.ts").absoluteString()));
    // Tracks can appear before their language is known and before one is selected, so the wait
    // asks for the whole picture: two tracks, a selection and a language on both.
    auto described = [&] {
        const auto& tracks = player->audioTracks();
        return tracks.size() == 2 && player->selectedAudioTrack() &&
               std::all_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.language.has_value(); });
    };
    ASSERT_TRUE(waitFor(described)) << "audio tracks: " << player->audioTracks().size();
    std::vector<std::string> languages;
    for (const auto& t : player->audioTracks()) languages.push_back(t.language.value_or("?"));
    EXPECT_EQ(languages, (std::vector<std::string>{"eng", "fra"}));
    EXPECT_EQ(player->videoTracks().size(), 1u);
    EXPECT_EQ(player->selectedAudioTrack()->language.value_or(""), "eng");

    // A copy, so the wait below compares with a fixed id even if the player refreshes its list.
    Track french = player->audioTracks()[1];
    player->setSelectedAudioTrack(french);
    // The switch happens on libvlc's side and is seen later, so the selection is polled; the null
    // check comes first because there may be no selected track in between.
    ASSERT_TRUE(waitFor([&] { return player->selectedAudioTrack() && player->selectedAudioTrack()->id == french.id; }));

    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    player.reset();
    clock.runUntilIdle();
}

TEST_F(VlcPlaybackTest, JumpsByAnOffset) {
    auto clip = dir.path() / "movie.mp4";
    // Twenty seconds leave room for the jump, from about 2 s to about 10 s.
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=20:s=160x120:r=10 "
        "-f lavfi -i sine=f=440:d=20 -c:v mpeg4 -c:a aac -f mp4 -y '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    HTTPTestResponse response;
    response.body = readFile(clip);
    response.supportsRanges = true;
    server.setResponse("/movie/movie.mp4", response);

    auto player = std::make_unique<Player>(instance);
    std::vector<std::int64_t> times;
    auto sub = player->events().sink([&](const PlayerEvent& e) {
        if (e.kind == K::timeChanged) times.push_back(e.time.count());
    });
    player->play(Media(server.url("/movie/movie.mp4").absoluteString()));
    // Jumps only once playback has reported 2000 ms, so the offset starts from a running position.
    ASSERT_TRUE(waitFor([&] { return !times.empty() && times.back() >= 2000; }));
    ASSERT_TRUE(player->jump(std::chrono::seconds(8)));
    // Playing on its own, the reported time never leaps 5 s between two reports.
    auto leapt = [&] {
        // Compares neighbours, so the loop starts at 1 and fewer than two reports give false.
        // Going from 2000 to 10000 ms is a step of 8000, above the limit of 5000.
        for (std::size_t i = 1; i < times.size(); ++i)
            if (times[i] - times[i - 1] > 5000) return true;
        return false;
    };
    ASSERT_TRUE(waitFor(leapt)) << "no jump seen; times " << ::testing::PrintToString(times) << " seekable "
                                << player->isSeekable() << " requests " << server.requestCount() << " range "
                                << server.requests().back().header("Range").value_or("-");
    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    player.reset();
    clock.runUntilIdle();
}

TEST_F(VlcPlaybackTest, LogLinesReachSubscribersWithoutCredentials) {
    HTTPTestResponse response;
    // The fixture's clip again, under a path that holds a user name and a password; the address
    // below repeats both in its query.
    response.body = readFile(dir.path() / "clip.ts");
    server.setResponse("/live/alice/s3cret/clip.ts", response);

    // Subscribed before the player exists, and unbounded, so that lines from the start are kept
    // until they are read.
    auto logs = instance->logStream(LogLevel::debug, EventBufferingPolicy::unbounded());
    auto player = std::make_unique<Player>(instance);
    auto url = server.url("/live/alice/s3cret/clip.ts?username=alice&password=s3cret").absoluteString();
    player->play(Media(url));
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::playing; }));
    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    player.reset();
    clock.runUntilIdle();
    std::vector<std::string> lines;
    // The order matters: the reader must run until the buffer is empty before the cancel, and
    // without the cancel it would wait for another line and wait() would not return.
    auto collected = dispatch::spawn(dispatch::mainExecutor(), [&]() -> dispatch::Task<void> {
        // What arrived so far: the stream is finished by the cancel below once the buffer is read.
        while (auto e = co_await logs.next()) lines.push_back(e->message);
    });
    clock.runUntilIdle();
    logs.cancel();
    collected.wait();
    ASSERT_FALSE(lines.empty());
    bool mentionsStream = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        // Guards against an empty success: had libvlc not logged the address, the check above
        // would pass without testing anything. /live/alice/s3cret/clip.ts must appear with both
        // middle parts replaced.
        if (line.find("/live/<redacted>/<redacted>/clip.ts") != std::string::npos) mentionsStream = true;
    }
    EXPECT_TRUE(mentionsStream) << "libvlc logged the address nowhere";
}

// Needs no fixture: the constructor is called directly, not through shared(), so this failure is
// not remembered for the process.
TEST(VlcInstanceTest, ArgumentsLibvlcRefusesAreReportedNotFatal) {
    try {
        VLCInstance bad({"--no-such-option-for-tesmora"});
        GTEST_SKIP() << "this libvlc accepts unknown options";
    } catch (const VLCError& e) {
        EXPECT_EQ(e.kind(), VLCError::Case::instanceCreationFailed);
        EXPECT_EQ(e.description(), "Failed to create libVLC instance");
    }
}

// Records what arrives without allocating in the per-picture call.
class CountingFrameSink final : public FrameSink {
public:
    // Picture callbacks come from libvlc's threads while the test reads the counts, so each method
    // takes the lock.
    void formatChanged(FrameChroma chroma, int width, int height) override {
        std::lock_guard<std::mutex> g(lock);
        formats.push_back({chroma, width, height});
    }
    void frame(const VideoFrame& f) override {
        std::lock_guard<std::mutex> g(lock);
        ++frames;
        // NV12 has a luma plane and one interleaved chroma plane; the other formats are expected
        // to have three planes.
        bool planesOk = f.planeCount == (f.chroma == FrameChroma::nv12 ? 2 : 3);
        for (int i = 0; i < f.planeCount; ++i) planesOk = planesOk && f.planes[i] && f.strides[i] > 0;
        // A row may be padded, so the stride may exceed the width but not fall below it.
        planesOk = planesOk && f.strides[0] >= f.width;
        if (!planesOk) ++badFrames;
        // The size is fixed to the 160x128 clips, so wrongSize means something only in tests that
        // use them. The comma puts both steps under the if.
        if (f.width != 160 || f.height != 128) ++wrongSize, lastSize = {f.width, f.height};
        if (f.ptsUs < lastPts) ++ptsBackwards;
        lastPts = f.ptsUs;
        // The test source's first rows are not flat black: the picture was really decoded.
        if (f.planes[0] && f.planes[0][0] != 0) ++nonBlack;
    }
    void formatCleared() override {
        std::lock_guard<std::mutex> g(lock);
        ++cleared;
    }
    int frameCount() {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }

    struct Format {
        FrameChroma chroma;
        int width, height;
    };
    // Public because tests hold it while reading the counters directly. std::mutex is not
    // recursive: calling frameCount() while holding it would deadlock, so a test takes it only
    // after its last frameCount().
    std::mutex lock;
    std::vector<Format> formats;
    int frames = 0, badFrames = 0, wrongSize = 0, ptsBackwards = 0, nonBlack = 0, cleared = 0;
    std::int64_t lastPts = 0;
    std::pair<int, int> lastSize;
};

TEST_F(VlcPlaybackTest, DecodedFramesOfTheClipsSizeReachTheFrameSink) {
    // A size the decoder needs no padding for: 3.0's memory output reports the coded size.
    auto clip = dir.path() / "frames.ts";
    // MPEG-2 codes in blocks of 16: 160 is 10 blocks and 128 is 8, while the fixture's 120 rows
    // would be coded as 128.
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=2:s=160x128:r=25 "
        "-c:v mpeg2video -f mpegts -y '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    HTTPTestResponse response;
    response.body = readFile(clip);
    server.setResponse("/live/frames.ts", response);

    auto sink = std::make_shared<CountingFrameSink>();
    auto native = instance->engine().makePlayer([](std::uintptr_t, const PlayerEvent&) {});
    native->setFrameSink(sink);
    native->setMedia(Media(server.url("/live/frames.ts").absoluteString()));
    ASSERT_EQ(native->play(), 0);
    ASSERT_TRUE(waitFor([&] { return sink->frameCount() >= 10; })) << "frames: " << sink->frameCount();
    // stop() is synchronous, so once it returns the last picture has been delivered and the output
    // closed; the counters can be read without another wait.
    native->stop();
    native->release();

    std::lock_guard<std::mutex> g(sink->lock);
    ASSERT_FALSE(sink->formats.empty());
    EXPECT_EQ(sink->formats.back().width, 160);
    EXPECT_EQ(sink->formats.back().height, 128);
    EXPECT_EQ(sink->badFrames, 0);
    EXPECT_EQ(sink->wrongSize, 0) << sink->lastSize.first << "x" << sink->lastSize.second;
    EXPECT_EQ(sink->ptsBackwards, 0);
    EXPECT_GT(sink->nonBlack, 0);
    EXPECT_EQ(sink->cleared, static_cast<int>(sink->formats.size())) << "every announced output is closed by the stop";
}

TEST_F(VlcPlaybackTest, AReplayAfterAStopDrawsThroughAFreshNativePlayerWithItsSettings) {
    auto clip = dir.path() / "replay.ts";
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=4:s=160x128:r=25 "
        "-c:v mpeg2video -f mpegts -y '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    HTTPTestResponse response;
    response.body = readFile(clip);
    server.setResponse("/live/replay.ts", response);

    auto sink = std::make_shared<CountingFrameSink>();
    auto player = std::make_unique<Player>(instance);
    player->assignDrawable(sink);
    // Set before the first play and checked again after the replay. At double speed the
    // four-second clip lasts about two seconds.
    player->setRate(PlaybackRate(2.0));
    player->play(Media(server.url("/live/replay.ts").absoluteString()));
    ASSERT_TRUE(waitFor([&] { return sink->frameCount() >= 5; })) << "frames: " << sink->frameCount();
    auto snapshot = dir.path() / "shot.png";
    player->takeSnapshot(snapshot.string());
    // The file can exist before its content is written, so the size counts too: a PNG signature
    // takes 8 bytes, and more than that must be there.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(snapshot) && std::filesystem::file_size(snapshot) > 8; }))
        << "no snapshot written";
    // Bytes 1 to 3 of the signature spell PNG; byte 0 is not a letter.
    EXPECT_EQ(readFile(snapshot).substr(1, 3), "PNG");
    auto first = player->pointer();
    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    // Frames of the first run stay counted, so the replay must add five to this number: with 30
    // before, the wait ends at 35.
    int before = sink->frameCount();

    player->play();
    // Read right after play(), so the new native player must be in place when play() returns.
    EXPECT_NE(player->pointer(), first);
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::playing; })) << "replay did not start";
    ASSERT_TRUE(waitFor([&] { return sink->frameCount() >= before + 5; })) << "no frames after the swap";
    EXPECT_EQ(player->rate(), PlaybackRate(2.0));
    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    player.reset();
    clock.runUntilIdle();
    std::lock_guard<std::mutex> g(sink->lock);
    EXPECT_EQ(sink->badFrames, 0);
}

TEST_F(VlcPlaybackTest, AListPlayerPlaysBothItemsWithoutAnEndOfPlaybackBetween) {
    HTTPTestResponse second;
    second.body = readFile(dir.path() / "clip.ts");
    server.setResponse("/live/clip2.ts", second);
    auto list = std::make_shared<MediaList>(instance);
    list->append(Media(server.url("/live/clip.ts").absoluteString()));
    list->append(Media(server.url("/live/clip2.ts").absoluteString()));
    auto player = std::make_shared<Player>(instance);
    std::vector<PlayerEvent::Kind> kinds;
    auto sub = player->events().sink([&](const PlayerEvent& e) { kinds.push_back(e.kind); });
    auto count = [&](K k) { return std::count(kinds.begin(), kinds.end(), k); };
    auto lp = MediaListPlayer::make(instance);
    lp->setMediaList(list);
    lp->setMediaPlayer(player);
    lp->play(std::int64_t{0});
    // Each item started by the list gives a mediaChanged, so two of them mean the second item is
    // on.
    ASSERT_TRUE(waitFor([&] { return count(K::mediaChanged) >= 2; })) << "the second item did not start";
    // Stopped alone would not show that the second item was really fetched, so the request count
    // is checked with it.
    ASSERT_TRUE(waitFor([&] { return lp->state() == PlayerState::stopped && server.requests().size() >= 2; }));
    clock.runUntilIdle();
    EXPECT_EQ(count(K::endReached), 0) << "an item's end is not the end of playback";
    // The list player goes first while the player is still held, to check that the player no
    // longer refers to it.
    lp.reset();
    clock.runUntilIdle();
    EXPECT_FALSE(player->attachedMediaListPlayer());
    player.reset();
    clock.runUntilIdle();
}

TEST_F(VlcPlaybackTest, PlaysTheClipAsAnHLSStream) {
    auto hls = dir.path() / "hls";
    std::filesystem::create_directories(hls);
    // ffmpeg cuts segments at key frames, so one-second segments from a four-second clip need not
    // come out as exactly four; at least two are required below.
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=4:s=160x120:r=25 "
        "-f lavfi -i sine=f=440:d=4 -c:v mpeg2video -c:a mp2 -f hls -hls_time 1 -hls_list_size 0 "
        "-hls_segment_filename '" +
        (hls / "seg%d.ts").string() + "' -y '" + (hls / "index.m3u8").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int segments = 0;
    for (const auto& entry : std::filesystem::directory_iterator(hls)) {
        HTTPTestResponse response;
        response.body = readFile(entry.path());
        bool playlist = entry.path().extension() == ".m3u8";
        response.headers.set("Content-Type", playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
        server.setResponse("/hls/" + entry.path().filename().string(), response);
        if (!playlist) ++segments;
    }
    ASSERT_GE(segments, 2);

    auto player = std::make_unique<Player>(instance);
    player->play(Media(server.url("/hls/index.m3u8").absoluteString()));
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::playing; })) << "HLS did not start";
    // The adaptive demuxer may report playing before its first segment request is on the wire.
    auto fetchedSegment = [&] {
        // Matches from the start of the target, so /hls/seg0.ts counts and /hls/index.m3u8 does
        // not.
        for (const auto& r : server.requests())
            if (r.target.find("/hls/seg") == 0) return true;
        return false;
    };
    EXPECT_TRUE(waitFor(fetchedSegment)) << "no segment was fetched";
    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    player.reset();
    clock.runUntilIdle();
}

TEST_F(VlcPlaybackTest, AnAuthenticatingServerRaisesOneLoginThatIsAnsweredOnce) {
    HTTPTestResponse clip;
    clip.body = readFile(dir.path() / "clip.ts");
    clip.headers.set("Content-Type", "video/mp2t");
    // Serves the clip only to the right Authorization value; otherwise the 401 with its
    // WWW-Authenticate header is what makes libvlc ask for a login.
    server.setHandler([clip](const network::testing::HTTPTestRequest& request) -> std::optional<HTTPTestResponse> {
        // base64("viewer:s3cret"), computed outside the code under test.
        if (request.header("Authorization").value_or("") == "Basic dmlld2VyOnMzY3JldA==") return clip;
        auto refused = HTTPTestResponse::text("no", 401);
        refused.headers.set("WWW-Authenticate", "Basic realm=\"orvane\"");
        return refused;
    });

    // Dialog events may arrive on another thread, so the list and the counter are shared under
    // this lock.
    std::mutex lock;
    std::vector<LoginRequest> logins;
    int others = 0;
    auto handler = std::make_unique<DialogHandler>(instance, [&](const DialogEvent& event) {
        std::lock_guard<std::mutex> g(lock);
        if (auto* login = std::get_if<LoginRequest>(&event))
            logins.push_back(*login);
        else if (!std::holds_alternative<DialogCancel>(event))
            ++others;
    });
    ASSERT_TRUE(handler->isRegistered());
    DialogHandler second(instance, [](const DialogEvent&) {});
    EXPECT_FALSE(second.isRegistered()) << "one dialog provider per instance";

    auto player = std::make_unique<Player>(instance);
    player->play(Media(server.url("/private/clip.ts").absoluteString()));
    auto loginCount = [&] {
        std::lock_guard<std::mutex> g(lock);
        return logins.size();
    };
    ASSERT_TRUE(waitFor([&] { return loginCount() >= 1; })) << "no login dialog";
    // Copied under the lock because the handler may still append to the vector.
    LoginRequest login = [&] {
        std::lock_guard<std::mutex> g(lock);
        return logins.front();
    }();
    EXPECT_FALSE(login.title.empty());
    // The first answer is accepted and uses the dialog up, so a second answer and a dismissal both
    // return false.
    EXPECT_TRUE(login.dialogId.postLogin("viewer", "s3cret"));
    EXPECT_FALSE(login.dialogId.postLogin("viewer", "s3cret")) << "a dialog is answered once";
    EXPECT_FALSE(login.dialogId.dismiss());

    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::playing; })) << "credentials not used";
    EXPECT_EQ(loginCount(), 1u);
    bool authorized = false;
    for (const auto& r : server.requests())
        authorized = authorized || r.header("Authorization").value_or("") == "Basic dmlld2VyOnMzY3JldA==";
    EXPECT_TRUE(authorized);
    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::stopped; }));
    player.reset();
    clock.runUntilIdle();
    handler.reset();
    DialogHandler after(instance, [](const DialogEvent&) {});
    EXPECT_TRUE(after.isRegistered()) << "the provider's slot is free again once it goes";
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(others, 0);
}

}  // namespace
}  // namespace tesmora

namespace tesmora {
namespace {

TEST_F(VlcPlaybackTest, ParsingALocalFileReadsItsTagsDurationAndTracks) {
    // The space in the name checks that the path survives fromPath and its way to libvlc.
    auto file = dir.path() / "tagged file.mkv";
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=2:s=160x120:r=25 "
        "-f lavfi -i sine=f=440:d=2 -c:v mpeg2video -c:a mp2 -metadata title='Test Card' "
        "-metadata:s:a:0 language=fra -y '" +
        file.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Media media = Media::fromPath(file.string());
    // parse is a coroutine on the main executor, so waitFor has to run that executor until it
    // finishes; wait() then has its result ready.
    auto parsed = dispatch::spawn(dispatch::mainExecutor(), media.parse(Duration::fromSeconds(10), *instance));
    ASSERT_TRUE(waitFor([&] { return parsed.isDone(); }));
    Metadata metadata = parsed.wait();
    EXPECT_EQ(metadata.title, "Test Card");
    EXPECT_EQ(metadata.value(MetadataKey::title), "Test Card");
    ASSERT_TRUE(metadata.duration);
    // Two seconds of media; 1900 to 2100 ms pass, since audio and video frames need not end
    // exactly on the second.
    EXPECT_NEAR(static_cast<double>(metadata.duration->count()), 2000, 100);
    EXPECT_EQ(media.mediaType(), MediaType::file);
    auto tracks = media.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].type, TrackType::audio);  // audio first, then video
    EXPECT_EQ(tracks[0].language, "fra");
    EXPECT_EQ(tracks[1].type, TrackType::video);
    EXPECT_EQ(tracks[1].width, 160);
}

TEST_F(VlcPlaybackTest, ANetworkParseCancelledMidwayEndsCancelled) {
    // A server that never answers keeps libvlc's preparser waiting.
    server.setResponse("/slow.ts", HTTPTestResponse::failure(HTTPTestResponse::Fault::hang));
    Media media(server.baseURL() + "/slow.ts");
    // The 30-second timeout is longer than the 20 seconds waitFor allows, so the parse cannot pass
    // by simply timing out.
    auto parsed = dispatch::spawn(dispatch::mainExecutor(), media.parse(Duration::fromSeconds(30), *instance));
    // Cancels only once the request has reached the server, so that the parse is really under way.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() > 0; }));
    parsed.cancel();
    ASSERT_TRUE(waitFor([&] { return parsed.isDone(); }));
    try {
        parsed.wait();
        FAIL() << "a cancelled parse returned";
    } catch (const VLCError& e) {
        // Cancellation comes back as parseFailed with the payload "cancelled", distinct from
        // parseTimeout.
        EXPECT_EQ(e.kind(), VLCError::Case::parseFailed);
        EXPECT_EQ(e.payload(), "cancelled");
    }
}

}  // namespace
}  // namespace tesmora

namespace tesmora {
namespace {

// Turns a call's VLCError into its text so that one comparison covers case and payload. Without an
// error it gives "accepted"; other exceptions pass through.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VLCError& e) {
        return e.description();
    }
    return "accepted";
}

TEST_F(VlcPlaybackTest, AMediaListChecksIndexesUnderItsLock) {
    MediaList list(instance);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.isReadOnly());
    list.append(Media(server.baseURL() + "/live/a.ts"));
    // With a in the list, b at 0 gives b, a, and then c at 2 gives b, a, c.
    list.insert(Media(server.baseURL() + "/live/b.ts"), 0);
    list.insert(Media(server.baseURL() + "/live/c.ts"), 2);  // at the count: appends
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list[0]->url(), server.baseURL() + "/live/b.ts");
    EXPECT_EQ(list[2]->url(), server.baseURL() + "/live/c.ts");
    // Reading outside the list gives an empty result instead of throwing.
    EXPECT_FALSE(list[-1]);
    EXPECT_FALSE(list[3]);
    // Inserting may use the count itself, so 0 to 3 is allowed; removing needs an existing item,
    // so 3 is refused there.
    EXPECT_EQ(failureOf([&] { list.insert(Media(server.baseURL() + "/x.ts"), 5); }),
              "Invalid input: index must be in 0...3");
    EXPECT_EQ(failureOf([&] { list.remove(3); }), "Invalid input: index must be in 0..<3");
    list.remove(0);
    EXPECT_EQ(list.withLocked([](MediaList::LockedView view) { return view.count(); }), 2);
}

TEST_F(VlcPlaybackTest, DiscoverersReportUnknownServicesAndRefusedNames) {
    // An unknown name is accepted by the constructor and fails at start(), while "podcast" is
    // refused by the constructor itself.
    MediaDiscoverer unknown("no-such-service", instance);
    EXPECT_EQ(failureOf([&] { unknown.start(); }), "Start media discovery failed");
    EXPECT_FALSE(unknown.isRunning());
    EXPECT_EQ(failureOf([&] { MediaDiscoverer("podcast", instance); }), "Failed to create libVLC instance");
    for (const auto& service : MediaDiscoverer::services(DiscoveryCategory::lan, *instance))
        EXPECT_EQ(service.category, DiscoveryCategory::lan) << service.name;

    auto renderers = std::make_unique<RendererDiscoverer>("no-such-renderer", instance);
    EXPECT_EQ(failureOf([&] { renderers->start(); }), "Start renderer discovery failed");
    // Taken before the discoverer goes: the stream outlives it, and must end rather than leave its
    // reader waiting.
    auto events = renderers->events();
    renderers.reset();  // the streams end once the listeners are detached, in the background
    auto ended = dispatch::spawn(dispatch::mainExecutor(), events.next());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return ended.isDone(); }));
    // An empty result is the end of the stream; an event would hold a value.
    EXPECT_FALSE(ended.wait());
}

}  // namespace
}  // namespace tesmora
