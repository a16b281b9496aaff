/*
 * Checks when the coordinator's changes become visible, how its menu timer behaves and how the
 * display modes persist. turn() runs one main-queue step at a time for tests about ordering, while
 * settle() drains the queue for tests about the final state. The test clock drives the timer, and
 * the profile fixture supplies the stored settings, which a coordinator reads only when it is
 * made. For that reason, tests of stored modes build a new coordinator after changing the store or
 * the profile.
 */
#include "app/views/livetv/live_tv_playback_coordinator.h"

#include <gtest/gtest.h>

#include <any>
#include <thread>

#include "app/services/playback/playback_test_support.h"
#include "app/services/playback/player_display_modes.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/notification_center.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using State = LiveTVOverlayState;

class LiveTVPlaybackCoordinatorTest : public testing::ProfileFixture {
protected:
    // One main-queue turn: what is queued now, not what that queues.
    void turn() { dispatch::mainExecutor().runOnce(); }
    // Also runs the work that queued work adds, which turn() leaves for the next call.
    void settle() { clock.runUntilIdle(); }
    // A coordinator showing video, its queue drained.
    std::shared_ptr<LiveTVPlaybackCoordinator> showing() {
        // The interval is seven seconds: the timer tests stay below it with steps of 6 and pass it
        // with steps of 8.
        auto c = LiveTVPlaybackCoordinator::make(7);
        c->setShowVideo(true, false);
        settle();
        return c;
    }

    dispatch::TestClock clock;
};

TEST_F(LiveTVPlaybackCoordinatorTest, ANewCoordinatorStartsInMenusWithTheStoredLiveModes) {
    auto fresh = LiveTVPlaybackCoordinator::make(7);
    EXPECT_EQ(fresh->overlayState.get(), State::menus);
    EXPECT_FALSE(fresh->showVideo.get() || fresh->isPlaying.get() || fresh->hasMenuTimer());
    EXPECT_EQ(fresh->minimalOverlayRefreshToken.get(), 0);
    EXPECT_FALSE(fresh->currentPlaybackChannelId.get() || fresh->currentPlaybackSessionId.get());
    EXPECT_EQ(fresh->zoomMode.get(), LiveTVZoomMode::normal);
    EXPECT_EQ(fresh->aspectRatioMode.get(), LiveTVAspectRatioMode::auto_);
    EXPECT_EQ(fresh->menuAutoHideInterval(), 7);

    struct Case {
        std::string zoom, aspect;
        LiveTVZoomMode wantZoom;
        LiveTVAspectRatioMode wantAspect;
    };
    // The second case differs from valid raw values only in its capitals, and the third is made of
    // unknown texts; both must fall back to the defaults.
    const Case cases[] = {
        {"stretch", "nineteenHalfNine", LiveTVZoomMode::stretch, LiveTVAspectRatioMode::nineteenHalfNine},
        {"Zoom", "NineteenHalfNine", LiveTVZoomMode::normal, LiveTVAspectRatioMode::auto_},
        {"fill", "19.5:9", LiveTVZoomMode::normal, LiveTVAspectRatioMode::auto_},
    };
    for (const auto& c : cases) {
        // Stored before the coordinator is made, because the constructor is where the modes are
        // read.
        setPlayerDisplayZoomMode(c.zoom, PlayerDisplayKind::live);
        setPlayerDisplayAspectMode(c.aspect, PlayerDisplayKind::live);
        auto coordinator = LiveTVPlaybackCoordinator::make(7);
        EXPECT_EQ(coordinator->zoomMode.get(), c.wantZoom) << c.zoom;
        EXPECT_EQ(coordinator->aspectRatioMode.get(), c.wantAspect) << c.aspect;
    }
}

TEST_F(LiveTVPlaybackCoordinatorTest, ChangesArePublishedOneTurnLaterInCallOrder) {
    auto c = LiveTVPlaybackCoordinator::make(7);
    std::vector<std::string> seen;
    // A subscription first delivers the current value; dropFirst skips it so that seen holds only
    // changes.
    auto s1 = c->overlayState.publisher().dropFirst().sink(
        [&](State s) { seen.push_back("overlay " + std::to_string(int(s))); });
    auto s2 = c->showVideo.publisher().dropFirst().sink([&](bool v) { seen.push_back(v ? "show" : "hide"); });
    const auto channel = foundation::UUID::random();
    c->setPlaybackChannelId(channel);
    c->setOverlayState(State::loading, false);
    c->setShowVideo(true, false);
    EXPECT_TRUE(seen.empty()) << "nothing is applied inside the call";
    EXPECT_FALSE(c->currentPlaybackChannelId.get());
    // The three calls queued one step each, and this single turn runs them all in the order of the
    // calls.
    turn();
    EXPECT_EQ(c->currentPlaybackChannelId.get(), channel);
    // "overlay 1" is loading, the second enumerator after hidden at 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"overlay 1", "show"}));
    turn();
    EXPECT_EQ(seen.size(), 2u) << "each call queued exactly one step";

    // Equal requests queue nothing.
    c->setPlaybackChannelId(channel);
    // Both values equal what was last requested, so the calls return before queuing anything.
    c->setOverlayState(State::loading, false);
    EXPECT_EQ(dispatch::mainExecutor().pendingCount(), 0u);
}

TEST_F(LiveTVPlaybackCoordinatorTest, TwoConflictingCallsInOneTurnEndInTheLastOne) {
    struct Case {
        const char* name;
        std::function<void(LiveTVPlaybackCoordinator&)> calls;
        std::function<bool(LiveTVPlaybackCoordinator&)> holds;
    };
    const auto id = foundation::UUID::random();
    const Case cases[] = {
        {"playing on then off",
         [](auto& c) {
             c.setPlaying(true);
             c.setPlaying(false);
         },
         [](auto& c) { return !c.isPlaying.get(); }},
        {"hide then menus",
         [](auto& c) {
             // The overlay starts as menus and is still published as menus when showMenus runs, so
             // only the requested value reveals that hidden is on its way.
             c.hideOverlay();
             c.showMenus(false);
         },
         [](auto& c) { return c.overlayState.get() == State::menus; }},
        {"minimal then loading then minimal",
         [](auto& c) {
             // The requested state goes from menus to minimal, loading and minimal again. Each
             // step differs from the one before, so three assignments are queued and the last one
             // wins.
             c.showMinimalOverlay(false);
             c.setOverlayState(State::loading, false);
             c.showMinimalOverlay(false);
         },
         [](auto& c) { return c.overlayState.get() == State::minimal; }},
        {"channel then none",
         [id](auto& c) {
             c.setPlaybackChannelId(id);
             // The published channel is still empty at this point, yet the request must go through
             // because the id is already waiting in the queue.
             c.setPlaybackChannelId(std::nullopt);
         },
         [](auto& c) { return !c.currentPlaybackChannelId.get(); }},
    };
    for (const auto& k : cases) {
        auto c = LiveTVPlaybackCoordinator::make(7);
        k.calls(*c);
        settle();
        EXPECT_TRUE(k.holds(*c)) << k.name;
    }
}

TEST_F(LiveTVPlaybackCoordinatorTest, CallsFromOtherThreadsMoveToTheMainQueue) {
    auto c = LiveTVPlaybackCoordinator::make(7);
    // Joining first makes sure the call has finished, so the one pending step is its body, queued
    // from the other thread.
    std::thread([c] { c->setPlaying(true); }).join();
    EXPECT_EQ(dispatch::mainExecutor().pendingCount(), 1u);
    turn();
    EXPECT_FALSE(c->isPlaying.get()) << "the body ran in this turn, the assignment waits for the next";
    turn();
    EXPECT_TRUE(c->isPlaying.get());
}

TEST_F(LiveTVPlaybackCoordinatorTest, MenuTimerHidesTheOverlayTwoTurnsAfterItFires) {
    auto c = showing();
    c->showMenus(true);
    EXPECT_TRUE(c->hasMenuTimer());
    // Keeps advance from draining the main queue, so that the steps after the timer fires can be
    // run one by one below.
    clock.setDrainsMainRunLoop(false);
    clock.advance(6s);
    c->showMenus(true);  // restarts the full interval
    // Twelve seconds have passed since the first showMenus, which would have fired at 7; the
    // restarted timer is due at 6 + 7 = 13.
    clock.advance(6s);
    // Leaves the queue empty, so the turns counted below belong to the timer alone.
    settle();
    EXPECT_EQ(c->overlayState.get(), State::menus);
    // Reaches second 13, where the timer fires, but nothing in the queue has run yet.
    clock.advance(1s);
    EXPECT_EQ(c->overlayState.get(), State::menus);
    turn();  // the timer's job: queues hideOverlay
    EXPECT_EQ(c->overlayState.get(), State::menus);
    turn();  // hideOverlay: queues the assignment
    EXPECT_EQ(c->overlayState.get(), State::menus);
    // The timer object is dropped by hideOverlay, one turn before the hidden state is published.
    EXPECT_FALSE(c->hasMenuTimer());
    turn();
    EXPECT_EQ(c->overlayState.get(), State::hidden);
}

TEST_F(LiveTVPlaybackCoordinatorTest, TimerRulesByOperation) {
    struct Case {
        const char* name;
        std::function<void(LiveTVPlaybackCoordinator&)> then;
        bool timerRuns;
        // The final state expected when the timer was cancelled; with timerRuns set the test
        // expects hidden instead and does not use this value.
        State state;
    };
    // Each case starts with a visible video and a running timer. The loading case asks for a timer
    // and still must end without one, since only menus may have it.
    const Case cases[] = {
        {"menus without flag keeps it", [](auto& c) { c.setOverlayState(State::menus, false); }, true, State::menus},
        {"minimal cancels", [](auto& c) { c.setOverlayState(State::minimal, false); }, false, State::minimal},
        {"loading cancels", [](auto& c) { c.setOverlayState(State::loading, true); }, false, State::loading},
        {"hidden cancels", [](auto& c) { c.setOverlayState(State::hidden, false); }, false, State::hidden},
        {"showMenus without flag cancels", [](auto& c) { c.showMenus(false); }, false, State::menus},
        {"showMinimal cancels", [](auto& c) { c.showMinimalOverlay(false); }, false, State::minimal},
        {"cancel", [](auto& c) { c.cancelMenuTimer(); }, false, State::menus},
        {"hiding the video cancels at once", [](auto& c) { c.setShowVideo(false, true); }, false, State::menus},
    };
    for (const auto& k : cases) {
        auto c = showing();
        c->showMenus(true);
        k.then(*c);
        // Checked before any queued step runs, so the timer must have been kept or cancelled
        // inside the call itself.
        EXPECT_EQ(c->hasMenuTimer(), k.timerRuns) << k.name;
        // One second past the interval, so a timer that was wrongly left running would have hidden
        // the overlay by the next check.
        clock.advance(8s);
        settle();
        EXPECT_EQ(c->overlayState.get(), k.timerRuns ? State::hidden : k.state) << k.name;
    }
}

TEST_F(LiveTVPlaybackCoordinatorTest, NoTimerWhileTheVideoIsHiddenOrStillWaitingToShow) {
    auto c = LiveTVPlaybackCoordinator::make(7);
    // The video has not been shown yet, so the request for a timer is ignored although the menus
    // are up.
    c->showMenus(true);
    EXPECT_FALSE(c->hasMenuTimer());
    c->setShowVideo(true, false);
    c->showMenus(true);  // same turn: showVideo is not published yet
    EXPECT_FALSE(c->hasMenuTimer());
    settle();
    EXPECT_TRUE(c->showVideo.get());
    EXPECT_FALSE(c->isExpandingFromMiniPlayer.get());
}

TEST_F(LiveTVPlaybackCoordinatorTest, HidingTheVideoResetsToMenusAndClearsExpanding) {
    auto c = LiveTVPlaybackCoordinator::make(7);
    c->setShowVideo(true, true);
    // Moves the overlay away from menus, so that the return to menus below is a real change and
    // not the starting value.
    c->hideOverlay();
    settle();
    EXPECT_TRUE(c->isExpandingFromMiniPlayer.get());
    EXPECT_EQ(c->overlayState.get(), State::hidden);
    // The second argument is true but has no effect when hiding, so the expanding flag must still
    // end up false.
    c->setShowVideo(false, true);
    settle();
    EXPECT_FALSE(c->isExpandingFromMiniPlayer.get() || c->showVideo.get());
    EXPECT_EQ(c->overlayState.get(), State::menus);
}

TEST_F(LiveTVPlaybackCoordinatorTest, MinimalRefreshRaisesTheTokenByOnePerCall) {
    auto c = showing();
    c->showMinimalOverlay(true);  // from menus: becomes minimal, no token
    settle();
    EXPECT_EQ(c->minimalOverlayRefreshToken.get(), 0);
    c->showMinimalOverlay(false);
    // The overlay is already minimal and no refresh was asked for, so the call has nothing to
    // publish.
    EXPECT_EQ(dispatch::mainExecutor().pendingCount(), 0u);
    c->showMinimalOverlay(true);
    // Both calls fall in one turn. The requested token rises to 1 and then 2, so neither refresh
    // is lost.
    c->showMinimalOverlay(true);
    settle();
    EXPECT_EQ(c->minimalOverlayRefreshToken.get(), 2);
}

TEST_F(LiveTVPlaybackCoordinatorTest, DisplayModesApplyAtOncePersistPerProfileAndAnnounce) {
    std::vector<std::pair<std::string, std::string>> posted;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto record = [&](const foundation::Notification& n) {
        EXPECT_EQ(n.object, nullptr);
        // any_cast throws if the payload is not a std::string, so this also checks the type that
        // listeners depend on.
        posted.emplace_back(n.name, std::any_cast<std::string>(n.userInfo.at("mode")));
    };
    auto t1 = center.addObserver(std::string(liveTVZoomModeChangedNotification), record);
    auto t2 = center.addObserver(std::string(liveTVAspectRatioChangedNotification), record);

    auto c = LiveTVPlaybackCoordinator::make(7);
    c->setAspectRatioMode(LiveTVAspectRatioMode::nineteenHalfNine);
    c->setZoomMode(LiveTVZoomMode::zoom);
    // There is no settle() before this check, because display modes are assigned within the call.
    EXPECT_EQ(c->aspectRatioMode.get(), LiveTVAspectRatioMode::nineteenHalfNine);
    // Reads the profile's stored settings directly, so the check does not rest on the functions
    // that wrote them.
    EXPECT_EQ(suite("default")->string("playerDisplay.live.aspect"), "nineteenHalfNine");
    EXPECT_EQ(suite("default")->string("playerDisplay.live.zoom"), "zoom");
    EXPECT_EQ(posted, (std::vector<std::pair<std::string, std::string>>{
                          {"liveTVAspectRatioChanged", "nineteenHalfNine"}, {"liveTVZoomModeChanged", "zoom"}}));

    // Another profile starts from its own (here: nothing stored), and keeps its own choice.
    switchProfile("kid");
    // A new coordinator is needed here, since the existing one read its modes before the profile
    // was switched.
    auto kid = LiveTVPlaybackCoordinator::make(7);
    EXPECT_EQ(kid->zoomMode.get(), LiveTVZoomMode::normal);
    kid->setZoomMode(LiveTVZoomMode::stretch);
    switchProfile("default");
    // The zoom saved earlier must come back, which shows that the other profile's stretch did not
    // overwrite it.
    EXPECT_EQ(LiveTVPlaybackCoordinator::make(7)->zoomMode.get(), LiveTVZoomMode::zoom);
}

TEST_F(LiveTVPlaybackCoordinatorTest, ATimerOutlivingItsCoordinatorDoesNothing) {
    auto c = showing();
    c->showMenus(true);
    std::weak_ptr<LiveTVPlaybackCoordinator> weak = c;
    // This was the last strong owner: the timer's callback holds only a weak pointer and the queue
    // is empty, so the coordinator is destroyed right here.
    c.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "discarding invalidates the timer";
    // Goes past the original due time to show that no late callback touches the destroyed
    // coordinator.
    clock.advance(8s);
    settle();
}

}  // namespace
}  // namespace orvane
