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

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Media made once per test program: the ffmpeg runs are the slow part.
class Media {
public:
    static Media& shared() {
        static Media m;
        return m;
    }
    const testing::TempDir& dir() const { return dir_; }
    // A folder of HLS made with `arguments` (input and codec options), index.m3u8 inside.
    std::string hls(const std::string& name, const std::string& arguments) {
        auto folder = dir_.file(name);
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directories(folder);
            testing::ffmpeg(arguments + " -f hls -hls_list_size 0 -hls_playlist_type vod " + folder + "/index.m3u8");
        }
        return folder;
    }
    std::string file(const std::string& name, const std::string& arguments) {
        auto path = dir_.file(name);
        if (!std::filesystem::exists(path)) testing::ffmpeg(arguments + " " + path);
        return path;
    }

private:
    testing::TempDir dir_;
};

const std::string kAV =
    "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
    "-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a aac -b:a 64k ";

class PlayerTest : public ::testing::Test {
protected:
    dispatch::TestClock clock;
    HTTPTestServer server;

    // Serves every file of `folder` under `/<prefix>/`.
    void serve(const std::string& folder, const std::string& prefix) {
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            std::string type = name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
            server.setResponse("/" + prefix + "/" + name, HTTPTestResponse::text(readFile(e.path()), 200, type));
        }
    }

    // Wakes the test's wait whenever the player thread reports something.
    void watch(const AVPlayer::Ref& player) {
        auto wake = [] { dispatch::mainExecutor().enqueue([] {}); };
        for (const char* k : {"rate", "timeControlStatus", "currentItem", "externalPlaybackActive"})
            tokens_.push_back(player->observe(k, wake));
        notes_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            std::nullopt, [wake](const foundation::Notification&) { wake(); }));
    }
    void watch(const AVPlayerItem::Ref& item) {
        auto wake = [] { dispatch::mainExecutor().enqueue([] {}); };
        for (const char* k : {"status", "loadedTimeRanges", "duration", "tracks", "playbackLikelyToKeepUp",
                              "playbackBufferEmpty", "seekableTimeRanges"})
            tokens_.push_back(item->observe(k, wake));
    }
    bool waitFor(const std::function<bool()>& done) { return dispatch::mainExecutor().runUntil(done, 30s); }

    // Moves the virtual clock in small steps, letting the player thread catch up after each.
    void advance(const AVPlayer::Ref& player, double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            clock.advance(50ms);
            player->waitUntilIdle();
        }
    }

    AVPlayerItem::Ref readyItem(const AVPlayer::Ref& player, const std::string& url) {
        auto item = AVPlayerItem::create(*foundation::URL::fromString(url));
        watch(item);
        player->replaceCurrentItem(item);
        EXPECT_TRUE(waitFor([&] { return item->status() != AVPlayerItemStatus::unknown; })) << server.requestCount();
        return item;
    }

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
                std::lock_guard lock(seenMutex_);
                seen_.emplace_back(n.name, n.object);
            }));
    }

    void TearDown() override {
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

TEST_F(PlayerTest, PlaysTransportStreamHLSToTheEndWithRealDecoding) {
    std::string folder = Media::shared().hls("ts", kAV + "-hls_time 0.5");
    serve(folder, "ts");
    recordNotifications();
    auto sink = std::make_shared<NullVideoOutput>();
    auto player = AVPlayer::create();
    player->setVideoOutput(sink);
    watch(player);
    auto item = readyItem(player, server.baseURL() + "/ts/index.m3u8");
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay) << (item->error() ? item->error()->what() : "");
    EXPECT_NEAR(seconds(item->duration()), 2.0, 0.05);
    ASSERT_EQ(item->seekableTimeRanges().size(), 1u);
    EXPECT_NEAR(seconds(CMTimeRangeGetEnd(item->seekableTimeRanges()[0])), 2.0, 0.05);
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
    EXPECT_NEAR(seconds(item->loadedTimeRanges()[0].start), 0, 0.05);

    int ticks = 0;
    auto observer = player->addPeriodicTimeObserver(CMTimeMake(1, 2), [&](CMTime) { ++ticks; });
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::playing; }));
    advance(player, 1.0);
    EXPECT_NEAR(seconds(player->currentTime()), 1.0, 0.11);
    advance(player, 1.3);
    ASSERT_TRUE(waitFor([&] { return player->rate() == 0; }));
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::paused);
    EXPECT_NEAR(seconds(player->currentTime()), 2.0, 0.05);
    auto seen = notificationsFor(item.get());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(AVPlayerItemDidPlayToEndTimeNotification)), seen.end());
    // Pictures went through the decoder and the synchronizer: about 25 a second.
    EXPECT_GT(sink->displayedCount(), 40u);
    EXPECT_GE(ticks, 3);
    player->removeTimeObserver(observer);
    // One request at a time, in order: the playlist, then segments by number.
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    ASSERT_GE(paths.size(), 5u);
    EXPECT_EQ(paths[0], "/ts/index.m3u8");
    for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_EQ(paths[i], "/ts/index" + std::to_string(i - 1) + ".ts");
}

}  // namespace
}  // namespace av
