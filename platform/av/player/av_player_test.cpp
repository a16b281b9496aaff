/*
 * Tests the player from outside: ffmpeg makes small clips, a local HTTP server hands them out, and
 * a player loads and plays them while the test moves a virtual clock. Waiting comes in two kinds:
 * waitFor() sleeps until an observation or notification wakes it, for loading that takes real
 * time, and advance() steps the clock and lets the player thread catch up. Tests therefore usually
 * wait for loading first and advance afterwards. Fixtures build on PlayerTest: one plays whole
 * sources, one simulates a live playlist, one scripts item behaviour and one serves a body that
 * does not end. Callbacks arrive on the player thread, so what they write is atomic, locked or
 * read after the player is idle.
 */
#include "platform/av/player/av_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/av/player/av_error.h"
#include "platform/av/player/av_player_item_output.h"
#include "platform/av/player/av_player_layer.h"
#include "platform/av/testing/test_media.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/network/testing/http_test_server.h"

namespace av {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;
using namespace std::chrono_literals;

// Binary mode matters, as segments and keys pass through here as well as playlists. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Media made once per test program: the ffmpeg runs are the slow part.
class Media {
public:
    // The function-local static is built on first use and lives until the program exits, so the
    // temporary folder and the clips in it are shared by the tests that run in one process.
    static Media& shared() {
        static Media m;
        return m;
    }
    const testing::TempDir& dir() const { return dir_; }
    // A folder of HLS made with `arguments` (input and codec options), index.m3u8 inside.
    std::string hls(const std::string& name, const std::string& arguments) {
        auto folder = dir_.file(name);
        // The folder's existence is the cache test, and the name is its only key: a second call
        // with the same name and other arguments gets the first call's media. Use a new name for
        // new arguments.
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directories(folder);
            testing::ffmpeg(arguments + " -f hls -hls_list_size 0 -hls_playlist_type vod " + folder + "/index.m3u8");
        }
        return folder;
    }
    std::string file(const std::string& name, const std::string& arguments) {
        auto path = dir_.file(name);
        // Cached by name in the same way as hls().
        if (!std::filesystem::exists(path)) testing::ffmpeg(arguments + " " + path);
        return path;
    }

private:
    testing::TempDir dir_;
};

// Two seconds of H.264 and AAC. At 25 pictures a second, a group of 12 puts keyframes 0.48 s
// apart, and a segment can start only at a keyframe; cut with `-hls_time 0.5` this gives the four
// segments that several tests count.
const std::string kAV =
    "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
    "-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a aac -b:a 64k ";

class PlayerTest : public ::testing::Test {
protected:
    dispatch::TestClock clock;
    HTTPTestServer server;

    // Serves every file of `folder` under `/<prefix>/`.
    void serve(const std::string& folder, const std::string& prefix) {
        // Reads the files at the time of the call and does not go into subfolders. Responses set
        // afterwards for the same path replace these, which the tests use to break a single file
        // of a folder.
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            // Two types cover the whole folder: whatever is not a playlist goes out as a transport
            // stream, fragmented MP4 segments and key files included.
            std::string type = name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
            server.setResponse("/" + prefix + "/" + name, HTTPTestResponse::text(readFile(e.path()), 200, type));
        }
    }

    // Wakes the test's wait whenever the player thread reports something.
    void watch(const AVPlayer::Ref& player) {
        // An empty task is enough: it gives the main executor something to run, after which
        // runUntil looks at its condition again. The observer itself runs on the player thread and
        // must not touch the test's state.
        auto wake = [] { dispatch::mainExecutor().enqueue([] {}); };
        for (const char* k : {"rate", "timeControlStatus", "currentItem", "externalPlaybackActive"})
            tokens_.push_back(player->observe(k, wake));
        // With no name and no object given, a notification from any player or item wakes the wait.
        notes_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            std::nullopt, [wake](const foundation::Notification&) { wake(); }));
    }
    void watch(const AVPlayerItem::Ref& item) {
        auto wake = [] { dispatch::mainExecutor().enqueue([] {}); };
        for (const char* k : {"status", "loadedTimeRanges", "duration", "tracks", "playbackLikelyToKeepUp",
                              "playbackBufferEmpty", "seekableTimeRanges"})
            tokens_.push_back(item->observe(k, wake));
    }
    // The 30 s bound is there for a condition that never comes true; the result is false then, so
    // callers wrap the call in an assertion.
    bool waitFor(const std::function<bool()>& done) { return dispatch::mainExecutor().runUntil(done, 30s); }

    // Moves the virtual clock in small steps, letting the player thread catch up after each.
    void advance(const AVPlayer::Ref& player, double seconds) {
        // The 1e-9 absorbs rounding in the sum of 0.05s, which could otherwise add a step at the
        // end. A duration that is no multiple of 0.05 is rounded up: 0.07 takes two steps and
        // moves the clock 0.1 s.
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            clock.advance(50ms);
            player->waitUntilIdle();
        }
    }

    AVPlayerItem::Ref readyItem(const AVPlayer::Ref& player, const std::string& url) {
        auto item = AVPlayerItem::create(*foundation::URL::fromString(url));
        // Watched before it becomes current, because that is when loading starts and a change
        // could otherwise pass unseen.
        watch(item);
        player->replaceCurrentItem(item);
        // Waits for any verdict, so the item that comes back may have failed; callers check the
        // status themselves. The request count in the message shows how far loading got.
        EXPECT_TRUE(waitFor([&] { return item->status() != AVPlayerItemStatus::unknown; })) << server.requestCount();
        return item;
    }

    // Matches by address, so `object` must be the same instance that was posted, and returns names
    // in the order they were posted, repeats included. Nothing is there unless
    // recordNotifications() was called first.
    std::vector<std::string> notificationsFor(const void* object) {
        std::lock_guard lock(seenMutex_);
        std::vector<std::string> out;
        for (auto& [name, obj] : seen_)
            if (obj == object) out.push_back(name);
        return out;
    }
    void recordNotifications() {
        notes_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            std::nullopt, [this](const foundation::Notification& n) {
                // The observer writes on the posting thread, usually the player's, while the test
                // reads through notificationsFor().
                std::lock_guard lock(seenMutex_);
                seen_.emplace_back(n.name, n.object);
            }));
    }

    void TearDown() override {
        // The observers go before the members they write to. Members are destroyed in reverse
        // order, so `seen_` and its mutex would be gone before `notes_`, and a late notification
        // would write into a destroyed vector.
        tokens_.clear();
        notes_.clear();
    }

private:
    std::vector<ObservationToken> tokens_;
    std::vector<foundation::NotificationCenter::ObserverToken> notes_;
    std::mutex seenMutex_;
    std::vector<std::pair<std::string, const void*>> seen_;
};

double seconds(CMTime t) { return t.seconds(); }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, since an
    // empty string matches everywhere and the loop would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The broad end-to-end case: load, tracks, buffered range, playback with real decoding, the end,
// and the order of the requests. The later tests each look at one departure from it.
TEST_F(PlayerTest, PlaysTransportStreamHLSToTheEndWithRealDecoding) {
    std::string folder = Media::shared().hls("ts", kAV + "-hls_time 0.5");
    serve(folder, "ts");
    recordNotifications();
    auto sink = std::make_shared<NullVideoOutput>();
    auto player = AVPlayer::create();
    // Stands in for a screen: it counts the pictures and keeps the time of the last one.
    player->setVideoOutput(sink);
    watch(player);
    auto item = readyItem(player, server.baseURL() + "/ts/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay) << (item->error() ? item->error()->what() : "");
    EXPECT_NEAR(seconds(item->duration()), 2.0, 0.05);
    ASSERT_EQ(item->seekableTimeRanges().size(), 1u);
    EXPECT_NEAR(seconds(CMTimeRangeGetEnd(item->seekableTimeRanges()[0])), 2.0, 0.05);
    // Readiness and the track list are observed separately, so the list is waited for and not
    // assumed to be there with the status.
    ASSERT_TRUE(waitFor([&] { return !item->tracks().empty(); }));
    EXPECT_EQ(item->presentationSize(), (CMVideoDimensions{160, 120}));
    auto tracks = item->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].assetTrack.formatDescriptions.at(0)->mediaSubType(), kCMVideoCodecType_H264);
    EXPECT_EQ(tracks[1].assetTrack.formatDescriptions.at(0)->mediaSubType(), kAudioFormatMPEG4AAC);

    // The whole item is fetched (well inside the forward buffer) and loaded as one range.
    ASSERT_TRUE(waitFor([&] {
        auto r = item->loadedTimeRanges();
        return r.size() == 1 && seconds(CMTimeRangeGetEnd(r[0])) > 1.9;
    }));
    // Item time starts at zero even where the stream's own timestamps do not; the WebVTT test
    // below has to ask ffprobe for that offset.
    EXPECT_NEAR(seconds(item->loadedTimeRanges()[0].start), 0, 0.05);

    // Atomic because the block runs on the player thread. At one tick per half second, a
    // two-second clip gives about four; three is the least accepted below.
    std::atomic<int> ticks{0};
    auto observer = player->addPeriodicTimeObserver(CMTimeMake(1, 2), [&](CMTime) { ++ticks; });
    std::mutex reasonMutex;
    std::vector<std::string> reasons;
    auto rateToken = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(AVPlayerRateDidChangeNotification), player.get(), [&](const foundation::Notification& n) {
            std::lock_guard lock(reasonMutex);
            reasons.push_back(std::any_cast<std::string>(n.userInfo.at(std::string(AVPlayerRateDidChangeReasonKey))));
        });
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
    advance(player, 1.0);
    // The slack is a little over two 50 ms clock steps.
    EXPECT_NEAR(seconds(player->currentTime()), 1.0, 0.11);
    // 1.0 + 1.3 is 2.3 s of clock for a 2 s clip. The overshoot is deliberate: the position has to
    // stop at the end of the media and not run on with the clock.
    advance(player, 1.3);
    ASSERT_TRUE(waitFor([&] { return player->rate() == 0; }));
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::paused);
    EXPECT_NEAR(seconds(player->currentTime()), 2.0, 0.05);
    auto seen = notificationsFor(item.get());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(AVPlayerItemDidPlayToEndTimeNotification)), seen.end());
    // Pictures went through the decoder and the synchronizer: 25 a second, less the few that fell
    // between two clock steps.
    EXPECT_GT(sink->displayedCount(), 30u);
    // Read after the player has stopped at its end, so the count no longer moves.
    EXPECT_GE(ticks, 3);
    {
        std::lock_guard lock(reasonMutex);
        // Exactly one entry, from play(). The rate also falls to 0 at the end of the item, and
        // that must not be reported as another setRate call.
        EXPECT_EQ(reasons, (std::vector<std::string>{std::string(AVPlayerRateDidChangeReasonSetRateCalled)}));
    }
    player->removeTimeObserver(observer);
    // One request at a time, in order: the playlist, then segments by number.
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    // The playlist and four segments.
    ASSERT_GE(paths.size(), 5u);
    EXPECT_EQ(paths[0], "/ts/index.m3u8");
    // Request i is segment i - 1, because the playlist takes the first place. A retry or a
    // parallel fetch would break this sequence.
    for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_EQ(paths[i], "/ts/index" + std::to_string(i - 1) + ".ts");
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// One URL and the error it must end in. `name` is a path on the test server or, when it does not
// begin with a slash, a complete URL. An empty `underlying` means that the underlying error is not
// checked, not that there must be none.
struct ErrorCase {
    const char* name;
    std::string domain;
    int code;
    std::optional<std::pair<std::string, int>> underlying;
};

TEST_F(PlayerTest, LoadFailuresCarryTheirErrorCodes) {
    std::string folder = Media::shared().hls("ts", kAV + "-hls_time 0.5");
    serve(folder, "ok");
    server.setResponse("/401.m3u8", HTTPTestResponse::text("no", 401));
    server.setResponse("/403.m3u8", HTTPTestResponse::text("no", 403));
    server.setResponse("/404.m3u8", HTTPTestResponse::text("no", 404));
    server.setResponse("/500.m3u8", HTTPTestResponse::text("no", 500));
    // The segment's duration is no number, so the playlist arrives intact and fails in the parser,
    // which the underlying error has to show.
    server.setResponse("/garbage.m3u8", HTTPTestResponse::text("#EXTM3U\n#EXTINF:abc,\nx.ts\n"));
    // The variant leads to the playable H.264 stream served under /ok; only its CODECS attribute
    // says MPEG-2. The item must therefore be refused on the attribute alone.
    server.setResponse("/mpeg2.m3u8",
                       HTTPTestResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp2v.61,mp4a.40.2\"\n"
                                              "ok/index.m3u8\n"));
    // Lists nothing but an I-frame playlist, so there is no variant for normal playback.
    server.setResponse("/iframes.m3u8", HTTPTestResponse::text(
                                            "#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"ok/index.m3u8\"\n"));
    // Every segment missing: three tries each, then the item gives up.
    std::string playlist = readFile(folder + "/index.m3u8");
    // Only the playlist gets a response here; the segment names in it resolve under /gone/, where
    // none is set.
    server.setResponse("/gone/index.m3u8", HTTPTestResponse::text(playlist));

    const ErrorCase cases[] = {
        {"/401.m3u8", foundation::URLError::errorDomain, foundation::URLError::userAuthenticationRequired, {}},
        {"/403.m3u8", foundation::URLError::errorDomain, foundation::URLError::noPermissionsToReadFile, {}},
        {"/404.m3u8", foundation::URLError::errorDomain, foundation::URLError::fileDoesNotExist, {}},
        {"/500.m3u8", foundation::URLError::errorDomain, foundation::URLError::badServerResponse, {}},
        {"/garbage.m3u8", foundation::URLError::errorDomain, foundation::URLError::unsupportedURL,
         std::pair<std::string, int>{CoreMediaErrorDomain, CoreMediaErrorCode::playlistParseError}},
        {"/mpeg2.m3u8", AVFoundationErrorDomain, AVErrorCode::noCompatibleAlternatesForExternalDisplay, {}},
        {"/iframes.m3u8", AVFoundationErrorDomain, AVErrorCode::incompatibleAsset, {}},
        {"/gone/index.m3u8", AVFoundationErrorDomain, AVErrorCode::unknown,
         std::pair<std::string, int>{CoreMediaErrorDomain, CoreMediaErrorCode::segmentLoadFailed}},
        {"ftp://127.0.0.1/x.m3u8", foundation::URLError::errorDomain, foundation::URLError::unsupportedURL, {}},
    };
    // One player takes the failing items in turn, so the loop also shows that a failed item does
    // not stop the next one from loading.
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // rfind with position 0 asks whether the name starts with a slash. The ftp address does
        // not, so it is used as it stands.
        std::string url = std::string(c.name).rfind("/", 0) == 0 ? server.baseURL() + c.name : c.name;
        auto item = readyItem(player, url);
        // An assertion stops the test at the first case that goes wrong; the trace set above names
        // it.
        ASSERT_EQ(item->status(), AVPlayerItemStatus::failed);
        auto e = item->error();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->domain(), c.domain);
        EXPECT_EQ(e->code(), c.code);
        if (c.underlying) {
            ASSERT_TRUE(e->underlyingError());
            EXPECT_EQ(e->underlyingError()->domain(), c.underlying->first);
            EXPECT_EQ(e->underlyingError()->code(), c.underlying->second);
        }
    }
    // The segment failures are in the error log, one entry for the segment given up on.
    auto gone = readyItem(player, server.baseURL() + "/gone/index.m3u8");
    ASSERT_EQ(gone->errorLog().size(), 1u);
    EXPECT_EQ(gone->errorLog()[0].errorStatusCode, CoreMediaErrorCode::segmentLoadFailed);
    EXPECT_EQ(gone->errorLog()[0].errorDomain, CoreMediaErrorDomain);
    std::size_t segmentTries = 0;
    for (const auto& r : server.requests())
        if (r.path == "/gone/index0.ts") ++segmentTries;
    EXPECT_EQ(segmentTries, 6u);  // three per item, two items
}

// AES-128 takes a 16-byte key, and these are 16 ASCII characters. The openssl call in
// sequenceIVHLS() spells the same bytes in hexadecimal, so the two must change together.
const std::string kKey = "0123456789abcdef";

// HLS enciphered by ffmpeg's segmenter (AES-128, a key info file with an explicit IV).
std::string encryptedHLS(const std::string& name) {
    // Three things have to agree: the key ffmpeg enciphers with, the URI it writes into the
    // playlist, and the file served at that URI.
    auto& media = Media::shared();
    std::string keyPath = media.dir().file(name + ".key"), infoPath = media.dir().file(name + ".keyinfo");
    {
        // The inner block closes both files, and so flushes them, before ffmpeg reads them.
        std::ofstream key(keyPath, std::ios::binary);
        key << kKey;
        std::ofstream info(infoPath);
        // ffmpeg's key info file has three lines: the key's URI as the playlist shall give it, the
        // local path to read the key from, and the IV in hexadecimal.
        info << "key.bin\n" << keyPath << "\n00112233445566778899aabbccddeeff\n";
    }
    std::string folder = media.hls(name, kAV + "-hls_time 0.5 -hls_key_info_file " + infoPath);
    // The URI in the playlist is relative, so the key must lie beside the segments for serve() to
    // publish it. The copy is made on each call, even when the media came from the cache, hence
    // overwrite_existing.
    std::filesystem::copy_file(keyPath, folder + "/key.bin", std::filesystem::copy_options::overwrite_existing);
    return folder;
}

// The clear TS HLS enciphered segment by segment with openssl, each under its media sequence
// number as IV (the key tag has none), numbered from 7.
std::string sequenceIVHLS() {
    auto& media = Media::shared();
    std::string folder = media.dir().file("aes_seq");
    // The folder is the cache test here too, so the openssl runs happen once per program.
    if (std::filesystem::exists(folder)) return folder;
    std::string clear = media.hls("ts", kAV + "-hls_time 0.5");
    std::filesystem::create_directories(folder);
    // Changes the sequence number and adds the key tag directly under it, ahead of the first
    // segment, since a key applies to the segments that follow it.
    std::string playlist = replaceAll(readFile(clear + "/index.m3u8"), "#EXT-X-MEDIA-SEQUENCE:0",
                                      "#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"");
    // The unnamed stream is destroyed at the end of the statement, which closes the file.
    std::ofstream(folder + "/index.m3u8") << playlist;
    std::ofstream(folder + "/key.bin", std::ios::binary) << kKey;
    // The count matches the four segments the clip is cut into; a change to the clip's length or
    // cutting has to be followed here.
    for (int i = 0; i < 4; ++i) {
        // 32 hexadecimal digits and the terminating null.
        char iv[33];
        // The IV is the sequence number as a 128-bit big-endian value: segment 0 gets thirty-one
        // zeros and a 7, segment 3 ends in 0a. These numbers must go on from the 7 written into
        // the playlist.
        std::snprintf(iv, sizeof iv, "%032x", 7 + i);
        std::string out = testing::run("openssl enc -aes-128-cbc -K 30313233343536373839616263646566 -iv " +
                                       std::string(iv) + " -in " + clear + "/index" + std::to_string(i) + ".ts -out " +
                                       folder + "/index" + std::to_string(i) + ".ts");
        // A failed command is recognised by output that starts with FAILED, so that prefix must be
        // absent.
        EXPECT_EQ(out.rfind("FAILED", 0), std::string::npos);
    }
    return folder;
}

// Runs both ways of giving the IV, explicit in the key tag and implied by the sequence number,
// then two ways for decryption to fail.
TEST_F(PlayerTest, AES128SegmentsAreDecipheredWithTheKeyFetchedOnce) {
    struct Case {
        const char* name;
        std::string folder;
        const char* playlistHas;
    };
    const Case cases[] = {
        {"aes_iv", encryptedHLS("aes_iv"), "IV=0x00112233445566778899aabbccddeeff"},
        {"aes_seq", sequenceIVHLS(), "URI=\"key.bin\"\n"},
    };
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& folder = c.folder;
        std::string playlist = readFile(folder + "/index.m3u8");
        ASSERT_NE(playlist.find("#EXT-X-KEY:METHOD=AES-128"), std::string::npos) << playlist;
        // Checks the fixture before the player. For the second case the needle includes the line
        // end right after the URI, which proves that the tag carries no IV attribute.
        ASSERT_NE(playlist.find(c.playlistHas), std::string::npos) << playlist;
        // Enciphered on disk: no transport stream sync byte where a segment starts.
        ASSERT_NE(readFile(folder + "/index0.ts").at(0), '\x47');
        serve(folder, c.name);
        auto item = readyItem(player, server.baseURL() + "/" + c.name + "/index.m3u8");
        ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay) << (item->error() ? item->error()->what() : "");
        // The server's log runs on across both cases, so the count is limited to paths under this
        // case's prefix.
        auto count = [&](const std::function<bool(const std::string&)>& matches) {
            std::size_t n = 0;
            for (const auto& r : server.requests())
                if (r.path.rfind("/" + std::string(c.name) + "/", 0) == 0 && matches(r.path)) ++n;
            return n;
        };
        auto segments = [](const std::string& path) { return path.ends_with(".ts"); };
        // The segment requests are waited for first, because the single key request is checked
        // against all four of them below.
        ASSERT_TRUE(waitFor([&] { return count(segments) == 4 && !item->loadedTimeRanges().empty(); }));
        ASSERT_TRUE(waitFor([&] { return seconds(CMTimeRangeGetEnd(item->loadedTimeRanges().back())) > 1.9; }));
        auto tracks = item->tracks();
        ASSERT_EQ(tracks.size(), 2u);
        // A codec read correctly from the stream is the proof of decryption: with a wrong key or
        // IV the demuxer would have no such track to report.
        EXPECT_EQ(tracks[0].assetTrack.formatDescriptions.at(0)->mediaSubType(), kCMVideoCodecType_H264);
        // Four segments share one key, which must be fetched once and kept.
        EXPECT_EQ(count([](const std::string& path) { return path.ends_with("/key.bin"); }), 1u);
    }

    // A key that cannot be fetched: the segment is given up on, as a segment that failed to load.
    std::string folder = encryptedHLS("aes_iv");
    serve(folder, "nokey");
    // Set after serve(), which has just published the real key at this path; the other way round
    // the refusal would be overwritten.
    server.setResponse("/nokey/key.bin", HTTPTestResponse::text("no", 403));
    auto item = readyItem(player, server.baseURL() + "/nokey/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::failed);
    auto e = item->error();
    EXPECT_EQ(e->domain(), AVFoundationErrorDomain);
    // The chain has three levels: the item's general error, the segment that failed to load, and
    // under it the reason, here the 403 on the key.
    EXPECT_EQ(e->code(), AVErrorCode::unknown);
    ASSERT_TRUE(e->underlyingError());
    EXPECT_EQ(e->underlyingError()->code(), CoreMediaErrorCode::segmentLoadFailed);
    ASSERT_TRUE(e->underlyingError()->underlyingError());
    EXPECT_EQ(e->underlyingError()->underlyingError()->code(), foundation::URLError::noPermissionsToReadFile);
    ASSERT_EQ(item->errorLog().size(), 1u);
    // The log names the address that was refused, the key's, although the failure counts as the
    // segment's.
    EXPECT_EQ(item->errorLog()[0].uri, server.baseURL() + "/nokey/key.bin");

    // A method the player does not take fails clearly instead of feeding ciphertext to the demuxer.
    std::string sampleAES = replaceAll(readFile(folder + "/index.m3u8"), "METHOD=AES-128", "METHOD=SAMPLE-AES");
    // Only the playlist exists under /sample/. The refusal has to come from the METHOD attribute,
    // before any segment or key could matter.
    server.setResponse("/sample/index.m3u8", HTTPTestResponse::text(sampleAES));
    auto refused = readyItem(player, server.baseURL() + "/sample/index.m3u8");
    ASSERT_EQ(refused->status(), AVPlayerItemStatus::failed);
    EXPECT_EQ(refused->error()->code(), AVErrorCode::fileFormatNotRecognized);
}

// Two variants of one clip cut at the same points (a keyframe every 12 pictures, no scene cuts),
// small and large.
std::string variantHLS(const std::string& size) {
    // The size is part of the cache name, so the two variants do not share a folder.
    return Media::shared().hls("abr_" + size,
                               "-f lavfi -i testsrc=size=" + size +
                                   ":rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 "
                                   "-preset ultrafast -g 12 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -b:a 64k "
                                   "-hls_time 0.5");
}

// Follows one change of variant through the requests, the buffered range, the access log and the
// pictures.
TEST_F(PlayerTest, SwitchesVariantAtASegmentBoundaryByMeasuredThroughput) {
    serve(variantHLS("160x120"), "abr/low");
    serve(variantHLS("320x240"), "abr/high");
    // Tiny BANDWIDTHs: any loopback download, however slow the machine, measures far above both,
    // so the player leaves the first listed variant for the better one after its first segment.
    server.setResponse(
        "/abr/master.m3u8",
        HTTPTestResponse::text("#EXTM3U\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=1000,RESOLUTION=160x120,CODECS=\"avc1.42c00b,"
                               "mp4a.40.2\"\nlow/index.m3u8\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=2000,RESOLUTION=320x240,CODECS=\"avc1.42c00d,"
                               "mp4a.40.2\"\nhigh/index.m3u8\n"));
    auto sink = std::make_shared<NullVideoOutput>();
    auto player = AVPlayer::create();
    player->setVideoOutput(sink);
    watch(player);
    auto video = AVPlayerItemVideoOutput::create();
    auto item = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + "/abr/master.m3u8"));
    // Added before the item becomes current, so the output is in place when the first picture is
    // presented.
    item->addOutput(video);
    watch(item);
    player->replaceCurrentItem(item);
    ASSERT_TRUE(waitFor([&] { return item->status() != AVPlayerItemStatus::unknown; }));
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay) << (item->error() ? item->error()->what() : "");
    // Seven requests: the master, the low playlist and one low segment, then the high playlist and
    // its three remaining segments.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() >= 7; }));

    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    // The switch goes on at index1: segment 0 is not fetched again in the better variant, and
    // segment 1 is not fetched in the lower one.
    EXPECT_EQ(paths, (std::vector<std::string>{"/abr/master.m3u8", "/abr/low/index.m3u8", "/abr/low/index0.ts",
                                               "/abr/high/index.m3u8", "/abr/high/index1.ts", "/abr/high/index2.ts",
                                               "/abr/high/index3.ts"}));
    // One time axis across the switch: a single loaded range.
    ASSERT_TRUE(waitFor([&] {
        auto r = item->loadedTimeRanges();
        return r.size() == 1 && seconds(CMTimeRangeGetEnd(r[0])) > 1.9;
    }));
    EXPECT_NEAR(seconds(item->loadedTimeRanges()[0].start), 0, 0.05);
    // The size follows the variant now being loaded. Playback has not started, so the first
    // pictures to be shown will still be the small ones.
    EXPECT_EQ(item->presentationSize(), (CMVideoDimensions{320, 240}));

    // An access-log entry per variant, with its BANDWIDTH and the throughput seen (the last
    // segment's batch may still be on its way when the server has answered it).
    ASSERT_TRUE(waitFor([&] {
        auto log = item->accessLog();
        return log.size() == 2 && log[1].numberOfMediaRequests == 3;
    }));
    auto log = item->accessLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].uri, server.baseURL() + "/abr/low/index.m3u8");
    EXPECT_EQ(log[0].indicatedBitrate, 1000);
    EXPECT_EQ(log[0].numberOfMediaRequests, 1);
    EXPECT_EQ(log[1].uri, server.baseURL() + "/abr/high/index.m3u8");
    EXPECT_EQ(log[1].indicatedBitrate, 2000);
    EXPECT_EQ(log[1].numberOfMediaRequests, 3);
    for (const auto& e : log) {
        EXPECT_GT(e.transferDuration, 0);
        // Bytes times eight over seconds: 10,000 bytes in 0.1 s would be 800,000 bits/s.
        EXPECT_NEAR(e.observedBitrate, double(e.numberOfBytesTransferred) * 8 / e.transferDuration, 1);
    }

    // Played through the switch: the pictures change size where the segments do.
    ASSERT_TRUE(waitFor([&] { return item->isPlaybackLikelyToKeepUp(); }));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
    advance(player, 0.5);
    // Copied now because the output keeps just eight pictures, about a third of a second at 25 a
    // second. At 0.5 s playback is still in the first segment, the one from the low variant.
    auto early = video->copyPixelBufferForItemTime(CMTimeMakeWithSeconds(0.5, 600));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->width(), 160u);
    // Up to 60 steps, 3 s of clock, for the 1.5 s that remain; the loop ends sooner when the rate
    // drops to 0.
    for (int i = 0; i < 60 && player->rate() != 0; ++i) advance(player, 0.05);
    // Asks for the end of the clip and gets the newest picture at or before it, which comes from
    // the last segment.
    auto late = video->copyPixelBufferForItemTime(CMTimeMakeWithSeconds(2, 600));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->width(), 320u);
    EXPECT_GT(sink->displayedCount(), 30u);
}

// Sample rates serve as labels here: what reaches the audio output is 44.1 kHz for the muxed
// sound, 22.05 kHz for English and 32 kHz for French.
TEST_F(PlayerTest, ASelectedAudioRenditionPlaysInPlaceOfTheMuxedAudio) {
    auto& media = Media::shared();
    // The variant carries its own audio at 44.1 kHz; the renditions are told apart by their rates.
    serve(media.hls("ts", kAV + "-hls_time 0.5"), "aud/video");
    serve(media.hls("aud_en",
                    "-f lavfi -i sine=frequency=440:duration=2:sample_rate=22050 -c:a aac -b:a 32k "
                    "-hls_time 0.5"),
          "aud/en");
    serve(media.hls("aud_fr",
                    "-f lavfi -i sine=frequency=660:duration=2:sample_rate=32000 -c:a aac -b:a 32k "
                    "-hls_time 0.5"),
          "aud/fr");
    server.setResponse(
        "/aud/master.m3u8",
        HTTPTestResponse::text("#EXTM3U\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
                               "AUTOSELECT=YES,URI=\"en/index.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"French\",LANGUAGE=\"fr\",URI=\"fr/"
                               "index.m3u8\"\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=300000,CODECS=\"avc1.42c00b,mp4a.40.2\",AUDIO=\"a\"\n"
                               "video/index.m3u8\n"));
    // Passed in by the test so that it can ask which sample rate last arrived.
    auto sound = std::make_shared<NullAudioOutput>();
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::full, sound});
    player->setVideoOutput(std::make_shared<NullVideoOutput>());
    watch(player);
    auto item = readyItem(player, server.baseURL() + "/aud/master.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay) << (item->error() ? item->error()->what() : "");
    auto selected = item->selectedMediaOption(AVMediaCharacteristic::audible);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->displayName, "English");

    // Counts media segments only, so a playlist request does not pass for one.
    auto requested = [&](const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            if (r.path.rfind(prefix, 0) == 0 && r.path.ends_with(".ts")) ++n;
        return n;
    };
    // The variant's segments are still needed in full for their pictures, even though the sound in
    // them is not used.
    ASSERT_TRUE(waitFor([&] { return requested("/aud/en/") == 4 && requested("/aud/video/") == 4; }));
    // One audio track: the rendition's, not the muxed one beside it.
    auto tracks = item->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].assetTrack.mediaType, AVMediaType::video);
    EXPECT_EQ(tracks[1].assetTrack.mediaType, AVMediaType::audio);
    ASSERT_TRUE(waitFor([&] { return item->isPlaybackLikelyToKeepUp(); }));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
    advance(player, 0.5);
    // 22050 means the English rendition is being heard; 44100 would mean the muxed audio came
    // through.
    EXPECT_EQ(sound->sampleRate(), 22050);
    // A rendition that nobody has selected costs no segment request.
    EXPECT_EQ(requested("/aud/fr/"), 0u);

    // Another rendition: its segments from where playback is, heard in place of the first.
    auto group = item->asset()->mediaSelectionGroup(AVMediaCharacteristic::audible);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->options.size(), 2u);
    // options[1] is the French entry, second in the playlist. It is chosen while the player is
    // running.
    item->selectMediaOption(group->options[1], AVMediaCharacteristic::audible);
    ASSERT_TRUE(waitFor([&] { return requested("/aud/fr/") >= 3; }));
    EXPECT_EQ(item->selectedMediaOption(AVMediaCharacteristic::audible)->displayName, "French");
    std::vector<std::string> french;
    for (const auto& r : server.requests())
        if (r.path.rfind("/aud/fr/", 0) == 0) french.push_back(r.path);
    // Playback was half a second in: the rendition is read from its first segment (0 to 0.96 s).
    ASSERT_GE(french.size(), 2u);
    EXPECT_EQ(french[0], "/aud/fr/index.m3u8");
    EXPECT_EQ(french[1], "/aud/fr/index0.ts");
    // A new rendition has to be fetched first, so the player may have left the playing state for a
    // while; the clock must not move until it is back.
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
    advance(player, 0.5);
    EXPECT_EQ(sound->sampleRate(), 32000);
    // 0.5 s before the change and 0.5 s after it: the switch neither skips item time nor repeats
    // it.
    EXPECT_NEAR(seconds(player->currentTime()), 1.0, 0.11);
}

// Runs the same playback twice, with an SDL driver that does not exist and with SDL's dummy one,
// and looks at where the default output sent the sound.
TEST_F(PlayerTest, WithoutAnAudioOutputTheSoundGoesToTheDeviceOrWhereThereIsNoneToSilence) {
    serve(Media::shared().hls("ts", kAV + "-hls_time 0.5"), "ts");
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string previous = saved ? saved : "";
    struct Case {
        const char* driver;  // SDL's: "dummy" is a device that plays to nowhere in real time
        bool device;
    };
    for (const Case c : {Case{"no-such-driver", false}, Case{"dummy", true}}) {
        SCOPED_TRACE(c.driver);
        ::setenv("SDL_AUDIODRIVER", c.driver, 1);
        // Created after the driver variable is set. The output decides about a device when its
        // first sound comes, so each round needs a player of its own.
        auto player = AVPlayer::create();
        player->setVideoOutput(std::make_shared<NullVideoOutput>());
        // The cast is the check that a caller who names no output gets the default class, and it
        // gives access to usesDevice().
        auto output = std::dynamic_pointer_cast<AVPlayerDefaultAudioOutput>(player->audioOutput());
        ASSERT_TRUE(output);
        watch(player);
        auto item = readyItem(player, server.baseURL() + "/ts/index.m3u8");
        ASSERT_TRUE(waitFor([&] { return item->isPlaybackLikelyToKeepUp(); }));
        player->play();
        ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
        advance(player, 0.5);
        EXPECT_EQ(output->usesDevice(), c.device);
        if (!c.device) EXPECT_GT(output->silence().framesWritten(), 4410u);  // more than 0.1 s of sound
    }
    // Restores the environment for later tests. A variable that was unset is removed again and not
    // set to an empty string, which SDL could read differently.
    if (saved)
        ::setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    else
        ::unsetenv("SDL_AUDIODRIVER");
    // Timestamps only: no sound, so no output.
    EXPECT_FALSE(AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr})->audioOutput());
}

// Makes a self-signed certificate, which no trusted authority vouches for, so the handshake must
// fail before the playlist can be read.
TEST_F(PlayerTest, TLSFailuresAreURLErrorsInTheTrustRange) {
    testing::TempDir dir;
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    // openssl's own messages are discarded; a failure shows through the FAILED prefix of run()'s
    // output.
    ASSERT_EQ(testing::run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
                           " -out " + cert + " 2>/dev/null")
                  .rfind("FAILED", 0),
              std::string::npos);
    HTTPTestServer tls(HTTPTestServer::Options{"127.0.0.1", 0, HTTPTestServer::TLSIdentity{cert, key}});
    tls.setResponse("/index.m3u8", HTTPTestResponse::text("#EXTM3U\n"));
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    auto item = readyItem(player, tls.baseURL() + "/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::failed);
    EXPECT_EQ(item->error()->domain(), foundation::URLError::errorDomain);
    // A range and not a single code: which trust error is reported may depend on the TLS library.
    // The codes are negative, so secureConnectionFailed is the upper end and
    // clientCertificateRequired the lower.
    EXPECT_LE(item->error()->code(), foundation::URLError::secureConnectionFailed);
    EXPECT_GE(item->error()->code(), foundation::URLError::clientCertificateRequired);
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// Plays an item to its end in timestamps-only or full mode; returns the pictures shown.
struct PlayResult {
    // When this is not readyToPlay, playToEnd() has returned early and the other fields are empty
    // or zero.
    AVPlayerItemStatus status;
    std::vector<AVPlayerItemTrack> tracks;
    double duration;
    std::uint64_t pictures;
    double endTime;
};

class SourcesTest : public PlayerTest {
protected:
    // Plays `url` once with a new player and gathers what the tests compare. Failed expectations
    // are recorded without stopping it, so callers check `status` before they rely on the rest.
    PlayResult playToEnd(const std::string& url, AVPlayerDecodeMode mode) {
        auto sink = std::make_shared<NullVideoOutput>();
        auto player = AVPlayer::create(AVPlayer::Options{mode, nullptr});
        player->setVideoOutput(sink);
        watch(player);
        auto item = readyItem(player, url);
        PlayResult r{item->status(), {}, 0, 0, 0};
        if (item->status() != AVPlayerItemStatus::readyToPlay) return r;
        EXPECT_TRUE(waitFor([&] { return !item->tracks().empty(); }));
        // Copied before playback starts, together with the duration, so the result describes the
        // item as loaded.
        r.tracks = item->tracks();
        r.duration = seconds(item->duration());
        // Virtual time outruns loading: read it all first, so the run measures playback alone.
        // (A two-second item is likely to keep up once it is all read.)
        EXPECT_TRUE(waitFor([&] { return item->isPlaybackLikelyToKeepUp(); }));
        player->play();
        EXPECT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
        // Up to 10 s: a stall while the last bytes come in only delays the end.
        for (int i = 0; i < 200 && player->rate() != 0; ++i) advance(player, 0.05);
        r.pictures = sink->displayedCount();
        r.endTime = seconds(player->currentTime());
        // Tells an item that reached its end from one still running when the loop gave up.
        EXPECT_EQ(player->rate(), 0);
        return r;
    }
};

// Four kinds of source, each played in both decode modes. Duration, end position and tracks must
// agree between the modes; the count of pictures is the one thing that differs.
TEST_F(SourcesTest, PlaysFilesProgressiveHTTPAndFragmentedMP4HLS) {
    auto& media = Media::shared();
    // faststart moves the MP4 index to the front of the file, so a progressive reader meets it
    // before the media data.
    std::string mp4 = media.file("clip.mp4", kAV + "-movflags +faststart");
    std::string fmp4 = media.hls("fmp4", kAV + "-hls_time 0.5 -hls_segment_type fmp4");
    std::string ac3 = media.hls("ac3",
                                "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
                                "sine=duration=2 -c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a ac3 "
                                "-hls_time 0.5");
    serve(fmp4, "fmp4");
    serve(ac3, "ac3");
    HTTPTestResponse progressive = HTTPTestResponse::text(readFile(mp4), 200, "video/mp4");
    // Lets the server answer requests for part of the file, as a reader that seeks within it
    // needs.
    progressive.supportsRanges = true;
    server.setResponse("/clip.mp4", progressive);

    struct Case {
        const char* name;
        std::string url;
        FourCharCode audio;
    };
    const Case cases[] = {
        {"file", foundation::URL::fileURL(mp4).absoluteString(), kAudioFormatMPEG4AAC},
        {"progressive", server.baseURL() + "/clip.mp4", kAudioFormatMPEG4AAC},
        {"fmp4 hls", server.baseURL() + "/fmp4/index.m3u8", kAudioFormatMPEG4AAC},
        {"ts ac-3 hls", server.baseURL() + "/ac3/index.m3u8", kAudioFormatAC3},
    };
    for (const auto& c : cases) {
        for (auto mode : {AVPlayerDecodeMode::full, AVPlayerDecodeMode::timestampsOnly}) {
            SCOPED_TRACE(std::string(c.name) + (mode == AVPlayerDecodeMode::full ? " full" : " timestamps"));
            PlayResult r = playToEnd(c.url, mode);
            ASSERT_EQ(r.status, AVPlayerItemStatus::readyToPlay);
            EXPECT_NEAR(r.duration, 2.0, 0.1);
            // The end position is compared with the length separately from the duration: the first
            // is where playback stopped, the second what was announced.
            EXPECT_NEAR(r.endTime, 2.0, 0.1);
            ASSERT_EQ(r.tracks.size(), 2u);
            EXPECT_EQ(r.tracks[0].assetTrack.formatDescriptions.at(0)->mediaSubType(), kCMVideoCodecType_H264);
            EXPECT_EQ(r.tracks[1].assetTrack.formatDescriptions.at(0)->mediaSubType(), c.audio);
            if (mode == AVPlayerDecodeMode::full)
                EXPECT_GT(r.pictures, 30u);
            else
                EXPECT_EQ(r.pictures, 0u);
        }
    }
}

// The same stream is played twice, first with the platform habit on, then with it off.
TEST_F(SourcesTest, HEVCInTransportStreamHasNoVideoTrackUnlessSwitchedOff) {
    std::string hevc = Media::shared().hls(
        "hevc",
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 -c:v libx265 "
        "-preset ultrafast -x265-params log-level=none -g 12 -pix_fmt yuv420p -c:a aac -hls_time 0.5");
    serve(hevc, "hevc");
    std::string url = server.baseURL() + "/hevc/index.m3u8";
    // The video track is dropped but the item stays playable with its sound: one track is left and
    // the status is ready.
    PlayResult withHabit = playToEnd(url, AVPlayerDecodeMode::timestampsOnly);
    ASSERT_EQ(withHabit.status, AVPlayerItemStatus::readyToPlay);
    ASSERT_EQ(withHabit.tracks.size(), 1u);
    EXPECT_EQ(withHabit.tracks[0].assetTrack.mediaType, AVMediaType::audio);

    // Read when an item starts loading, so it must be changed before playToEnd() creates one.
    AVPlayerPlatformBehaviours::shared().hevcInTransportStreamHasNoVideo = false;
    PlayResult without = playToEnd(url, AVPlayerDecodeMode::full);
    // The switch is process-wide. It is put back before the assertions, because a failing one
    // leaves the test and would hand the changed setting to those that follow.
    AVPlayerPlatformBehaviours::shared() = AVPlayerPlatformBehaviours();
    ASSERT_EQ(without.tracks.size(), 2u);
    EXPECT_EQ(without.tracks[0].assetTrack.formatDescriptions.at(0)->mediaSubType(), kCMVideoCodecType_HEVC);
    // Full mode makes this more than a track listing: the HEVC pictures really are decoded.
    EXPECT_GT(without.pictures, 30u);
}

// An unsupported video codec costs the whole item, an unsupported audio codec only its track.
TEST_F(SourcesTest, UnsupportedCodecsFailOrLoseTheirTrack) {
    std::string mpeg2 = Media::shared().file(
        "mpeg2.ts", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg2video -f mpegts");
    std::string vorbis = Media::shared().file(
        "vorbis.mkv",
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 -c:v libx264 "
        "-preset ultrafast -pix_fmt yuv420p -c:a libvorbis");
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    auto failed = readyItem(player, foundation::URL::fileURL(mpeg2).absoluteString());
    ASSERT_EQ(failed->status(), AVPlayerItemStatus::failed);
    EXPECT_EQ(failed->error()->code(), AVErrorCode::fileFormatNotRecognized);
    // H.264 video beside Vorbis sound in a Matroska file: playable, but silent.
    auto silent = readyItem(player, foundation::URL::fileURL(vorbis).absoluteString());
    ASSERT_EQ(silent->status(), AVPlayerItemStatus::readyToPlay);
    ASSERT_TRUE(waitFor([&] { return !silent->tracks().empty(); }));
    ASSERT_EQ(silent->tracks().size(), 1u);
    EXPECT_EQ(silent->tracks()[0].assetTrack.mediaType, AVMediaType::video);

    AVPlayerPlatformBehaviours::shared().refusesUnsupportedCodecs = false;
    auto taken = readyItem(player, foundation::URL::fileURL(mpeg2).absoluteString());
    // Put back as soon as the item has its verdict; by then the setting has been read.
    AVPlayerPlatformBehaviours::shared() = AVPlayerPlatformBehaviours();
    // The same file that failed above, so the refusal came from the switch and not from the media.
    EXPECT_EQ(taken->status(), AVPlayerItemStatus::readyToPlay);
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// Covers three outcomes of a seek: landed, overtaken by a later one, and asked of an item that has
// left the player.
TEST_F(PlayerTest, ExactSeeksCompleteOnceAndSupersededOnesReportFalse) {
    std::string folder = Media::shared().hls("ts", kAV + "-hls_time 0.5");
    serve(folder, "ts");
    auto sink = std::make_shared<NullVideoOutput>();
    auto player = AVPlayer::create();
    player->setVideoOutput(sink);
    watch(player);
    auto item = readyItem(player, server.baseURL() + "/ts/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);

    std::mutex m;
    std::vector<std::pair<int, bool>> done;
    // Makes a numbered completion handler. `which` is captured by value because the parameter is
    // gone when the handler runs; the mutex and the list are captured by reference and outlive the
    // wait.
    auto record = [&](int which) {
        return [&, which](bool finished) {
            std::lock_guard lock(m);
            done.emplace_back(which, finished);
            dispatch::mainExecutor().enqueue([] {});
        };
    };
    recordNotifications();
    // Issued back to back: 300/600 is 0.5 s, 870/600 is 1.45 s. The second replaces the first
    // before it has completed.
    player->seek(CMTimeMake(300, 600), record(1));
    player->seek(CMTimeMake(870, 600), record(2));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        return done.size() == 2;
    }));
    player->waitUntilIdle();
    {
        std::lock_guard lock(m);
        // The order counts as well: the superseded seek reports before the one that lands.
        EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    }
    // Compared as exact times, not within a tolerance, since both tolerances default to zero. The
    // next line checks that the caller's timescale survives too.
    EXPECT_EQ(player->currentTime(), CMTimeMake(870, 600));
    EXPECT_EQ(player->currentTime().timescale, 600);
    auto jumps = notificationsFor(item.get());
    // Two jumps are expected for two seeks, although one of them was superseded.
    EXPECT_EQ(std::count(jumps.begin(), jumps.end(), std::string(AVPlayerItemTimeJumpedNotification)), 2);
    // The picture up is the last one at or before the target (frames every 40 ms: 1.44).
    clock.advance(1ms);
    player->waitUntilIdle();
    // 1.45 / 0.04 is 36.25, so the picture on screen is number 36, at 36 x 0.04 = 1.44.
    EXPECT_NEAR(seconds(sink->lastTime()), 1.44, 0.001);
    bool inside = false;
    for (const auto& r : item->loadedTimeRanges())
        if (CMTimeRangeContainsTime(r, CMTimeMake(870, 600))) inside = true;
    EXPECT_TRUE(inside);

    // A seek on an item that is no longer current reports false, once.
    auto other = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + "/ts/index.m3u8"));
    // `item` stops being current here, while the test still holds it.
    player->replaceCurrentItem(other);
    player->waitUntilIdle();
    int calls = 0;
    // Starts as true so that the false expected below can only have come from the handler.
    bool result = true;
    item->seek(kCMTimeZero, kCMTimeZero, kCMTimeZero, [&](bool f) {
        ++calls;
        result = f;
    });
    // Also makes the plain variables readable here: it returns after the player thread has run the
    // handler.
    player->waitUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
}

// A live stream made from on-demand segments: the window is the `window` segments before
// `step`, ENDLIST once `ended`. Blocking reloads (_HLS_msn) are held until the segment exists.
class LiveTest : public PlayerTest {
protected:
    void SetUp() override {
        // Keyframes every 6 pictures at 25 a second allow cuts every 0.24 s. Four seconds give 16
        // full segments and a remainder, short enough for a window to slide over them in little
        // clock time.
        folder_ = Media::shared().hls(
            "short",
            "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 -f lavfi -i sine=duration=4 -c:v libx264 "
            "-preset ultrafast -g 6 -keyint_min 6 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -hls_time 0.24");
        std::string vod = readFile(folder_ + "/index.m3u8");
        std::istringstream in(vod);
        std::string line;
        while (std::getline(in, line)) {
            // "#EXTINF:" is eight characters long, so "#EXTINF:0.240000," gives "0.240000". The
            // text is kept and not a number, to be written back unchanged.
            if (line.rfind("#EXTINF:", 0) == 0) durations_.push_back(line.substr(8, line.find(',') - 8));
            // In a playlist, a line that is neither empty nor a tag is a segment's address. The
            // two lists stay in step: entry i of each describes segment i.
            if (!line.empty() && line[0] != '#') {
                names_.push_back(line);
                // The segments are all available from the start. What makes the stream live is the
                // playlist, which names only those already published.
                server.setResponse("/live/" + line, HTTPTestResponse::text(readFile(folder_ + "/" + line)));
            }
        }
        // Returning nothing leaves a request to the fixed responses set above.
        server.setHandler([this](const network::testing::HTTPTestRequest& r) -> std::optional<HTTPTestResponse> {
            if (r.path != "/live/index.m3u8") return std::nullopt;
            // Held while the playlist is written, so the step and the ended flag belong together;
            // the wait below lets go of it so that setStep() can get in.
            std::unique_lock lock(mutex_);
            if (r.query && r.query->find("_HLS_msn=") != std::string::npos) {
                // Nine is the length of "_HLS_msn=".
                int msn = std::stoi(r.query->substr(r.query->find("_HLS_msn=") + 9));
                // `step_` is a count and sequence numbers start at 0, so segment 14 exists once
                // the step is 15, hence the strict comparison. The 10 s bound keeps a forgotten
                // request from blocking the server for good.
                cv_.wait_for(lock, 10s, [&] { return step_ > msn || ended_; });
            }
            return HTTPTestResponse::text(playlist());
        });
    }
    // The handler reads this fixture's members: the server stops (a held answer let go) first.
    void TearDown() override {
        // Marking the stream as ended satisfies the wait of a held request, which would otherwise
        // delay the server's stop.
        setStep(step_, true);
        server.stop();
        PlayerTest::TearDown();
    }
    // Writes the playlist for the present step. The caller must hold `mutex_`; taking it here
    // would deadlock, because the handler already has it.
    std::string playlist() const {
        std::string out = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:1\n";
        if (blocking_) out += "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n";
        // Step 14 with a window of 14 starts at 0; step 17 starts at 3. The same number goes out
        // as the media sequence, so a segment keeps its number while the window slides.
        int first = std::max(0, step_ - window_);
        out += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
        for (int i = first; i < step_; ++i) out += "#EXTINF:" + durations_[i] + ",\n" + names_[i] + "\n";
        if (ended_) out += "#EXT-X-ENDLIST\n";
        return out;
    }
    // Publishes the stream up to `step` segments. Both values change under one lock, so a reader
    // does not see a new step with an old ended flag.
    void setStep(int step, bool ended = false) {
        {
            std::lock_guard lock(mutex_);
            step_ = step;
            ended_ = ended;
        }
        // Wakes requests that are being held for a segment, which then check their condition
        // again.
        cv_.notify_all();
    }
    int segments() const { return int(names_.size()); }
    // Where segment `index` starts, as the sum of the listed durations before it: 14 x 0.24 = 3.36
    // for index 14. With index equal to segments() it is the end of the stream.
    double positionOf(int index) const {
        double t = 0;
        for (int i = 0; i < index; ++i) t += std::stod(durations_[i]);
        return t;
    }
    // Moves the clock on until the player has asked for the playlist again, then waits for that
    // answer to be loaded up to `end`. Each step waits for the loading thread (advance), so a poll
    // the clock starts is answered before the clock moves again.
    void pollUntilLoaded(const AVPlayer::Ref& player, const AVPlayerItem::Ref& item, double end) {
        auto playlistRequests = [&] {
            std::size_t n = 0;
            for (const auto& r : server.requests())
                if (r.path == "/live/index.m3u8") ++n;
            return n;
        };
        std::size_t before = playlistRequests();
        // Up to 100 steps, 5 s of clock, which is several target durations.
        for (int i = 0; i < 100 && playlistRequests() == before; ++i) advance(player, 0.05);
        // An assertion in a helper leaves the helper alone; the test that called it goes on, with
        // the failure recorded.
        ASSERT_GT(playlistRequests(), before);
        ASSERT_TRUE(waitFor([&] { return loadedEnd(item) >= end - 0.01; }));
    }
    static double loadedEnd(const AVPlayerItem::Ref& item) {
        auto r = item->loadedTimeRanges();
        // Looks at the last range, so a gap before it is not noticed; 0 stands for nothing loaded.
        return r.empty() ? 0 : seconds(CMTimeRangeGetEnd(r.back()));
    }
    // Segment numbers in the order they were asked for. Repeats are kept, so a comparison with a
    // plain sequence also shows that nothing was fetched twice.
    std::vector<int> segmentRequests() const {
        std::vector<int> out;
        for (const auto& r : server.requests())
            for (int i = 0; i < int(names_.size()); ++i)
                if (r.path == "/live/" + names_[i]) out.push_back(i);
        return out;
    }

    std::string folder_;
    std::vector<std::string> durations_, names_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    // How many segments have been published so far; the playlist ends with number step_ - 1.
    int step_ = 0;
    // 14 segments last 3.36 s, just more than the three target durations of one second by which
    // playback starts behind the live end.
    int window_ = 14;
    bool ended_ = false;
    // Announces blocking reloads in the playlist. Set it before the player first reads the
    // playlist.
    bool blocking_ = false;
};

// A whole life of a live stream: joining near the end, more segments appearing, the end tag, and
// playing out.
TEST_F(LiveTest, StartsAtTheLiveEdgeSlidesAndPlaysOutAfterEndList) {
    // The test starts at step 14 and needs segments left to publish afterwards.
    ASSERT_GE(segments(), 16);
    setStep(14);
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    watch(player);
    recordNotifications();
    auto item = readyItem(player, server.baseURL() + "/live/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
    // Without an end tag the length is unknown; after ENDLIST the same item must report a number,
    // which is checked at the end.
    EXPECT_TRUE(item->duration().isIndefinite());
    // 14 segments of 0.24 s: the end is at 3.36, three target durations back is 0.36, which
    // lies in the second segment: playback starts at its start.
    EXPECT_NEAR(seconds(item->currentTime()), positionOf(1), 1e-3);
    ASSERT_EQ(item->seekableTimeRanges().size(), 1u);
    // The seekable range stops three target durations short of the live end: 3.36 - 3 = 0.36.
    EXPECT_NEAR(seconds(CMTimeRangeGetEnd(item->seekableTimeRanges()[0])), positionOf(14) - 3, 0.01);
    EXPECT_NEAR(seconds(item->recommendedTimeOffsetFromLive()), 3, 1e-9);

    // Virtual time outruns the loopback fetches: let the listed window load first.
    ASSERT_TRUE(waitFor([&] { return loadedEnd(item) >= positionOf(14) - 0.01; }));
    // Starts without first judging whether the little that is buffered will keep up.
    player->playImmediately(1);
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
    // The stream moves on; the next poll (one target duration after the first read) sees it.
    setStep(segments(), true);
    // The window has moved on by now, but the player already holds the segments up to 13, so the
    // ones it lacks are still listed.
    pollUntilLoaded(player, item, positionOf(segments()));
    for (int i = 0; i < 80 && player->rate() != 0; ++i) advance(player, 0.05);
    ASSERT_TRUE(waitFor([&] { return player->rate() == 0; }))
        << seconds(player->currentTime()) << " " << int(player->timeControlStatus()) << " "
        << seconds(CMTimeRangeGetEnd(item->loadedTimeRanges().back())) << " requests " << server.requestCount();
    // The end is where the media ends (its last audio frame), a little past the listed durations.
    EXPECT_NEAR(seconds(player->currentTime()), positionOf(segments()), 0.03);
    auto seen = notificationsFor(item.get());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(AVPlayerItemDidPlayToEndTimeNotification)), seen.end());
    EXPECT_TRUE(item->duration().isNumeric());
    // Every segment from the start one on, once each, in order.
    std::vector<int> expected;
    for (int i = 1; i < segments(); ++i) expected.push_back(i);
    // Starts at 1 because segment 0 lies before the starting point and is not needed.
    EXPECT_EQ(segmentRequests(), expected);
}

// With blocking reloads the player asks for the next segment's number ahead of time and the server
// answers when it exists, so nothing here depends on the clock.
TEST_F(LiveTest, BlockingReloadsAskForTheNextSequenceNumber) {
    blocking_ = true;
    // Larger than the number of segments at hand, so that none drops out of the window during the
    // test.
    window_ = 20;
    setStep(14);
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    watch(player);
    auto item = readyItem(player, server.baseURL() + "/live/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
    player->playImmediately(1);
    // The query is optional; a request without one equals no string and is passed over.
    auto asked = [&](const std::string& query) {
        for (const auto& r : server.requests())
            if (r.query == query) return true;
        return false;
    };
    // The playlist, segments 1 to 13, then at once (no clock time passes) a request for number 14
    // that the server holds.
    ASSERT_TRUE(server.waitForRequests(1 + 13 + 1));
    EXPECT_TRUE(asked("_HLS_msn=14"));
    setStep(15);  // the held answer goes out with segment 14; the player fetches it and asks for 15
    // Two more requests: segment 14 and the reload that asks for 15.
    ASSERT_TRUE(server.waitForRequests(1 + 13 + 1 + 2));
    EXPECT_TRUE(asked("_HLS_msn=15"));
    auto requested = segmentRequests();
    EXPECT_NE(std::find(requested.begin(), requested.end(), 14), requested.end());
}

// The playlist stays at step 14 throughout. Polling has to stop after a bounded time, and what was
// loaded must remain playable until it runs out.
TEST_F(LiveTest, APlaylistThatStopsChangingIsGivenUpAfterSixTargetDurations) {
    setStep(14);
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    watch(player);
    recordNotifications();
    auto item = readyItem(player, server.baseURL() + "/live/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
    ASSERT_TRUE(waitFor([&] { return loadedEnd(item) >= positionOf(14) - 0.01; }));
    const std::size_t before = server.requestCount();  // the playlist and segments 1 to 13
    // Each reload's answer reaches the item (its seekable range is set again) after the next
    // poll is planned: wait for it before moving the clock on.
    std::atomic<int> reloads{0};
    auto token = item->observe("seekableTimeRanges", [&] {
        ++reloads;
        dispatch::mainExecutor().enqueue([] {});
    });
    // Taken as a baseline, so that a change reported before the loop does not count as a reload.
    const int initial = reloads;
    // Paused: the polls go on (1 s after the first read, then every 0.5 s) and never see a
    // change; the one at 6 s finds it unchanged for 6 target durations and gives up.
    for (int i = 1; i <= 14; ++i) {
        clock.advance(500ms);
        player->waitUntilIdle();
        // Step i brings the clock to i x 0.5 s. Step 1 has no poll; step 2, at 1 s, has the first,
        // so i - 1 are due. Step 12, at 6 s, is the eleventh and last, and the cap at 11 covers
        // the two steps after it.
        int expected = std::clamp(i - 1, 0, 11);
        ASSERT_TRUE(waitFor([&] { return reloads - initial >= expected; })) << i;
    }
    // The two extra steps of the loop prove the end of polling: eleven requests, not thirteen.
    EXPECT_EQ(server.requestCount(), before + 11);
    ASSERT_TRUE(waitFor([&] { return !item->errorLog().empty(); }));
    EXPECT_EQ(item->errorLog()[0].errorStatusCode, CoreMediaErrorCode::playlistStale);
    EXPECT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);  // what it holds still plays
    player->playImmediately(1);
    // Playback starts at 0.24 and the data ends at 3.36, so 3.12 s have to pass; 80 steps allow 4
    // s.
    for (int i = 0; i < 80 && item->status() != AVPlayerItemStatus::failed; ++i) advance(player, 0.05);
    ASSERT_TRUE(waitFor([&] { return item->status() == AVPlayerItemStatus::failed; }));
    // The reason recorded when polling stopped is the one the item finally fails with.
    EXPECT_EQ(item->error()->underlyingError()->code(), CoreMediaErrorCode::playlistStale);
    auto seen = notificationsFor(item.get());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(AVPlayerItemFailedToPlayToEndTimeNotification)),
              seen.end());
    // It fails where the data ends, having played what it had.
    EXPECT_NEAR(seconds(player->currentTime()), positionOf(14), 0.01);
}

}  // namespace
}  // namespace av

namespace av {
namespace {

class ScriptTest : public PlayerTest {
protected:
    // The media are the same in each of these tests; the differences come from the script alone.
    void SetUp() override { serve(Media::shared().hls("ts", kAV + "-hls_time 0.5"), "ts"); }

    struct Run {
        AVPlayer::Ref player;
        AVPlayerItem::Ref item;
        std::shared_ptr<NullVideoOutput> sink = std::make_shared<NullVideoOutput>();
    };
    // A ready, fully loaded item with `script`, playing.
    Run start(AVPlayerItemScript script, AVPlayerDecodeMode mode = AVPlayerDecodeMode::timestampsOnly) {
        // The script is in place before the item becomes current, and the clock does not move
        // until the player is playing, so scripted times can be counted from 0.
        Run r;
        r.player = AVPlayer::create(AVPlayer::Options{mode, nullptr});
        r.player->setVideoOutput(r.sink);
        watch(r.player);
        r.item = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + "/ts/index.m3u8"));
        r.item->setScript(script);
        watch(r.item);
        r.player->replaceCurrentItem(r.item);
        // Otherwise play() might wait for data, and the steps of the test would start at an
        // unknown position.
        EXPECT_TRUE(waitFor([&] { return r.item->isPlaybackLikelyToKeepUp(); }));
        r.player->play();
        EXPECT_TRUE(waitFor([&] { return r.player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
        return r;
    }
    // Lets a test name the fields it cares about and leaves the others at their defaults.
    static AVPlayerItemScript script(const std::function<void(AVPlayerItemScript&)>& set) {
        AVPlayerItemScript s;
        set(s);
        return s;
    }
    bool sawNotification(const void* object, std::string_view name) {
        auto seen = notificationsFor(object);
        return std::find(seen.begin(), seen.end(), std::string(name)) != seen.end();
    }
};

// Three scripted ways for playback to be interrupted, each with a new player and item in its own
// block.
TEST_F(ScriptTest, EarlyEndStallAndFailureReachTheirNotifications) {
    recordNotifications();
    {
        auto r = start(script([](auto& s) { s.endEarlyAt = 1.0; }));
        // Goes 0.2 s beyond the scripted end, to see that the position holds there.
        advance(r.player, 1.2);
        ASSERT_TRUE(waitFor([&] { return r.player->rate() == 0; }));
        EXPECT_NEAR(seconds(r.player->currentTime()), 1.0, 0.01);
        EXPECT_TRUE(sawNotification(r.item.get(), AVPlayerItemDidPlayToEndTimeNotification));
    }
    {
        auto r = start(script([](auto& s) {
            s.stallAt = 0.5;
            s.stallFor = 0.8;
        }));
        // 0.6 s of clock is 0.1 s into the stall. The item is waiting, not paused: the rate the
        // caller asked for still stands.
        advance(r.player, 0.6);
        EXPECT_EQ(r.player->timeControlStatus(), AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);
        EXPECT_EQ(r.player->reasonForWaitingToPlay(), std::string(AVPlayerWaitingToMinimizeStallsReason));
        EXPECT_TRUE(r.item->isPlaybackBufferEmpty());
        // Item time stands still during the stall although the clock goes on.
        EXPECT_NEAR(seconds(r.player->currentTime()), 0.5, 0.01);
        EXPECT_TRUE(sawNotification(r.item.get(), AVPlayerItemPlaybackStalledNotification));
        // The data flows again after 0.8 s of clock time.
        for (int i = 0; i < 40 && r.player->timeControlStatus() != AVPlayerTimeControlStatus::playing; ++i)
            advance(r.player, 0.05);
        EXPECT_EQ(r.player->timeControlStatus(), AVPlayerTimeControlStatus::playing)
            << r.item->isPlaybackLikelyToKeepUp() << " " << seconds(r.player->currentTime());
        // 1.5 s of media remain after the stall; 60 steps allow 3 s.
        for (int i = 0; i < 60 && r.player->rate() != 0; ++i) advance(r.player, 0.05);
        EXPECT_EQ(r.player->rate(), 0);
        EXPECT_TRUE(sawNotification(r.item.get(), AVPlayerItemDidPlayToEndTimeNotification));
    }
    {
        std::optional<foundation::Error> reported;
        // The returned token keeps the observer registered, and the block ends its life together
        // with that of `reported`.
        auto token = foundation::NotificationCenter::defaultCenter().addObserver(
            std::string(AVPlayerItemFailedToPlayToEndTimeNotification), [&](const foundation::Notification& n) {
                auto it = n.userInfo.find(std::string(AVPlayerItemFailedToPlayToEndTimeErrorKey));
                // Copied out of the notification, because its userInfo need not outlive the call.
                if (it != n.userInfo.end()) reported = std::any_cast<foundation::Error>(it->second);
            });
        auto r = start(script([](auto& s) {
            s.failAt = AVPlayerItemScript::Failure{0.75, CoreMediaErrorDomain, -12318};
        }));
        advance(r.player, 1.0);
        ASSERT_EQ(r.item->status(), AVPlayerItemStatus::failed);
        ASSERT_TRUE(reported);
        // The scripted domain and code must arrive unchanged, not wrapped in a general error.
        EXPECT_TRUE(reported->is(CoreMediaErrorDomain, -12318));
        EXPECT_EQ(r.player->rate(), 0);
        // Just over one 50 ms clock step, since a failure is noticed at a step.
        EXPECT_NEAR(seconds(r.player->currentTime()), 0.75, 0.06);
    }
}

TEST_F(ScriptTest, SeeksThatNeverCompleteOrLandOffTarget) {
    {
        auto r = start(script([](auto& s) { s.seeksNeverComplete = true; }));
        std::atomic<int> calls{0};
        r.player->seek(CMTimeMake(600, 600), [&](bool) { ++calls; });
        advance(r.player, 0.5);
        // Half a second of clock with no answer at all: neither true nor false is reported.
        EXPECT_EQ(calls, 0);
    }
    {
        auto r = start(script([](auto& s) { s.seekLandingOffset = 0.25; }));
        // Paused so that playback does not move the position between landing and the comparison
        // below.
        r.player->pause();
        std::atomic<bool> landed{false};
        r.player->seek(CMTimeMake(600, 600), [&](bool f) {
            landed = f;
            dispatch::mainExecutor().enqueue([] {});
        });
        ASSERT_TRUE(waitFor([&] { return landed.load(); }));
        // 1.0 s asked for plus the 0.25 s offset is 1.25 s, or 750/600. The completion still says
        // true.
        EXPECT_EQ(r.player->currentTime(), CMTimeMake(750, 600));
    }
}

TEST_F(ScriptTest, FrozenPictureAndItemTimeAheadOfThePicture) {
    {
        auto r = start(script([](auto& s) { s.freezePictureAt = 0.5; }), AVPlayerDecodeMode::full);
        advance(r.player, 1.5);
        // The last picture stays below the freezing point while the next line shows the timeline
        // running on; this is the gap that a watchdog for frozen pictures would look for.
        EXPECT_LT(seconds(r.sink->lastTime()), 0.5);
        EXPECT_GT(seconds(r.player->currentTime()), 1.4);
    }
    {
        auto r = start(script([](auto& s) { s.itemTimeAheadOfPicture = 0.3; }), AVPlayerDecodeMode::full);
        advance(r.player, 1.0);
        // The tolerance is a little more than the 40 ms between two pictures, as the last one
        // shown may be that old.
        EXPECT_NEAR(seconds(r.player->currentTime()) - seconds(r.sink->lastTime()), 0.3, 0.05);
    }
}

TEST_F(ScriptTest, RecommendedLiveOffsetExternalPlaybackAndCaptionReselection) {
    recordNotifications();
    auto r = start(script([](auto& s) {
        s.reselectCaptionsAfterDeselect = true;
        s.recommendedTimeOffsetFromLive = 7.0;
    }));
    // No wait is needed: start() returns after loading, and the scripted value replaces what would
    // come from the playlist.
    EXPECT_EQ(seconds(r.item->recommendedTimeOffsetFromLive()), 7.0);

    EXPECT_FALSE(r.player->isExternalPlaybackActive());
    r.player->setScriptedExternalPlaybackActive(true);
    // The change is made on the player thread; watch() observes this key, so the wait is woken by
    // it.
    ASSERT_TRUE(waitFor([&] { return r.player->isExternalPlaybackActive(); }));

    // Built by hand, because the served playlist has no subtitle renditions; the selection is
    // recorded all the same.
    AVMediaSelectionOption english{"English", "en", AVMediaType::subtitle, false, false, true, {}, 3};
    r.item->selectMediaOption(english, AVMediaCharacteristic::legible);
    // Asks for no captions. The script brings the option back, so the selection read below is the
    // English one again.
    r.item->selectMediaOption(std::nullopt, AVMediaCharacteristic::legible);
    r.player->waitUntilIdle();
    EXPECT_EQ(r.item->selectedMediaOption(AVMediaCharacteristic::legible), english);
    std::size_t changes = 0;
    for (const auto& n : notificationsFor(r.item.get()))
        if (n == AVPlayerItemMediaSelectionDidChangeNotification) ++changes;
    EXPECT_EQ(changes, 3u);  // select, deselect, and the option coming back
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// Records each change of the cues with its time, for a comparison after playback.
class Cues final : public AVPlayerItemLegibleOutputPushDelegate {
public:
    void legibleOutput(AVPlayerItemLegibleOutput&, const std::vector<std::string>& strings, CMTime time) override {
        std::lock_guard lock(mutex);
        changes.emplace_back(strings, time.seconds());
        // Wakes the test's wait for the number of changes.
        dispatch::mainExecutor().enqueue([] {});
    }
    // Takes the lock itself, so it must not be called by code that already holds `mutex`.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return changes.size();
    }
    // Public so that the test can hold it while it reads `changes` directly.
    std::mutex mutex;
    std::vector<std::pair<std::vector<std::string>, double>> changes;
};

// Follows subtitles from the master playlist to the delegate: the group and its default option,
// the timestamp map, and the text and time of each change.
TEST_F(PlayerTest, LegibleOutputShowsTheSelectedWebVTTRendition) {
    std::string folder = Media::shared().hls("ts", kAV + "-hls_time 0.5");
    serve(folder, "ts");
    // The first segment's first timestamp, as the subtitle segments' timestamp map names it.
    double start = std::stod(testing::ffprobe("-show_entries format=start_time -of csv=p=0 " + folder + "/index0.ts"));
    // MPEG-TS timestamps count at 90 kHz, so a start at 1.4 s would be written as 126000. The map
    // ties that value to local time zero, which makes the cue times below item times.
    std::string map = "X-TIMESTAMP-MAP=MPEGTS:" + std::to_string(std::llround(start * 90000)) + ",LOCAL:00:00:00.000\n";
    server.setResponse(
        "/master.m3u8",
        HTTPTestResponse::text("#EXTM3U\n"
                               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\","
                               "DEFAULT=YES,AUTOSELECT=YES,URI=\"subs/en.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Deutsch\",LANGUAGE=\"de\","
                               "URI=\"subs/de.m3u8\"\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=500000,CODECS=\"avc1.42c00d,mp4a.40.2\","
                               "SUBTITLES=\"subs\"\n"
                               "ts/index.m3u8\n"));
    // Two segments of one second, so that the cues come from different files.
    server.setResponse("/subs/en.m3u8", HTTPTestResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                                               "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:1,\n0.vtt\n"
                                                               "#EXTINF:1,\n1.vtt\n#EXT-X-ENDLIST\n"));
    server.setResponse("/subs/0.vtt",
                       HTTPTestResponse::text("WEBVTT\n" + map + "\n00:00:00.500 --> 00:00:01.000\nHello\n"));
    // Has markup and a line break: the tags are to be removed and the break kept, as the expected
    // text below shows.
    server.setResponse(
        "/subs/1.vtt",
        HTTPTestResponse::text("WEBVTT\n" + map + "\n00:00:01.200 --> 00:00:01.800\n<i>World</i>\nline two\n"));

    auto asset = AVURLAsset::create(*foundation::URL::fromString(server.baseURL() + "/master.m3u8"));
    // Waits on the test's thread for the asynchronous load to finish. No player or item is
    // involved up to here; the group comes from the master playlist alone.
    auto group = dispatch::syncWait(
        dispatch::spawn(dispatch::mainExecutor(), asset->loadMediaSelectionGroup(AVMediaCharacteristic::legible)));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->options.size(), 2u);
    EXPECT_EQ(group->options[0].displayName, "English");
    EXPECT_EQ(group->options[0].extendedLanguageTag, "en");
    EXPECT_EQ(group->options[1].displayName, "Deutsch");
    ASSERT_TRUE(group->defaultOption);
    EXPECT_EQ(*group->defaultOption, group->options[0]);
    // Subtitles may be switched off altogether, unlike the audible group in the test of asset
    // variants below.
    EXPECT_TRUE(group->allowsEmptySelection);

    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    watch(player);
    // A fresh asset: the default option is chosen once the item's own load has read the master.
    auto item =
        AVPlayerItem::create(AVURLAsset::create(*foundation::URL::fromString(server.baseURL() + "/master.m3u8")));
    auto output = AVPlayerItemLegibleOutput::create();
    auto cues = std::make_shared<Cues>();
    output->setDelegate(cues);
    // Attached before loading starts, so no change of cues can be missed.
    item->addOutput(output);
    watch(item);
    player->replaceCurrentItem(item);
    ASSERT_TRUE(waitFor([&] { return item->isPlaybackLikelyToKeepUp(); }));
    // The two options come from separate assets and are compared by content.
    EXPECT_EQ(item->selectedMediaOption(AVMediaCharacteristic::legible), group->options[0]);
    // Both subtitle segments are read before playback gets to the cues.
    ASSERT_TRUE(server.waitForRequests(1 + 1 + 4 + 1 + 2));
    // The nine requests are the master, the video playlist with four segments, and the subtitle
    // playlist with two. A request seen by the server does not mean that its answer has been
    // parsed; this wait covers the rest.
    player->waitUntilIdle();
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
    // Ends just after 1.8 s, when the last cue goes away.
    advance(player, 1.9);
    ASSERT_TRUE(waitFor([&] { return cues->count() >= 4; }));
    // Held to the end of the test, so count() must not be called from here on.
    std::lock_guard lock(cues->mutex);
    using Strings = std::vector<std::string>;
    ASSERT_EQ(cues->changes.size(), 4u);
    // Each cue makes two changes, its text at the start and an empty list at the end, and the gap
    // from 1.0 to 1.2 makes them separate.
    const std::pair<Strings, double> expected[] = {{{"Hello"}, 0.5}, {{}, 1.0}, {{"World\nline two"}, 1.2}, {{}, 1.8}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cues->changes[i].first, expected[i].first) << i;
        // The item time of each change is within one presentation step of the cue's edge.
        EXPECT_GE(cues->changes[i].second, expected[i].second - 1e-6) << i;
        EXPECT_LT(cues->changes[i].second, expected[i].second + 0.11) << i;
    }
}

// Uses the two ways of getting pictures side by side: the layer, which shows them, and the video
// output, from which a caller copies them.
TEST_F(PlayerTest, LayerStaysReadyAcrossItemReplacementAndVideoOutputCopiesPictures) {
    std::string folder = Media::shared().hls("ts", kAV + "-hls_time 0.5");
    serve(folder, "ts");
    auto player = AVPlayer::create();
    auto layer = AVPlayerLayer::create(player);
    layer->setBounds({0, 0, 320, 180});
    std::atomic<int> readyChanges{0};
    auto token = layer->observe("readyForDisplay", [&] {
        ++readyChanges;
        dispatch::mainExecutor().enqueue([] {});
    });
    watch(player);
    auto item = readyItem(player, server.baseURL() + "/ts/index.m3u8");
    auto video = AVPlayerItemVideoOutput::create();
    // Added to an item that is already loading, unlike in the variant test; pictures are presented
    // only once playback starts.
    item->addOutput(video);
    ASSERT_TRUE(waitFor([&] { return item->isPlaybackLikelyToKeepUp(); }));
    player->play();
    advance(player, 0.5);
    ASSERT_TRUE(waitFor([&] { return layer->isReadyForDisplay(); }));
    EXPECT_EQ(layer->feed()->current()->width, 160);
    // 160x120 in 320x180, aspect kept: 240x180 centred.
    EXPECT_EQ(layer->videoRect(), (CGRect{40, 0, 240, 180}));

    // Taken once and used for the questions below, so that they all refer to the same moment.
    CMTime now = item->currentTime();
    // Nothing has been copied yet, so any picture that is due counts as new.
    EXPECT_TRUE(video->hasNewPixelBufferForItemTime(now));
    CMTime shown;
    auto picture = video->copyPixelBufferForItemTime(now, &shown);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 160);
    EXPECT_LE(shown, now);
    // The same moment asked about again: its picture is the one just copied, so there is nothing
    // new.
    EXPECT_FALSE(video->hasNewPixelBufferForItemTime(now));
    // For the present host time nothing has to be projected ahead, so the answer is the item's own
    // time now.
    EXPECT_NEAR(seconds(video->itemTimeForHostTime(CMClockGetTime(CMClockGetHostTimeClock()))), seconds(now), 0.02);

    // The next item has no picture yet, and the layer still says ready (the old one stays up).
    auto next = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + "/ts/index.m3u8"));
    player->replaceCurrentItem(next);
    player->waitUntilIdle();
    // Readiness belongs to the layer and not to the item; a reset here would show up as a second
    // change in the next line.
    EXPECT_TRUE(layer->isReadyForDisplay());
    EXPECT_EQ(readyChanges, 1);
}

}  // namespace
}  // namespace av

namespace av {
namespace {

TEST_F(PlayerTest, HeaderFieldsGoOnEveryRequestAndChunkedSlowBodiesPlay) {
    std::string folder = Media::shared().hls("ts", kAV + "-hls_time 0.5");
    // Does not use serve(), because the segments need their own way of being sent.
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        HTTPTestResponse r = HTTPTestResponse::text(readFile(e.path()));
        if (name.ends_with(".ts")) {
            // The head goes out at once; the body follows in chunks, a piece at a time.
            r.chunked = true;
            // 16 KiB every 5 ms, so a segment reaches the reader in pieces and it has to cope with
            // part of one.
            r.trickleBytes = 16 * 1024;
            r.trickleInterval = std::chrono::milliseconds(5);
        }
        server.setResponse("/ts/" + name, r);
    }
    // The same name and arguments as in the test of sources, so whichever runs first makes the
    // clip.
    std::string mp4 = Media::shared().file("clip.mp4", kAV + "-movflags +faststart");
    HTTPTestResponse progressive = HTTPTestResponse::text(readFile(mp4), 200, "video/mp4");
    progressive.supportsRanges = true;
    server.setResponse("/clip.mp4", progressive);

    AVURLAssetOptions options;
    // One made-up field and one that HTTP clients commonly fill in themselves; the caller's
    // User-Agent has to win.
    options.httpHeaderFields = {{"X-Token", "abc123"}, {"User-Agent", "Orvane/1"}};
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    watch(player);
    for (const char* path : {"/ts/index.m3u8", "/clip.mp4"}) {
        SCOPED_TRACE(path);
        // Clears the log so that the checks of each round see only its own requests.
        server.clearRequests();
        auto item =
            AVPlayerItem::create(AVURLAsset::create(*foundation::URL::fromString(server.baseURL() + path), options));
        watch(item);
        player->replaceCurrentItem(item);
        ASSERT_TRUE(waitFor([&] {
            auto r = item->loadedTimeRanges();
            // A failed item also ends the wait, so the assertion below reports it at once and not
            // after the time limit.
            return item->status() == AVPlayerItemStatus::failed ||
                   (!r.empty() && seconds(CMTimeRangeGetEnd(r.back())) > 1.9);
        }));
        ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
        // At least two, so the loop checks a request beyond the first one: a segment for HLS, a
        // further read for the MP4.
        ASSERT_GE(server.requestCount(), 2u);
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.header("X-Token"), "abc123") << r.path;
            EXPECT_EQ(r.header("User-Agent"), "Orvane/1") << r.path;
        }
    }
}

// Reads the asset without a player. Of the addresses involved only the master has a response, so
// variants and options must be described from it alone.
TEST_F(PlayerTest, AssetVariantsCarryTheCodecTypesTheirCODECSName) {
    server.setResponse("/master.m3u8",
                       HTTPTestResponse::text(
                           "#EXTM3U\n"
                           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES\n"
                           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Français\",LANGUAGE=\"fr\",URI=\"fr.m3u8\"\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=5000000,AVERAGE-BANDWIDTH=4000000,CODECS=\"hvc1.2.4.L120.B0,"
                           "ec-3\",RESOLUTION=1920x1080,FRAME-RATE=25,VIDEO-RANGE=PQ,AUDIO=\"a\"\n"
                           "hd.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"a\"\n"
                           "sd.m3u8\n"));
    auto asset = AVURLAsset::create(*foundation::URL::fromString(server.baseURL() + "/master.m3u8"));
    auto variants = dispatch::syncWait(dispatch::spawn(dispatch::mainExecutor(), asset->loadVariants()));
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[0].peakBitRate, 5000000);
    EXPECT_EQ(variants[0].averageBitRate, 4000000);
    ASSERT_TRUE(variants[0].videoAttributes);
    // One CODECS attribute feeds both sides: hvc1 becomes the video type and ec-3 the audio type
    // further down.
    EXPECT_EQ(variants[0].videoAttributes->codecTypes, (std::vector<FourCharCode>{kCMVideoCodecType_HEVC}));
    EXPECT_EQ(variants[0].videoAttributes->presentationSize, (CMVideoDimensions{1920, 1080}));
    EXPECT_EQ(variants[0].videoAttributes->nominalFrameRate, 25);
    EXPECT_EQ(variants[0].videoAttributes->videoRange, "PQ");
    ASSERT_TRUE(variants[0].audioAttributes);
    EXPECT_EQ(variants[0].audioAttributes->formatIDs, (std::vector<FourCharCode>{kAudioFormatEnhancedAC3}));
    EXPECT_EQ(variants[1].videoAttributes->codecTypes, (std::vector<FourCharCode>{kCMVideoCodecType_H264}));
    // Here the type is the code from the playlist's text. The tracks of a loaded item report
    // kAudioFormatMPEG4AAC instead, because they come from the stream.
    EXPECT_EQ(variants[1].audioAttributes->formatIDs, (std::vector<FourCharCode>{fourCC("mp4a")}));

    auto audible = dispatch::syncWait(
        dispatch::spawn(dispatch::mainExecutor(), asset->loadMediaSelectionGroup(AVMediaCharacteristic::audible)));
    ASSERT_TRUE(audible);
    ASSERT_EQ(audible->options.size(), 2u);
    // The name has a character outside ASCII, which must pass through the parser unharmed.
    EXPECT_EQ(audible->options[1].displayName, "Français");
    EXPECT_EQ(audible->options[1].extendedLanguageTag, "fr");
    EXPECT_EQ(audible->defaultOption, audible->options[0]);
    // Sound cannot be deselected through this group, whereas the subtitle group above allows it.
    EXPECT_FALSE(audible->allowsEmptySelection);
    EXPECT_TRUE(dispatch::syncWait(dispatch::spawn(dispatch::mainExecutor(), asset->loadIsPlayable())));
    EXPECT_TRUE(asset->tracks().empty());  // an HLS asset's tracks are its items'
}

}  // namespace
}  // namespace av

namespace av {
namespace {

TEST_F(LiveTest, ForwardBufferBoundsFetchingAndPlayWaitsUnlessImmediate) {
    // More than there are segments, so the playlist lists them from number 0.
    window_ = 100;
    setStep(segments(), true);  // on demand now: 4 s of 0.24 s segments
    {
        auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
        watch(player);
        auto item = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + "/live/index.m3u8"));
        // Set before loading starts. With the default of 30 s the whole 4 s would be fetched at
        // once.
        item->setPreferredForwardBufferDuration(1.0);
        std::atomic<bool> offThread{false};
        auto token = item->observe("status", [&] {
            // Written on whichever thread calls the observer and read by the test, hence atomic.
            // It records a wrong thread and never clears again.
            if (dispatch::currentThreadName() != "av.player") offThread = true;
        });
        watch(item);
        player->replaceCurrentItem(item);
        // Four segments end at 0.96 s, short of the second asked for, so a fifth is needed, which
        // ends at 1.2 s.
        ASSERT_TRUE(waitFor([&] { return loadedEnd(item) >= 1.0; }));
        player->waitUntilIdle();
        EXPECT_FALSE(offThread);  // observers are called on the player thread
        // One second ahead and no more: five segments (1.2 s), and no request beyond them.
        EXPECT_EQ(segmentRequests(), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_NEAR(loadedEnd(item), positionOf(5), 0.04);  // and the last audio frame
        // As the playhead moves the buffer refills, still one second ahead.
        // At about 0.7 s, segments 5 (to 1.44) and 6 (to 1.68) have gone in.
        player->playImmediately(1);
        advance(player, 0.7);
        ASSERT_TRUE(server.waitForRequests(1 + 7));
        EXPECT_EQ(segmentRequests(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    }

    // From segment 5 on the server never answers: 1.2 s is all there is, under the two seconds
    // that count as likely to keep up. play() waits; playImmediately does not.
    server.setResponse("/live/" + names_[5], HTTPTestResponse::failure(HTTPTestResponse::Fault::hang));
    // Loads a new item as far as the hanging segment allows, starts it with the given call, and
    // returns the status and the reason for waiting.
    auto starved = [&](std::function<void(const AVPlayer::Ref&)> start) {
        auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
        watch(player);
        auto item = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + "/live/index.m3u8"));
        watch(item);
        player->replaceCurrentItem(item);
        // Waits until the five available segments are in; the sixth request is left hanging.
        EXPECT_TRUE(waitFor([&] { return loadedEnd(item) >= positionOf(5) - 0.03; }));
        start(player);
        // The player thread's turn, not waitUntilIdle: the loading thread waits on the hung
        // request until it times out.
        player->queue()->sync();
        // The starting condition for the comparison: in each run the buffer is equally short, so a
        // difference in status comes from how playback was started.
        EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
        return std::pair{player->timeControlStatus(), player->reasonForWaitingToPlay()};
    };
    auto waited = starved([](const AVPlayer::Ref& p) { p->play(); });
    EXPECT_EQ(waited.first, AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);
    EXPECT_EQ(waited.second, std::string(AVPlayerWaitingToMinimizeStallsReason));
    // The same shortage as before, but this call skips the wait for enough data.
    EXPECT_EQ(starved([](const AVPlayer::Ref& p) { p->playImmediately(1); }).first, AVPlayerTimeControlStatus::playing);
    // With the habit switched off, play() starts at once too.
    AVPlayerPlatformBehaviours::shared().waitsBeforeStart = false;
    auto unwaited = starved([](const AVPlayer::Ref& p) { p->play(); });
    // Restored before the expectation is checked, as the setting applies to the whole process.
    AVPlayerPlatformBehaviours::shared() = AVPlayerPlatformBehaviours();
    EXPECT_EQ(unwaited.first, AVPlayerTimeControlStatus::playing);
    server.stop();  // lets the held requests go
}

// Here a stall comes from the stream itself and not from a script: no new segments appear until
// the test publishes them.
TEST_F(LiveTest, StallsForRealWhenTheLiveWindowRunsOutAndHonoursAConfiguredOffset) {
    setStep(14);
    recordNotifications();
    auto player = AVPlayer::create(AVPlayer::Options{AVPlayerDecodeMode::timestampsOnly, nullptr});
    watch(player);
    auto item = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + "/live/index.m3u8"));
    // One second from the live end (3.36): 2.36 lies in segment 9 (2.16 to 2.40).
    item->setConfiguredTimeOffsetFromLive(CMTimeMake(600, 600));
    watch(item);
    player->replaceCurrentItem(item);
    ASSERT_TRUE(waitFor([&] { return item->status() == AVPlayerItemStatus::readyToPlay; }));
    EXPECT_NEAR(seconds(item->currentTime()), positionOf(9), 1e-3);
    EXPECT_EQ(seconds(item->configuredTimeOffsetFromLive()), 1.0);
    ASSERT_TRUE(waitFor([&] { return loadedEnd(item) >= positionOf(14) - 0.01; }));
    player->playImmediately(1);
    player->waitUntilIdle();
    // From 2.16 s, 1.5 s of clock would lead to 3.66, beyond the 3.36 s that are there. The stall
    // is certain, while the playlist has been unchanged for far less than the six target durations
    // that end polling.
    advance(player, 1.5);
    // The window has not moved: the data ran out at its end.
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);
    EXPECT_TRUE(item->isPlaybackBufferEmpty());
    // Playback stops at the last loaded instant, neither before nor after it.
    EXPECT_NEAR(seconds(player->currentTime()), loadedEnd(item), 0.01);
    auto seen = notificationsFor(item.get());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(AVPlayerItemPlaybackStalledNotification)), seen.end());
    // The stream ends; the next poll sees the rest and ENDLIST, and playback goes on to the end.
    setStep(segments(), true);
    pollUntilLoaded(player, item, positionOf(segments()));
    // The player resumes by itself: nobody calls play() again after the stall.
    for (int i = 0; i < 200 && player->rate() != 0; ++i) advance(player, 0.05);
    ASSERT_TRUE(waitFor([&] { return player->rate() == 0; }))
        << seconds(player->currentTime()) << " " << int(player->timeControlStatus()) << " " << loadedEnd(item) << " "
        << item->isPlaybackLikelyToKeepUp() << " " << item->duration().isNumeric();
    EXPECT_NEAR(seconds(player->currentTime()), positionOf(segments()), 0.03);
}

// A live channel over plain HTTP: a transport stream with no length that never ends (the server
// sends one six-second stream over and over, chunked).
class EndlessStreamTest : public PlayerTest {
protected:
    static std::string transportStream() {
        // Kept in the shared cache, so the tests of this class read one file.
        return readFile(Media::shared().file(
            "live.ts",
            "-f lavfi -i testsrc=size=160x120:rate=25:duration=6 -f lavfi -i sine=frequency=440:duration=6 "
            "-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts"));
    }
    static HTTPTestResponse endless() {
        HTTPTestResponse r = HTTPTestResponse::text(transportStream(), 200, "video/mp2t");
        r.chunked = true;
        // 2^40 bytes, about a tebibyte: far more than a test can take in, so for the reader the
        // body has no end.
        r.generatedBodyBytes = std::uint64_t(1) << 40;
        return r;
    }
    struct Run {
        AVPlayer::Ref player;
        AVPlayerItem::Ref item;
        std::shared_ptr<NullVideoOutput> sink = std::make_shared<NullVideoOutput>();
    };
    // Returns when the item is ready or has failed; callers check which, and start playback
    // themselves.
    Run start(const std::string& path, AVPlayerDecodeMode mode = AVPlayerDecodeMode::full) {
        Run r;
        r.player = AVPlayer::create(AVPlayer::Options{mode, nullptr});
        r.player->setVideoOutput(r.sink);
        watch(r.player);
        r.item = AVPlayerItem::create(*foundation::URL::fromString(server.baseURL() + path));
        // A live stream's timestamps run on; this one's restart every six seconds, so the
        // reader is kept well inside one pass.
        r.item->setPreferredForwardBufferDuration(1.0);
        watch(r.item);
        r.player->replaceCurrentItem(r.item);
        EXPECT_TRUE(waitFor([&] { return r.item->status() != AVPlayerItemStatus::unknown; }));
        return r;
    }
};

// Checks that a body without an end plays while it arrives, that the reader holds back the sender,
// and that letting go of the item closes the connection.
TEST_F(EndlessStreamTest, PlaysWhileTheBodyArrivesWithABoundedBufferAndReleasingClosesTheConnection) {
    server.setResponse("/live", endless());
    // The way a raw stream is handed to the player as HLS: one endless segment.
    server.setResponse("/wrapped.m3u8",
                       HTTPTestResponse::text("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:86400\n"
                                              "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:86400.0,\n" +
                                                  server.baseURL() + "/live\n#EXT-X-ENDLIST\n",
                                              200, "application/vnd.apple.mpegurl"));
    for (const char* path : {"/live", "/wrapped.m3u8"}) {
        SCOPED_TRACE(path);
        // The peak is kept for the whole process, so it is reset to measure each address by
        // itself.
        HTTPBodyStream::resetPeakBufferedBytes();
        // Baseline for the same reason: the server's count covers both rounds.
        const std::uint64_t sentBefore = server.bodyBytesSent();
        Run r = start(path);
        ASSERT_EQ(r.item->status(), AVPlayerItemStatus::readyToPlay) << (r.item->error() ? r.item->error()->code() : 0);
        ASSERT_TRUE(waitFor([&] { return r.item->isPlaybackLikelyToKeepUp(); }));
        r.player->play();
        ASSERT_TRUE(waitFor([&] { return r.player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
        advance(r.player, 2.0);
        EXPECT_EQ(r.player->timeControlStatus(), AVPlayerTimeControlStatus::playing);
        EXPECT_NEAR(seconds(r.player->currentTime()), 2.0, 0.1);
        // About 50 pictures belong to the two seconds, fewer of which can fall on the 40 clock
        // steps; half of them is enough to show steady playback.
        EXPECT_GT(r.sink->displayedCount(), 25u);
        // The reader stops at its forward buffer while the server would send for ever: what
        // waits for it is held to the bound, the rest stays on the connection.
        r.player->waitUntilIdle();
        EXPECT_GT(HTTPBodyStream::peakBufferedBytes(), 0u);
        EXPECT_LE(HTTPBodyStream::peakBufferedBytes(), HTTPBodyStream::kDefaultBound);
        // 64 MiB is a loose limit for what the sockets and the reader can hold between them, and
        // tiny beside the body on offer. Without back pressure the server would go on sending.
        EXPECT_LT(server.bodyBytesSent() - sentBefore, std::uint64_t(64) << 20);

        // Releasing the item ends every connection it had open, the endless one too.
        r.player->replaceCurrentItem(nullptr);
        // The local references count as owners too; after both resets nothing in the test keeps
        // the item or the player alive.
        r.item.reset();
        r.player.reset();
        // Compares with the connections made so far, in both rounds, so one left open in the first
        // would show as well.
        EXPECT_TRUE(server.waitForFinishedConnections(server.connectionCount()))
            << server.finishedConnectionCount() << " of " << server.connectionCount();
    }
}

// Separates a body that is complete from one whose connection breaks, which look alike until the
// last bytes.
TEST_F(EndlessStreamTest, AnEndedBodyPlaysToItsEndAndACutOneFailsTheItem) {
    recordNotifications();
    const std::string ts = transportStream();
    HTTPTestResponse ended = HTTPTestResponse::text(ts, 200, "video/mp2t");
    ended.chunked = true;
    // Closed at half of a six-second stream, so roughly three seconds are there to play.
    HTTPTestResponse cut = HTTPTestResponse::failure(HTTPTestResponse::Fault::closeMidBody, ts, ts.size() / 2);
    // A chunked body ends with an empty chunk. Here it never comes, and with no length given that
    // is how the reader can tell a cut from an end.
    cut.chunked = true;
    cut.headers.set("Content-Type", "video/mp2t");
    server.setResponse("/ended", ended);
    server.setResponse("/cut", cut);

    {
        Run r = start("/ended", AVPlayerDecodeMode::timestampsOnly);
        ASSERT_EQ(r.item->status(), AVPlayerItemStatus::readyToPlay);
        r.player->play();
        // The playing state is not waited for: play() keeps the rate requested while it waits for
        // data, and the loop runs until the rate drops to 0.
        for (int i = 0; i < 200 && r.player->rate() != 0; ++i) advance(r.player, 0.05);
        EXPECT_EQ(r.player->rate(), 0);
        EXPECT_NEAR(seconds(r.player->currentTime()), 6.0, 0.1);
        auto seen = notificationsFor(r.item.get());
        EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(AVPlayerItemDidPlayToEndTimeNotification)),
                  seen.end());
    }
    // Cut: plain, the transfer's error under the item's; wrapped as HLS, the segment's load
    // failure as for any segment.
    server.setResponse("/cut.m3u8", HTTPTestResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:86400\n#EXTINF:86400.0,\n" +
                                                           server.baseURL() + "/cut\n#EXT-X-ENDLIST\n"));
    // `chain` lists the errors between the item's own and the transfer's at the bottom. It is
    // empty for the plain stream and has one entry for HLS, where the segment stands in between.
    struct CutCase {
        const char* path;
        std::vector<std::pair<std::string, int>> chain;  // below the item's -11800
        std::size_t errorLogEntries;
    };
    const CutCase cuts[] = {
        {"/cut", {}, 0},
        {"/cut.m3u8", {{CoreMediaErrorDomain, CoreMediaErrorCode::segmentLoadFailed}}, 1},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.path);
        std::optional<foundation::Error> reported;
        // Registered before the item is started, so the failure cannot come first.
        auto token = foundation::NotificationCenter::defaultCenter().addObserver(
            std::string(AVPlayerItemFailedToPlayToEndTimeNotification), [&](const foundation::Notification& n) {
                auto it = n.userInfo.find(std::string(AVPlayerItemFailedToPlayToEndTimeErrorKey));
                if (it != n.userInfo.end()) reported = std::any_cast<foundation::Error>(it->second);
            });
        Run r = start(c.path, AVPlayerDecodeMode::timestampsOnly);
        // The first half is good media, so the item becomes ready; the failure belongs to
        // playback, when the data runs out.
        ASSERT_EQ(r.item->status(), AVPlayerItemStatus::readyToPlay);
        r.player->play();
        for (int i = 0; i < 200 && r.item->status() != AVPlayerItemStatus::failed; ++i) advance(r.player, 0.05);
        ASSERT_EQ(r.item->status(), AVPlayerItemStatus::failed);
        ASSERT_TRUE(r.item->error());
        EXPECT_TRUE(r.item->error()->is(AVFoundationErrorDomain, AVErrorCode::unknown));
        const foundation::Error* e = r.item->error()->underlyingError().get();
        for (const auto& [domain, code] : c.chain) {
            ASSERT_TRUE(e);
            EXPECT_TRUE(e->is(domain, code)) << e->domain() << " " << e->code();
            e = e->underlyingError().get();
        }
        // After the loop, one more error has to be left below the listed ones.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->domain(), "NSURLErrorDomain");
        EXPECT_EQ(r.item->errorLog().size(), c.errorLogEntries);
        ASSERT_TRUE(reported);
        EXPECT_TRUE(reported->is(AVFoundationErrorDomain, AVErrorCode::unknown));
        // Wide limits around the three seconds that arrived: the item must have played what it got
        // and must not have reached the end at six.
        EXPECT_GT(seconds(r.player->currentTime()), 1.0);
        EXPECT_LT(seconds(r.player->currentTime()), 5.0);
    }
}

}  // namespace
}  // namespace av
