// Real libvlc, playing a small generated TS clip from a loopback server, headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "binding/player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"

namespace tesmora {
namespace {

using K = PlayerEvent::Kind;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

const std::vector<std::string> kHeadless{"--vout=dummy", "--aout=dummy", "--no-video-title-show", "--quiet"};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class VlcPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            instance = std::make_shared<VLCInstance>(kHeadless);
        } catch (const VLCError& e) {
            GTEST_SKIP() << "libvlc cannot start here: " << e.description();
        }
        auto clip = dir.path() / "clip.ts";
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=1:s=160x120:r=25 "
                          "-f lavfi -i sine=f=440:d=1 -c:v mpeg2video -c:a mp2 -f mpegts -y '" +
                          clip.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        HTTPTestResponse response;
        response.body = readFile(clip);
        response.headers.set("Content-Type", "video/mp2t");
        server.setResponse("/live/clip.ts", response);
    }

    // Waits (for real: libvlc runs on its own threads) until the condition holds.
    bool waitFor(const std::function<bool()>& done) {
        return dispatch::mainExecutor().runUntil(done, std::chrono::seconds(20));
    }

    dispatch::TestClock clock;
    foundation::TemporaryDirectory dir;
    HTTPTestServer server;
    std::shared_ptr<VLCInstance> instance;
};

TEST_F(VlcPlaybackTest, PlaysToTheNaturalEndWithOneEndEventAndReplays) {
    auto player = std::make_unique<Player>(instance);
    std::vector<PlayerEvent::Kind> kinds;
    std::vector<PlayerState> states;
    auto sub = player->events().sink([&](const PlayerEvent& e) {
        kinds.push_back(e.kind);
        if (e.kind == K::stateChanged) states.push_back(e.state);
    });
    auto ends = [&] { return std::count(kinds.begin(), kinds.end(), K::endReached); };

    Media media(server.url("/live/clip.ts").absoluteString());
    media.addOption(":http-user-agent=OrvaneTest/1.0");
    media.addOption(":http-referrer=http://portal.test/");
    player->play(media);
    ASSERT_TRUE(waitFor([&] { return player->state() == PlayerState::playing; }));
    EXPECT_TRUE(player->isPlaybackRequestedActive());

    ASSERT_TRUE(waitFor([&] { return ends() == 1; })) << "no end event";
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
    clock.runUntilIdle();
    EXPECT_EQ(ends(), 1) << "a requested stop is not an end";
    player.reset();
    clock.runUntilIdle();
}

TEST(VlcInstanceTest, ArgumentsLibvlcRefusesAreReportedNotFatal) {
    try {
        VLCInstance bad({"--no-such-option-for-tesmora"});
        GTEST_SKIP() << "this libvlc accepts unknown options";
    } catch (const VLCError& e) {
        EXPECT_EQ(e.kind(), VLCError::Case::instanceCreationFailed);
        EXPECT_EQ(e.description(), "Failed to create libVLC instance");
    }
}

}  // namespace
}  // namespace tesmora
