// The sports context of the playing channel and the hand-off to and from multiview.

#include <gtest/gtest.h>

#include "app/views/livescreen/live_tv_view.h"
#include "app/views/livescreen/live_tv_view_test_support.h"
#include "platform/dispatch/clock.h"

namespace orvane {
namespace {

using State = LiveTVOverlayState;
using Mode = LiveTVSportsOverlayMode;
using testing::LiveScreenFixture;

// Drives the view against the fixture's shared model, sports state and multiview, and checks which
// event the screen ends up with. Detection callbacks are captured and fired by hand, so a test
// decides what the user has selected when a result arrives. The multiview tests cover both
// directions: entering carries the bar's event into the multiview map, and leaving resumes the
// channel named in a posted notification and takes its event from the last multiview events. Much
// of this state lands a turn or a delay later, so many checks follow settle() or wait().
class LiveTVViewSportsTest : public LiveScreenFixture {
protected:
    SportEvent event{"match-1", "Home", "Away", std::nullopt};
};

TEST_F(LiveTVViewSportsTest, TheSportsBarFollowsTheOverlayModeTheStreamAndTheLeague) {
    struct Case {
        Mode mode;
        bool forced, suppressed, fromHub, listed;
        bool shown;
    };
    // Read as precedence: an unlisted league hides the bar even for a forced stream; then forced
    // wins over suppressed and over every mode, including off; then suppressed wins over auto and
    // over a visit from the hub. With neither flag, auto shows the bar, ask shows it only when
    // coming from the hub, and off hides it.
    const Case cases[] = {
        {Mode::auto_, false, false, false, true, true}, {Mode::auto_, false, true, false, true, false},
        {Mode::auto_, true, true, false, true, true},   {Mode::ask, false, false, false, true, false},
        {Mode::ask, false, false, true, true, true},    {Mode::ask, false, true, true, true, false},
        {Mode::ask, true, false, false, true, true},    {Mode::off, false, false, true, true, false},
        {Mode::off, true, false, false, true, true},    {Mode::auto_, true, false, true, false, false},
    };
    selectNow(b);
    auto view = makeView();
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(int(k.mode)) + (k.forced ? " forced" : "") + (k.suppressed ? " suppressed" : "") +
                     (k.fromHub ? " hub" : "") + (k.listed ? "" : " unlisted"));
        // Drops the session of the previous case, so a shown bar must come from this round's sync.
        sports->clearSession();
        sports->overlayMode = k.mode;
        sports->forcedStreamURLs = k.forced ? std::set<std::string>{b.streamUrl} : std::set<std::string>{};
        sports->suppressedStreamURLs = k.suppressed ? std::set<std::string>{b.streamUrl} : std::set<std::string>{};
        sports->leagueIsListed = [listed = k.listed](const SportEvent&) { return listed; };
        model->returnsToSportsHub = k.fromHub;
        model->currentSportEvent = event;
        view.syncSportsOverlay();
        EXPECT_EQ(sports->session.get().has_value(), k.shown);
    }
    // A selected channel outside the matches never shows the bar.
    sports->overlayMode = Mode::auto_;
    sports->forcedStreamURLs.clear();
    model->currentSportMatchedChannels = std::vector<MatchedChannel>{{a}};
    view.syncSportsOverlay();
    EXPECT_FALSE(sports->session.get());
}

TEST_F(LiveTVViewSportsTest, DetectionResultsForAChannelTheUserLeftAreDroppedAndAnEndClearsTheContext) {
    std::vector<std::string> detections;
    LiveTVScreenSportsOverlay::MatchCallback onMatch;
    LiveTVScreenSportsOverlay::EndCallback onEnd;
    // The returned task ends without reporting anything; results reach the view only when the test
    // calls the stored callbacks.
    sports->detector = [&](const Channel& channel, const std::vector<Channel>&, auto match, auto end) {
        detections.push_back(channel.name);
        onMatch = match;
        onEnd = end;
        return dispatch::spawn(dispatch::mainExecutor(), []() -> dispatch::Task<void> { co_return; });
    };
    selectNow(b);
    showVideo(true, State::minimal);
    auto view = makeView();
    view.refreshSportsDetection();
    ASSERT_EQ(detections, std::vector<std::string>{"B"});

    selectNow(c);  // the user moved on before the result came
    // The detection was started for b while c is now selected, so the match is ignored.
    onMatch(event, {{b}});
    EXPECT_FALSE(model->currentSportEvent.get());
    selectNow(b);
    // The same callback is accepted once b is selected again: what counts is the selection when
    // the result arrives. Both matched channels are stored with the event.
    onMatch(event, {{b}, {d}});
    EXPECT_EQ(model->currentSportEvent.get()->id, "match-1");
    EXPECT_EQ(model->currentSportMatchedChannels.get().size(), 2u);

    // The context still fits: no new detection.
    view.refreshSportsDetection();
    EXPECT_EQ(detections.size(), 1u);

    model->returnsToSportsHub = true;
    // Three ends in a row: the matching id is ignored while the context belongs to the hub, a
    // different id is ignored outside it, and only the matching id outside the hub clears the
    // event together with its matched channels.
    onEnd("match-1");
    EXPECT_TRUE(model->currentSportEvent.get()) << "a context from the sports hub stays";
    model->returnsToSportsHub = false;
    onEnd("another");
    EXPECT_TRUE(model->currentSportEvent.get());
    onEnd("match-1");
    EXPECT_FALSE(model->currentSportEvent.get());
    EXPECT_TRUE(model->currentSportMatchedChannels.get().empty());

    // While multiview owns the bar nothing is detected.
    sports->multiviewEvents = std::map<std::string, SportEvent>{{d.streamUrl, event}};
    view.refreshSportsDetection();
    EXPECT_EQ(detections.size(), 1u);
}

TEST_F(LiveTVViewSportsTest, AnEventLearnedForTheStreamIsReusedForThreeHours) {
    double now = 1000000;
    // The hook captures now by reference, so adding to the variable moves the cache's time
    // forward.
    sports->now = [&] { return foundation::Date::fromTimeIntervalSinceReferenceDate(now); };
    sports->recordChannelMatches(event, {b, d});
    auto view = makeView();
    now += 2 * 3600;
    // The event was recorded for b and d 7200 s ago, under the 10800 s lifetime, so looking it up
    // through d alone restores the event and both channels.
    view.adoptCachedSportEvent(d);
    ASSERT_TRUE(model->currentSportEvent.get());
    EXPECT_EQ(model->currentSportMatchedChannels.get().size(), 2u);

    // Without this reset the event adopted above would remain and hide a failed expiry: the next
    // lookup comes 14400 s after recording.
    model->currentSportEvent = std::nullopt;
    now += 2 * 3600;
    view.adoptCachedSportEvent(d);
    EXPECT_FALSE(model->currentSportEvent.get()) << "learned four hours ago";
}

class LiveTVViewMultiviewTest : public LiveScreenFixture {};

TEST_F(LiveTVViewMultiviewTest, TheGridTakesFourChannelsOnceEachAndHandsTheKeptOneBackFullScreen) {
    multiview->notificationCenter = &center;
    // Only the first store is set, so each call recorded below comes from orvanix.
    multiview->sessionStores = {std::make_shared<testing::RecordingSessionStore>("orvanix", &sessionCalls), nullptr};
    multiview->addStream(a);
    EXPECT_FALSE(multiview->isMultiviewActive.get());
    multiview->addStream(b);
    // The repeated b takes no slot and E finds the grid full, which leaves a, b, c and d in that
    // order.
    multiview->addStream(b);
    multiview->addStream(c);
    multiview->addStream(d);
    multiview->addStream(testing::makeChannel("E", "News"));
    ASSERT_EQ(multiview->slots.get().size(), 4u);
    EXPECT_TRUE(multiview->isMultiviewActive.get());

    auto view = makeView();
    std::optional<foundation::Notification> posted;
    auto token = center.addObserver(std::string(multiviewExitedNotification),
                                    [&](const foundation::Notification& n) { posted = n; });
    // Slot 1 holds b. Its session key is read before the collapse so that the later move can be
    // matched against it.
    multiview->primarySlotIndex = 1;
    const auto keptKey = multiview->slots.get()[1].sessionKey;
    multiview->collapseToFullScreen();
    multiview->collapseToFullScreen();  // one collapse at a time
    // Four slots less the kept one give three calls, and the second collapse adds none.
    EXPECT_EQ(sessionCalls.size(), 3u) << "the other slots' sessions end";
    // The kept session's move and the notification follow after a delay, which is why the count
    // above is taken first.
    wait(420);
    ASSERT_TRUE(posted);
    EXPECT_FALSE(multiview->isMultiviewActive.get());
    EXPECT_EQ(sessionCalls.back(), "orvanix move " + keptKey + " -> orvanix.live.primary");

    sports->multiviewEvents = std::map<std::string, SportEvent>{{b.streamUrl, SportEvent{"m", "H", "A", std::nullopt}}};
    // Empties the live map, so the event for b can now be found only among the last multiview
    // events.
    sports->endMultiview();
    view.handleMultiviewExited(*posted);
    settle();
    EXPECT_EQ(model->selectedChannel.get()->id, b.id);
    EXPECT_EQ(model->currentSportEvent.get()->id, "m") << "the event seen in multiview carries over";
    EXPECT_TRUE(coordinator->showVideo.get() && coordinator->isPlaying.get());
    EXPECT_FALSE(coordinator->isExpandingFromMiniPlayer.get());
    // Focus is put elsewhere on purpose: the view brings it back to the video a little later.
    view.setFocus(FocusableElement::category("News"));
    wait(100);
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::videoPlayer());
    EXPECT_TRUE(generalLogged("Leaving multiview - resuming channel: B"));

    // Without a channel to resume the screen returns to browsing.
    for (const foundation::NotificationUserInfo& info :
         {foundation::NotificationUserInfo{},
          foundation::NotificationUserInfo{{"channelToResume", std::string("B")}}}) {
        // The second payload has the expected key but holds a string instead of a channel, and is
        // handled like a missing one. Selecting b in each round gives the handler something to
        // clear.
        selectNow(b);
        view.handleMultiviewExited({multiviewExitedNotification, nullptr, info});
        settle();
        EXPECT_FALSE(model->selectedChannel.get());
        EXPECT_FALSE(coordinator->showVideo.get());
        EXPECT_EQ(view.focusedElement.get(), FocusableElement::category(""));
    }
}

TEST_F(LiveTVViewMultiviewTest, EnteringMultiviewStopsTheMainPlayerOnlyForEnginesWithoutSessions) {
    struct Case {
        VideoPlayerEngine engine;
        bool stops;
    };
    // The veyra and orvanix engines keep the video showing; the other two have it hidden, with one
    // log line written.
    for (const auto& k : {Case{VideoPlayerEngine::veyra, false}, Case{VideoPlayerEngine::orvanix, false},
                          Case{VideoPlayerEngine::avPlayer, true}, Case{VideoPlayerEngine::vlcPlayer, true}}) {
        engine->playerEngine = k.engine;
        selectNow(b);
        showVideo(true, State::minimal);
        coordinator->setPlaying(true);
        settle();
        sports->session = LiveTVSportsOverlaySession{SportEvent{"m", "H", "A", std::nullopt}, false};
        auto view = makeView();
        // Log lines pile up over the cases, so the check compares with the count before the call.
        const auto lines = generalCount("Entering multiview - stopped main player to prevent audio overlap");
        view.handleMultiviewActiveChange(true);
        settle();
        EXPECT_EQ(coordinator->showVideo.get(), !k.stops);
        EXPECT_EQ(generalCount("Entering multiview - stopped main player to prevent audio overlap"),
                  lines + (k.stops ? 1 : 0));
        EXPECT_EQ(sports->multiviewEvents.get().count(b.streamUrl), 1u) << "the bar's event is carried over";
        // Leaving empties the live map, yet the lookup for b still answers from the events kept as
        // the last ones.
        view.handleMultiviewActiveChange(false);
        EXPECT_TRUE(sports->multiviewEvents.get().empty());
        EXPECT_TRUE(sports->multiviewEvent(b).has_value()) << "kept as the last multiview events";
    }
}

}  // namespace
}  // namespace orvane
