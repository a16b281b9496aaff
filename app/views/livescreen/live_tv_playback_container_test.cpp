/*
 * Hosts the playback container in a test rig and checks how window size, size classes, preferences
 * and published state decide between fullscreen, inline, mini and hidden. The tests change state
 * or tap a control, drain the host so that the container renders again, then read the geometry
 * name, the frames and the players the rig collected. Actions handed to the screen arrive in
 * rig.calls in order, so its last entry is the latest one, while orientation requests and ended
 * sessions are recorded by rig.system. Channel, play state and video visibility are shared between
 * the view model and the coordinator, and several tests follow them across a collapse or a close.
 */
#include "app/views/livescreen/live_tv_playback_container.h"

#include <gtest/gtest.h>

#include "app/views/livescreen/live_tv_container_test_support.h"

namespace orvane {
namespace {

using testing::containerChannel;
using testing::ContainerRig;
using S = ui::UserInterfaceSizeClass;
using Recorder = LiveTVContainerSystemRecorder;

// With the video showing, the shape of the window decides: 390 by 844 is taller than wide and
// gives the inline strip, while 800 by 800 does not count as portrait and fills the screen. With
// the video hidden, the mini window needs a channel, the preference, a regular horizontal size
// class and a width of at least 600. The hidden rows each take away one of these.
TEST(LiveTVPlaybackContainer, GeometryFromShowVideoSizeSizeClassesPreferencesAndMiniChannel) {
    struct Case {
        const char* name;
        ui::Size size;
        std::optional<S> horizontal, vertical;
        bool showVideo;
        bool useMiniPlayer;
        bool miniChannel;
        const char* geometry;
        bool fills;
    } cases[] = {
        {"phone portrait, video", {390, 844}, S::compact, S::regular, true, true, false, "portraitInline", false},
        {"phone landscape, video", {844, 390}, S::compact, S::compact, true, true, false, "fullscreen", true},
        {"square is not portrait", {800, 800}, S::regular, S::regular, true, true, false, "fullscreen", true},
        {"tablet, mini channel", {1024, 768}, S::regular, S::regular, false, true, true, "mini", false},
        {"tablet, mini player off", {1024, 768}, S::regular, S::regular, false, false, true, "hidden", false},
        {"tablet, no mini channel", {1024, 768}, S::regular, S::regular, false, true, false, "hidden", false},
        {"599.5 points wide", {599.5, 500}, S::regular, S::regular, false, true, true, "hidden", false},
        {"600 points wide", {600, 500}, S::regular, S::regular, false, true, true, "mini", false},
        {"compact width", {1024, 768}, S::compact, S::regular, false, true, true, "hidden", false},
        {"no size class", {1024, 768}, std::nullopt, S::regular, false, true, true, "hidden", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After the size and the two size classes come the mini player preference, the collapse on
        // back preference and whether the screen supplies an onBack action.
        ContainerRig rig({c.size, c.horizontal, c.vertical, c.useMiniPlayer, true, true});
        const Channel channel = containerChannel("Orvane News");
        if (c.miniChannel) {
            rig.viewModel->miniPlayerChannel = channel;
            rig.viewModel->miniPlayerIsPlaying = true;
        }
        if (c.showVideo) rig.select(channel);
        rig.host->drain();
        EXPECT_EQ(rig.geometry(), c.geometry);
        // A container that has reported nothing counts as not filling the screen, which matches
        // the key's default value.
        EXPECT_EQ(rig.fillsScreen.value_or(false), c.fills);
    }
}

TEST(LiveTVPlaybackContainer, BeforeTheFirstMeasurementTheSizeClassesDecide) {
    // A container value as the root first builds it: size zero, the phone's size classes
    // (horizontal compact, vertical regular) from the environment's defaults.
    ContainerRig rig;
    // This value is built by hand and never hosted, so no layout pass measures it and
    // containerSize keeps its initial zero. The questions below therefore get their answers from
    // the size classes.
    LiveTVPlaybackContainerIOS c;
    c.viewModel = rig.viewModel;
    c.playbackCoordinator = rig.coordinator;
    c.userPreferences = rig.preferences;
    // A constant binding answers reads without any storage behind it, which is enough here because
    // the test never leaves or enters EPG mode.
    c.isInEPGMode = ui::Binding<bool>::constant(false);
    rig.viewModel->miniPlayerChannel = containerChannel("Orvane News");
    EXPECT_TRUE(c.isPortraitLayout());
    EXPECT_FALSE(c.miniPlayerSupported()) << "the width is still 0";
    EXPECT_EQ(c.playerGeometry(), LiveTVPlaybackContainerIOS::PlayerGeometry::hidden);
    // A mini channel alone is not displayed: the geometry is hidden, so there is no presentation
    // to show it in.
    EXPECT_FALSE(c.displayedChannel());
    // Turning the video on is enough to move from hidden to inline. The width is still 0, but that
    // limit applies to the mini window and not to the full player.
    rig.coordinator->setShowVideo(true, false);
    rig.host->drain();
    EXPECT_EQ(c.playerGeometry(), LiveTVPlaybackContainerIOS::PlayerGeometry::portraitInline);
    EXPECT_FALSE(c.videoFillsScreen());
    EXPECT_EQ(c.displayedChannel()->name, "Orvane News") << "the mini channel when none is selected";
}

TEST(LiveTVPlaybackContainer, PortraitInlineStripFullscreenToggleAndBack) {
    ContainerRig rig({{390, 844}, S::compact, S::regular});
    rig.select(containerChannel("Orvane News"));
    ASSERT_EQ(rig.geometry(), "portraitInline");
    // The video and the overlay take the top 40 % of the height, the guide list the rest.
    const auto video = rig.frameOf("test.player");
    // 40 % of 844 is 337.6, so the video ends there and the guide list takes the remaining 506.4.
    // The tolerance of half a point leaves room for edges rounded to whole points, such as 338.
    EXPECT_NEAR(video.maxY(), 0.4 * 844, 0.5);
    EXPECT_NEAR(video.minY(), 0, 0.5);
    const auto overlay = rig.frameOf("liveContainer.overlay");
    EXPECT_NEAR(overlay.height(), 0.4 * 844, 0.5);
    const auto guide = rig.frameOf("liveGuide.list");
    EXPECT_NEAR(guide.minY(), 0.4 * 844, 0.5);
    EXPECT_NEAR(guide.height(), 0.6 * 844, 0.5);
    // The fallback is the opposite of the expected value, so a container that reported nothing
    // would fail the check instead of passing by accident.
    EXPECT_FALSE(rig.fillsScreen.value_or(true));

    rig.host->tap(rig.host->getById("liveOverlay.fullscreen"));
    rig.host->drain();
    EXPECT_EQ(rig.geometry(), "fullscreen");
    EXPECT_TRUE(rig.fillsScreen.value_or(false));
    // In fullscreen the guide list is taken out of the tree, not just covered by the video.
    EXPECT_FALSE(rig.host->findById("liveGuide.list"));

    // Back leaves the in-app fullscreen only: no collapse, no close.
    rig.host->tap(rig.host->getById("liveOverlay.back"));
    rig.host->drain();
    EXPECT_EQ(rig.geometry(), "portraitInline");
    EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), "back"), 0);
    // Leaving the in-app fullscreen must not touch the device orientation. The list is still empty
    // here, so the single request found after the second back can come from that step alone.
    EXPECT_TRUE(rig.system->orientationRequests.empty());

    // A second back closes the player and unlocks every orientation.
    rig.host->tap(rig.host->getById("liveOverlay.back"));
    rig.host->drain();
    EXPECT_EQ(rig.calls.back(), "back");
    EXPECT_EQ(rig.system->orientationRequests, (std::vector<std::uint32_t>{30}));
    EXPECT_EQ(rig.geometry(), "hidden");
}

TEST(LiveTVPlaybackContainer, EPGModeNeverFillsTheScreen) {
    ContainerRig rig({{844, 390}, S::compact, S::compact});
    rig.select(containerChannel("Orvane News"));
    EXPECT_TRUE(rig.fillsScreen.value_or(false));
    // The rig's flag is plain data that the container reads through its binding, so changing it
    // does not cause a render by itself.
    rig.epgMode = true;
    rig.coordinator->showMinimalOverlay(false);  // any published change re-renders the container
    rig.host->drain();
    // The video is still on, which shows that EPG mode, and not a hidden video, is what stops the
    // screen from being filled.
    EXPECT_TRUE(rig.coordinator->showVideo.get());
    EXPECT_FALSE(rig.fillsScreen.value_or(true));
    ASSERT_TRUE(rig.host->findById("liveEPG.guide"));
    rig.host->tap(rig.host->getById("liveEPG.sidebar"));
    // The last two calls are compared as a pair because their order matters: the guide is left
    // first, then the sidebar opens.
    EXPECT_EQ(std::vector<std::string>(rig.calls.end() - 2, rig.calls.end()),
              (std::vector<std::string>{"exitEPG", "sidebar"}));
}

TEST(LiveTVPlaybackContainer, HostRoadOnThePrimarySessionKey) {
    ContainerRig rig;
    EXPECT_TRUE(rig.players.empty()) << "no channel, no player";
    const Channel news = containerChannel("Orvane News", "Morning Bulletin");
    rig.viewModel->selectedCategoryChannels = std::vector<Channel>{news, containerChannel("Orvane Sport")};
    rig.host->drain();
    // Row identifiers are built from the channel's id, so the tap goes through the guide list's
    // own selection path instead of setting the selection directly.
    rig.host->tap(rig.host->getById("channel." + news.id.uuidString()));
    rig.host->drain();
    ASSERT_FALSE(rig.players.empty());
    // This reference points into the list the rig fills as the container renders. After the next
    // drain the code asks for rig.players.back() again, which gives the latest player and does not
    // rely on the old element staying in place.
    const auto& player = rig.players.back();
    EXPECT_EQ(player.channel.name, "Orvane News");
    EXPECT_EQ(player.sessionKey, std::optional<std::string>("orvanix.live.primary"));
    EXPECT_TRUE(player.timeshiftAllowed);
    EXPECT_FALSE(player.showOverlay.get());
    EXPECT_FALSE(player.playbackSessionId);
    ASSERT_TRUE(player.liveTVController);
    // The shared pointer is copied so that it can be compared after the collapse. Getting the same
    // controller back means that playback moves into the mini window without a new one being made.
    const auto controller = player.liveTVController;
    EXPECT_EQ(rig.geometry(), "fullscreen");

    // The engine's playing state goes through the coordinator, and back.
    player.isPlaying.set(false);
    rig.host->drain();
    EXPECT_FALSE(rig.coordinator->isPlaying.get());
    rig.coordinator->setPlaying(true);
    rig.host->drain();
    EXPECT_TRUE(rig.players.back().isPlaying.get());

    // Readiness reaches the screen while the video shows.
    rig.players.back().onPlaybackReady();
    EXPECT_EQ(rig.calls.back(), "ready");

    // With the overlay hidden, a tap on the video is the screen's video select.
    rig.coordinator->hideOverlay();
    rig.host->drain();
    rig.host->tap(ui::Point{500, 380});
    EXPECT_EQ(rig.calls.back(), "videoSelect");

    // Collapsed into the mini window: the same controller, no timeshift, readiness dropped.
    rig.coordinator->showMinimalOverlay(false);
    rig.host->drain();
    rig.host->tap(rig.host->getById("liveOverlay.miniPlayer"));
    rig.host->drain();
    EXPECT_EQ(rig.geometry(), "mini");
    EXPECT_FALSE(rig.players.back().timeshiftAllowed);
    EXPECT_EQ(rig.players.back().liveTVController, controller);
    EXPECT_EQ(rig.players.back().sessionKey, std::optional<std::string>("orvanix.live.primary"));
    // The number of calls is compared because the last entry could be an older one. An unchanged
    // count proves that readiness reported from the mini window was not forwarded.
    const auto before = rig.calls.size();
    rig.players.back().onPlaybackReady();
    EXPECT_EQ(rig.calls.size(), before);
}

// The first block meets all the conditions and collapses. Each table row then breaks exactly one
// of them and must end in the plain back action with no mini channel left behind.
TEST(LiveTVPlaybackContainer, BackCollapsesIntoTheMiniWindowOnlyWhenEveryConditionHolds) {
    {
        ContainerRig rig;
        rig.select(containerChannel("Orvane News"));
        rig.host->tap(rig.host->getById("liveOverlay.back"));
        // The mini channel and its play state are set during the tap itself, so they can be read
        // before the drain. The geometry is read after it, once the container has rendered the
        // mini window.
        EXPECT_TRUE(rig.viewModel->miniPlayerChannel.get());
        EXPECT_TRUE(rig.viewModel->miniPlayerIsPlaying.get());
        rig.host->drain();
        EXPECT_FALSE(rig.coordinator->showVideo.get());
        EXPECT_EQ(rig.coordinator->overlayState.get(), LiveTVOverlayState::hidden);
        EXPECT_EQ(rig.geometry(), "mini");
        EXPECT_TRUE(rig.host->findById("mini.close"));
        EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), "back"), 0);
        // A collapse also unlocks the orientations, just as closing does, so the recorded request
        // is the same on both roads out of the full player.
        EXPECT_EQ(rig.system->orientationRequests, (std::vector<std::uint32_t>{30}));
        // The window sits in the bottom-trailing corner, the size the placement gives it.
        const auto window = rig.frameOf("test.player");
        EXPECT_EQ(window.width(), 338);
        // The trailing margin is 20 points, so the left edge is 1024 - 20 - 338 = 666.
        EXPECT_EQ(window.minX(), 1024 - 20 - 338);

        // Expanding re-selects the channel and shows the full player again.
        rig.host->tap(rig.host->getById("mini.expand"));
        rig.host->drain();
        EXPECT_EQ(rig.calls.back(), "select Orvane News");
        EXPECT_EQ(rig.geometry(), "fullscreen");
        // The flag is set by expanding from the mini window, so the coordinator can tell this way
        // into the full player from an ordinary selection.
        EXPECT_TRUE(rig.coordinator->isExpandingFromMiniPlayer.get());
    }
    struct Case {
        const char* name;
        bool sportsHub, onBackPref, useMini;
        ui::Size size;
    } noCollapse[] = {
        {"returning to the sports hub", true, true, true, {1024, 768}},
        {"collapse on back switched off", false, false, true, {1024, 768}},
        {"mini player switched off", false, true, false, {1024, 768}},
        {"too narrow for the mini player", false, true, true, {560, 400}},
    };
    for (const auto& c : noCollapse) {
        SCOPED_TRACE(c.name);
        ContainerRig rig({c.size, S::regular, S::regular, c.useMini, c.onBackPref});
        // Set before the back tap, because the decision to collapse is made when back is handled.
        rig.viewModel->returnsToSportsHub = c.sportsHub;
        rig.select(containerChannel("Orvane News"));
        rig.host->tap(rig.host->getById("liveOverlay.back"));
        rig.host->drain();
        EXPECT_EQ(rig.calls.back(), "back");
        EXPECT_FALSE(rig.viewModel->miniPlayerChannel.get());
        EXPECT_EQ(rig.system->orientationRequests, (std::vector<std::uint32_t>{30}));
        EXPECT_EQ(rig.geometry(), "hidden");
    }
    // Without an onBack the last step only unlocks the orientations.
    ContainerRig rig({{1024, 768}, S::regular, S::regular, true, false, false});
    rig.select(containerChannel("Orvane News"));
    rig.host->tap(rig.host->getById("liveOverlay.back"));
    rig.host->drain();
    EXPECT_EQ(rig.system->orientationRequests, (std::vector<std::uint32_t>{30}));
    // The video stays on, which shows that hiding it after a plain back is the work of the
    // screen's onBack action and not of the container.
    EXPECT_TRUE(rig.coordinator->showVideo.get());
}

TEST(LiveTVPlaybackContainer, ClosingTheMiniWindowLeavesPictureInPictureAndEndsBothSessions) {
    ContainerRig rig;
    rig.select(containerChannel("Orvane News"));
    auto controller = rig.players.back().liveTVController;
    std::vector<std::string> order;
    // Plays the engine's part: it notes the call and flips the published flag, so the container
    // sees picture in picture end as a result of its own request.
    controller->enginePiPToggle = [&] {
        order.push_back("togglePiP");
        controller->isSystemPiPActive = !controller->isSystemPiPActive.get();
    };
    // Both session hooks write into the same list as the toggle, which makes the order across the
    // three calls visible.
    rig.system->orvanixEndSession = [&](const std::string& key) { order.push_back("orvanix " + key); };
    rig.system->veyraEndSession = [&](const std::string& key) { order.push_back("veyra " + key); };
    rig.host->tap(rig.host->getById("liveOverlay.miniPlayer"));
    rig.host->drain();
    controller->isSystemPiPActive = true;
    rig.host->drain();
    // In system picture in picture the chrome offers the way back.
    ASSERT_TRUE(rig.host->findById("mini.return"));
    rig.host->tap(rig.host->getById("mini.close"));
    rig.host->drain();
    // Picture in picture is left while the session still exists, and then the session is ended in
    // both stores under the same key.
    EXPECT_EQ(order,
              (std::vector<std::string>{"togglePiP", "orvanix orvanix.live.primary", "veyra orvanix.live.primary"}));
    EXPECT_FALSE(rig.viewModel->miniPlayerChannel.get());
    EXPECT_FALSE(rig.viewModel->miniPlayerIsPlaying.get());
    // Closing also clears the selection, unlike the collapse, so no channel is left for the full
    // player to return to.
    EXPECT_FALSE(rig.viewModel->selectedChannel.get());
    EXPECT_FALSE(rig.coordinator->isPlaying.get());
    EXPECT_EQ(rig.geometry(), "hidden");
    EXPECT_FALSE(rig.host->findById("mini.close"));
    // The hooks hold a reference to the local list, which is destroyed before the rig, so they are
    // removed while that list still exists.
    rig.system->orvanixEndSession = nullptr;
    rig.system->veyraEndSession = nullptr;
}

TEST(LiveTVPlaybackContainer, CollapseIsOfferedOnlyWithTheMiniPlayerOnAndTurningItOffEndsTheSession) {
    {
        ContainerRig rig({{1024, 768}, S::regular, S::regular, false, false});
        rig.select(containerChannel("Orvane News"));
        EXPECT_FALSE(rig.host->findById("liveOverlay.miniPlayer"));
        // The full player is showing, so the missing button is due to the preference and not to a
        // hidden overlay host.
        EXPECT_TRUE(rig.coordinator->showVideo.get());
    }
    ContainerRig rig;
    rig.select(containerChannel("Orvane News"));
    rig.host->tap(rig.host->getById("liveOverlay.miniPlayer"));
    rig.host->drain();
    ASSERT_EQ(rig.geometry(), "mini");
    // Nothing is tapped here. The container observes the preferences, and the drain lets it react
    // by closing the mini window as its close button would.
    rig.preferences->useMiniPlayer = false;
    rig.host->drain();
    EXPECT_EQ(rig.geometry(), "hidden");
    EXPECT_FALSE(rig.viewModel->miniPlayerChannel.get());
    EXPECT_FALSE(rig.coordinator->isPlaying.get());
    EXPECT_EQ(rig.system->endedSessions,
              (std::vector<Recorder::EndedSession>{{Recorder::SessionStore::orvanix, "orvanix.live.primary"},
                                                   {Recorder::SessionStore::veyra, "orvanix.live.primary"}}));
}

TEST(LiveTVPlaybackContainer, ShrinkingBelowTheMiniThresholdClosesOnlyTheFloatingWindow) {
    {
        ContainerRig rig;
        rig.select(containerChannel("Orvane News"));
        rig.host->tap(rig.host->getById("liveOverlay.miniPlayer"));
        rig.host->drain();
        ASSERT_EQ(rig.geometry(), "mini");
        // The width drops from 1024 to 560, below the limit of 600, while the size classes stay as
        // they were. The width alone therefore closes the window.
        rig.host->core().resize({560, 768}, {});
        rig.host->drain();
        EXPECT_EQ(rig.geometry(), "hidden");
        EXPECT_FALSE(rig.viewModel->miniPlayerChannel.get());
        // One playback ends as two entries, one for each session store.
        EXPECT_EQ(rig.system->endedSessions.size(), 2u);
    }
    // While the full player shows, the window's channel is kept.
    ContainerRig rig;
    const Channel news = containerChannel("Orvane News");
    // The mini channel is set by hand before the selection, so a channel is waiting behind the
    // full player when the window shrinks.
    rig.viewModel->miniPlayerChannel = news;
    rig.select(news);
    rig.host->core().resize({580, 400}, {});
    rig.host->drain();
    // 580 by 400 is too narrow for the mini player but wider than tall, so the full player keeps
    // filling the screen and its session must go on.
    EXPECT_EQ(rig.geometry(), "fullscreen");
    EXPECT_TRUE(rig.viewModel->miniPlayerChannel.get());
    EXPECT_TRUE(rig.system->endedSessions.empty());
}

TEST(LiveTVPlaybackContainer, TheMiniWindowFollowsTheSelectionAndItsPlayState) {
    ContainerRig rig;
    const Channel news = containerChannel("Orvane News");
    const Channel sport = containerChannel("Orvane Sport");
    rig.select(news);
    rig.host->tap(rig.host->getById("liveOverlay.miniPlayer"));
    rig.host->drain();
    // Play and pause inside the window reach the coordinator while the video is hidden.
    rig.viewModel->miniPlayerIsPlaying = false;
    rig.host->drain();
    EXPECT_FALSE(rig.coordinator->isPlaying.get());
    rig.viewModel->miniPlayerIsPlaying = true;
    rig.host->drain();
    EXPECT_TRUE(rig.coordinator->isPlaying.get());
    // With the video hidden a new selection leaves the window's channel alone...
    rig.viewModel->selectedChannel = sport;
    rig.host->drain();
    EXPECT_EQ(rig.viewModel->miniPlayerChannel.get()->id, news.id);
    // ...and with the full player showing it replaces it.
    rig.select(news);
    rig.select(sport);
    EXPECT_EQ(rig.viewModel->miniPlayerChannel.get()->id, sport.id);
    // While the full player shows, the window's play state is not applied.
    rig.viewModel->miniPlayerIsPlaying = false;
    rig.host->drain();
    // The coordinator still says playing although the mini state was set to false, so a leftover
    // value from the window cannot pause the full player.
    EXPECT_TRUE(rig.coordinator->isPlaying.get());
}

}  // namespace
}  // namespace orvane
