#include "app/views/design/catchup_video_player_view.h"

#include <gtest/gtest.h>

#include "app/model/vod/vod_content.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// Supplies the one thing the view template needs from a configuration, a published `playerEngine`.
// Assigning to it is what makes the view update.
struct TestPlayerConfiguration final : combine::ObservableObject {
    combine::Published<VideoPlayerEngine> playerEngine{this, VideoPlayerEngine::avPlayer};
};

// A player with state of its own, so a swap shows as a fresh player.
struct FakePlayer {
    VODPlayerRequest request;
    ui::State<int> builds{0};
    ui::AnyView body() const {
        return ui::Text(request.controller == VODPlaybackControllerKind::veyraVOD ? "veyra" : "orvanix")
            .onAppear([b = builds] { b.set(b.get() + 1); });
    }
};

struct RecordingHost final : VODPlayerHost {
    std::vector<VODPlayerRequest> requests;
    ui::AnyView makeVODPlayer(const VODPlayerRequest& request) override {
        // Every request is kept because the body may run more than once for one engine; the test
        // checks them all instead of expecting a fixed number.
        requests.push_back(request);
        return FakePlayer{request};
    }
};

TEST(CatchupVideoPlayerViewTest, PicksTheControllerFromTheEngineAndSwapsThePlayerOnAChange) {
    dispatch::ScopedVirtualClock clock;
    auto configuration = std::make_shared<TestPlayerConfiguration>();
    auto host = std::make_shared<RecordingHost>();
    auto programme = std::make_shared<const VODContent>();
    int backs = 0;
    ui::HeadlessHost screen(ui::AnyView(CatchupVideoPlayerView<TestPlayerConfiguration>{
                                            programme, false, [&] { ++backs; }, configuration, {}})
                                .environment<VODPlayerHostKey>(host),
                            {ui::Size{640, 360}, ui::EdgeInsets{}});
    screen.drain();

    struct Case {
        VideoPlayerEngine engine;
        const char* shown;
    };
    // The first case repeats the starting engine. The step from `vlcPlayer` to `orvanix` changes
    // the engine but not the controller, so the player must stay; the other steps change the
    // controller and need a new one.
    const Case cases[] = {
        {VideoPlayerEngine::avPlayer, "orvanix"},  {VideoPlayerEngine::veyra, "veyra"},
        {VideoPlayerEngine::vlcPlayer, "orvanix"}, {VideoPlayerEngine::orvanix, "orvanix"},
        {VideoPlayerEngine::veyra, "veyra"},
    };
    ui::Node* lastPlayer = nullptr;
    std::string lastShown;
    for (const auto& c : cases) {
        configuration->playerEngine = c.engine;
        screen.drain();
        ASSERT_TRUE(screen.find(c.shown));
        auto* player = screen.findView("FakePlayer").node();
        // The first case has no earlier player to compare with.
        if (lastPlayer) {
            // A change of controller builds a new player; another engine on the same one keeps it.
            EXPECT_EQ(player != lastPlayer, lastShown != c.shown) << c.shown;
        }
        lastPlayer = player;
        lastShown = c.shown;
    }
    ASSERT_FALSE(host->requests.empty());
    for (const auto& r : host->requests) {
        EXPECT_EQ(r.content, programme);
        EXPECT_FALSE(r.resumeFromProgress);
        EXPECT_EQ(r.playerConfiguration, configuration);
        EXPECT_FALSE(r.nextEpisode);
    }
    // Calling the callback from a recorded request shows that the view passes it on unchanged.
    host->requests.back().onBack();
    EXPECT_EQ(backs, 1);
}

TEST(CatchupVideoPlayerViewTest, WithoutAPlayerHostItShowsABlackScreen) {
    dispatch::ScopedVirtualClock clock;
    auto configuration = std::make_shared<TestPlayerConfiguration>();
    // No host is put in the environment, so the key's null default applies. The null content does
    // no harm, as no request is built.
    ui::HeadlessHost screen(CatchupVideoPlayerView<TestPlayerConfiguration>{nullptr, true, [] {}, configuration, {}},
                            {ui::Size{320, 180}, ui::EdgeInsets{}});
    screen.drain();
    EXPECT_TRUE(ui::textsIn(screen.root()).empty());
}

}  // namespace
}  // namespace orvane
