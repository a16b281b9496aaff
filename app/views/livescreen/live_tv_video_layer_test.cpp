#include "app/views/livescreen/live_tv_video_layer.h"

#include <gtest/gtest.h>

#include "app/views/livescreen/live_tv_container_test_support.h"

namespace orvane {
namespace {

// The layer over a tappable backdrop, with a player stand-in that counts the player views built.
struct VideoRig {
    dispatch::TestClock clock;
    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator = LiveTVPlaybackCoordinator::make(7);
    std::shared_ptr<LGPLLiveTVPlayerController> controller = LGPLLiveTVPlayerController::make();
    std::optional<Channel> channel;
    bool isMini = false;
    int selects = 0, backdropTaps = 0, playersMade = 0;
    std::vector<UnifiedVideoPlayerView> players;
    std::unique_ptr<ui::HeadlessHost> host;

    struct PlayerStandIn {
        VideoRig* rig;
        ui::State<int> identity{0};
        ui::AnyView body() const { return ui::AnyView(ui::Text("picture")); }
    };

    struct Root {
        ui::ObservedObject<LiveTVPlaybackCoordinator> coordinator;
        VideoRig* rig;
        ui::AnyView body() const {
            VideoRig* r = rig;
            // The values are positional and must keep the field order of LiveTVVideoLayerView; the
            // nullptrs are the callbacks and focus binding these tests do not use.
            LiveTVVideoLayerView layer{coordinator.get(),
                                       r->channel,
                                       [r] { ++r->selects; },
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       r->isMini,
                                       std::string("orvanix.live.primary"),
                                       r->controller,
                                       {}};
            return ui::ZStack({ui::ColorView(ui::Color::black()).onTapGesture([r] { ++r->backdropTaps; }),
                               ui::AnyView(std::move(layer))})
                .environment<LiveTVVideoLayerPlayerHostKey>([r](const UnifiedVideoPlayerView& player) {
                    r->players.push_back(player);
                    return ui::AnyView(PlayerStandIn{r}).onAppear([r] { ++r->playersMade; });
                });
        }
    };

    // Root keeps a pointer to this rig, so the rig must stay where it was built for as long as the
    // host lives.
    explicit VideoRig(std::optional<Channel> c, bool mini = false) : channel(std::move(c)), isMini(mini) {
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(Root{coordinator, this}),
                                                  ui::HeadlessHost::Options{{800, 450}, {}});
        host->drain();
    }
    // The view tree goes first and the clock then runs what is left, while the coordinator and
    // controller are still alive: members are destroyed after this body.
    ~VideoRig() {
        host.reset();
        clock.runUntilIdle();
    }
    void showVideo(bool show) {
        coordinator->setShowVideo(show, false);
        host->drain();
    }
};

TEST(LiveTVVideoLayer, NoChannelIsAClearAreaWithoutAPlayer) {
    VideoRig rig(std::nullopt);
    rig.showVideo(true);
    EXPECT_TRUE(rig.players.empty());
    const auto area = rig.host->getById("liveVideo.empty").frame();
    EXPECT_EQ(area.width(), 800);
    EXPECT_EQ(area.height(), 450);
    // The point is the centre of the 800 by 450 host.
    rig.host->tap(ui::Point{400, 225});
    EXPECT_EQ(rig.selects, 0);
}

TEST(LiveTVVideoLayer, ShowVideoDecidesOpacityTapsAndTimeshiftWithoutRebuildingThePlayer) {
    struct Case {
        bool showVideo, isMini;
        int selects, backdropTaps;
        bool timeshift;
        // The trailing space keeps "opacity 0 " from matching a longer number such as 0.92.
        const char* opacity;
    } cases[] = {
        {true, false, 1, 0, true, "opacity 1 "},
        {true, true, 1, 0, true, "opacity 1 "},
        {false, true, 0, 1, false, "opacity 1 "},
        {false, false, 0, 1, false, "opacity 0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.showVideo ? "shown" : "hidden") + (c.isMini ? ", mini" : ""));
        VideoRig rig(testing::containerChannel("Orvane News"), c.isMini);
        // Every case starts shown, so the hidden ones go through a real change. playersMade
        // staying at 1 then proves that the player survived it.
        rig.showVideo(true);
        rig.showVideo(c.showVideo);
        // In the hidden mini case the picture is still at opacity 1, yet this tap must land on the
        // backdrop.
        rig.host->tap(ui::Point{400, 225});
        EXPECT_EQ(rig.selects, c.selects);
        EXPECT_EQ(rig.backdropTaps, c.backdropTaps);
        ASSERT_FALSE(rig.players.empty());
        EXPECT_EQ(rig.players.back().timeshiftAllowed, c.timeshift);
        EXPECT_EQ(rig.players.back().sessionKey, std::optional<std::string>("orvanix.live.primary"));
        EXPECT_EQ(rig.players.back().liveTVController, rig.controller);
        EXPECT_EQ(rig.playersMade, 1) << "the player is updated, never rebuilt";
        EXPECT_TRUE(rig.host->find("picture"));
        EXPECT_NE(rig.host->dump().find(c.opacity), std::string::npos) << rig.host->dump();
    }
}

TEST(LiveTVVideoLayer, ThePlayingBindingGoesThroughTheCoordinator) {
    VideoRig rig(testing::containerChannel("Orvane News"));
    rig.showVideo(true);
    // Sets through the binding of the latest recorded view, as the player would, and expects the
    // coordinator to change; the second half goes the other way.
    rig.players.back().isPlaying.set(true);
    rig.host->drain();
    EXPECT_TRUE(rig.coordinator->isPlaying.get());
    rig.coordinator->setPlaying(false);
    rig.host->drain();
    EXPECT_FALSE(rig.players.back().isPlaying.get());
}

}  // namespace
}  // namespace orvane
