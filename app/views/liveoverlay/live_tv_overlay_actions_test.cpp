// The overlay's lookups and secondary actions: the programme refresh, the quality variants,
// picture in picture, casting and the sports controls.

#include <gtest/gtest.h>

#include "app/views/liveoverlay/live_tv_overlay_ios.h"
#include "app/views/liveoverlay/live_tv_overlay_test_support.h"
#include "app/views/livetv/livetv_test_support.h"
#include "platform/av/picture_in_picture.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/test_clock.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::channel;
using testing::programme;

using Inputs = testing::OverlayScreenInputs;
using Screen = testing::OverlayScreen;
using FakeSports = testing::FakeOverlaySports;

// One lookup the overlay is waiting on: the guide id it asked for and the continuation that wakes
// it with an answer.
struct GuideRequest {
    std::string epgId;
    dispatch::Continuation<CurrentAndNext> reply;
};
using GuideQueue = std::shared_ptr<std::vector<GuideRequest>>;

// The awaited body captures only pointers into this frame: g++ 12 may destroy the non-trivial
// captures of a temporary awaiter twice.
dispatch::Task<CurrentAndNext> waitForGuideAnswer(GuideQueue queue, std::string epgId) {
    // The parameters are taken by value, so they live in the coroutine frame and the two pointers
    // stay valid while the lookup is suspended. With reference parameters they could dangle once
    // the caller returned.
    GuideQueue* q = &queue;
    std::string* id = &epgId;
    co_return co_await dispatch::withCheckedContinuation<CurrentAndNext>(
        [q, id](dispatch::Continuation<CurrentAndNext> c) {
            (*q)->push_back({*id, c});
        });
}

// A guide read service whose answers the test hands out one by one.
struct ScriptedGuide {
    GuideQueue pending = std::make_shared<std::vector<GuideRequest>>();

    // The callable shares ownership of the queue and does not capture this, so it can outlive the
    // guide it came from.
    LiveTVOverlayIOS::ProgramLookup lookup() const {
        auto queue = pending;
        return [queue](std::string epgId) { return waitForGuideAnswer(queue, std::move(epgId)); };
    }
    // Wakes the oldest request waiting for this id, whatever else is queued, so a test can answer
    // lookups out of order. Asking for an id nobody waits for fails the test.
    void answer(const std::string& epgId, CurrentAndNext value) {
        for (auto it = pending->begin(); it != pending->end(); ++it)
            if (it->epgId == epgId) {
                // The reply is copied out and its entry erased before resuming, so the queue is
                // already up to date, and the iterator no longer needed, if the resumed code asks
                // for another lookup.
                auto reply = it->reply;
                pending->erase(it);
                reply.resume(std::move(value));
                return;
            }
        ADD_FAILURE() << "no lookup waiting for " << epgId;
    }
};

Channel withGuideId(Channel c, const std::string& epgId) {
    c.epgId = epgId;
    return c;
}

// Base of the overlay tests. A test fills in the inputs and extra first and then calls host(),
// which builds the screen from them; tuned collects the names of the channels the overlay asks to
// play.
struct OverlayActionsTest : ::testing::Test {
    dispatch::TestClock clock;
    oslog::CaptureScope quiet;
    std::shared_ptr<Inputs> in = std::make_shared<Inputs>();
    testing::OverlayCollaborators c;
    std::shared_ptr<FakeSports> sports;
    std::vector<std::string> tuned;
    std::function<void(LiveTVOverlayIOS&)> extra;

    OverlayActionsTest() {
        in->channel = channel("News One");
        c.playing(true);
        // Looks at extra when it runs, not when it is installed, so a test can assign extra after
        // this constructor. It comes last and can override what is set before it.
        in->configure = [this](LiveTVOverlayIOS& o) {
            o.onSelectChannel = [this](const Channel& ch) { tuned.push_back(ch.name); };
            if (extra) extra(o);
        };
    }
    std::unique_ptr<ui::HeadlessHost> host(double width = 800, double height = 600) {
        auto h = std::make_unique<ui::HeadlessHost>(ui::AnyView(Screen{in, c, sports}),
                                                    ui::HeadlessHost::Options{{width, height}, {}});
        // Settles the work started by the first appearance, so that a lookup is already waiting,
        // or a cached answer already shown, when the test first looks.
        h->drain();
        return h;
    }
    static bool has(ui::HeadlessHost& h, const std::string& id) { return h.findById(id).exists(); }
    static std::string cardText(ui::HeadlessHost& h) {
        // A missing card reads as an empty string, so a check that some text is absent needs
        // another beside it that finds text.
        auto card = h.findById("overlay.card.compact");
        return card ? card.text() : std::string();
    }
};

// ---- programme refresh

TEST_F(OverlayActionsTest, RefreshShowsTheFreshProgrammesOfTheChannel) {
    ScriptedGuide guide;
    extra = [&](LiveTVOverlayIOS& o) { o.programLookup = guide.lookup(); };
    in->channel = withGuideId(channel("News One", programme("Stale Show", -7200, -3600)), "news.one");
    auto h = host();
    // The lookup is waiting and unanswered here, so the card still has to show the programme the
    // channel came with.
    ASSERT_EQ(guide.pending->size(), 1u);
    EXPECT_NE(cardText(*h).find("Stale Show"), std::string::npos);
    guide.answer("news.one", {programme("Evening News", -600, 1200), programme("Weather", 1200, 1500)});
    h->drain();
    EXPECT_NE(cardText(*h).find("Evening News"), std::string::npos) << cardText(*h);
    bool logged = false;
    for (const auto& line : quiet.lines())
        logged |= line.text == "🔄 Overlay onAppear: Fetched fresh programs for News One";
    EXPECT_TRUE(logged);
}

// Covers two ways to get no fresh programmes: a channel without a guide id, for which nothing is
// asked, and a lookup answered with neither a current nor a next programme.
TEST_F(OverlayActionsTest, NoGuideIdOrNoAnswerLeavesTheChannelAsGiven) {
    ScriptedGuide guide;
    extra = [&](LiveTVOverlayIOS& o) { o.programLookup = guide.lookup(); };
    in->channel = channel("No Guide", programme("As Given", -60, 600));
    auto h = host();
    EXPECT_TRUE(guide.pending->empty()) << "no guide id, no lookup";
    // Replacing the channel under a living overlay starts a lookup for the new one; answer() below
    // would fail the test if none were waiting.
    in->channel = withGuideId(channel("Quiet", programme("As Given", -60, 600)), "quiet");
    h->drain();
    guide.answer("quiet", {});
    h->drain();
    EXPECT_NE(cardText(*h).find("As Given"), std::string::npos);
}

TEST_F(OverlayActionsTest, ALateRefreshForThePreviousChannelIsDropped) {
    ScriptedGuide guide;
    auto manager = std::make_shared<RecordingCastManager>();
    manager->devices = std::vector<CastDevice>{{"tv", "Living Room", "127.0.0.1:8009"}};
    extra = [&](LiveTVOverlayIOS& o) {
        o.programLookup = guide.lookup();
        o.castManager = ui::ObservedObject<CastManaging>(std::shared_ptr<CastManaging>(manager));
    };
    in->channel = withGuideId(channel("First"), "first");
    auto h = host();
    in->channel = withGuideId(channel("Second"), "second");
    h->drain();
    // Switching channels does not wait for the first answer, so both lookups are open and the
    // older one can be answered late.
    ASSERT_EQ(guide.pending->size(), 2u);
    guide.answer("first", {programme("First's Show", -60, 600), std::nullopt});
    h->drain();
    EXPECT_EQ(cardText(*h).find("First"), std::string::npos) << cardText(*h);
    EXPECT_NE(cardText(*h).find("Second"), std::string::npos);

    // Casting shows that the late answer left the channel used by the actions alone too, and not
    // just the text on the card.
    h->getById("overlay.cast").tap();
    h->get("Living Room").tap();
    ASSERT_EQ(manager->requests.size(), 1u);
    EXPECT_EQ(manager->requests[0].url.absoluteString(), "http://127.0.0.1/Second") << "casts the channel on screen";
    EXPECT_EQ(manager->requests[0].contentType, "application/x-mpegURL");

    // Dropping the old answer must not stop the current channel's own lookup from being accepted.
    guide.answer("second", {programme("Second's Show", -60, 600), std::nullopt});
    h->drain();
    EXPECT_NE(cardText(*h).find("Second's Show"), std::string::npos);
}

// ---- quality variants

std::shared_ptr<const std::vector<Channel>> lineup(const std::vector<std::string>& names) {
    auto list = std::make_shared<std::vector<Channel>>();
    for (const auto& n : names) list->push_back(channel(n));
    return list;
}

// Returns a reference into the list, so the list must outlive it. An unknown name throws, which
// makes a misspelt channel fail the test instead of matching nothing.
const Channel& named(const std::vector<Channel>& list, const std::string& name) {
    for (const auto& c : list)
        if (c.name == name) return c;
    throw std::runtime_error("no channel " + name);
}

// Adds a lineup with three versions of News One, two of Sport Two and a single Cooking, so tests
// can pick a channel with or without alternatives.
struct QualityTest : OverlayActionsTest {
    std::shared_ptr<const std::vector<Channel>> list =
        lineup({"News One FHD", "News One HD", "News One SD", "Sport Two FHD", "Sport Two HD", "Cooking"});
    QualityTest() {
        // The cache is shared by the whole process and these tests reuse the same channels. An
        // answer left by an earlier test could show a pill at once where a test expects a wait, so
        // this store under an unrelated key comes before each test body.
        ChannelQualityMatcher::sharedCache().store({}, ChannelQualityMatcher::MatchKey(channel("reset"), {}));
        // Wraps whatever extra held before. A test that assigned extra itself would replace this
        // wrapper and lose the lineup.
        auto previous = extra;
        extra = [this, previous](LiveTVOverlayIOS& o) {
            o.allChannels = list;
            if (previous) previous(o);
        };
    }
    // An absent pill gives an empty string, so one comparison covers both whether it is shown and
    // what it says.
    std::string pill(ui::HeadlessHost& h) {
        return has(h, "overlay.quality") ? h.getById("overlay.quality").text() : "";
    }
};

TEST_F(QualityTest, PillAppearsAfterTheDebounceWithThePlayingVersion) {
    in->channel = named(*list, "News One HD");
    auto h = host();
    // The pill is still missing at 0.7 seconds and there at 0.9, so the debounce has to end
    // between the two.
    h->advanceSeconds(0.7);
    EXPECT_EQ(pill(*h), "");
    h->advanceSeconds(0.2);
    EXPECT_EQ(pill(*h), "HD") << h->dump();
    h->getById("overlay.quality").tap();
    ASSERT_TRUE(h->isPresenting(ui::PresentationInfo::Kind::sheet));
    EXPECT_TRUE(h->find("News One FHD").exists());
    EXPECT_TRUE(h->find("News One SD").exists());
    // Choosing a version must do two things: hand that channel to onSelectChannel, which fills
    // tuned, and close the sheet.
    h->find("News One SD").tap();
    EXPECT_EQ(tuned, std::vector<std::string>{"News One SD"});
    EXPECT_FALSE(h->isPresenting(ui::PresentationInfo::Kind::sheet));
}

TEST_F(QualityTest, NoCurrentVersionShowsTheChannelName) {
    in->channel = named(*list, "News One HD");
    auto versions = LiveTVOverlayIOS::lookUpVariants(named(*list, "News One HD"), *list);
    // With the current mark cleared on each version there is no quality to name, which forces the
    // fallback to the channel's name.
    for (auto& v : versions) v.isCurrent = false;
    // Stored after the lookup above, so the edited list is the one the overlay finds. The key has
    // to be built from the same channel and lineup the overlay uses, or the entry would be missed.
    ChannelQualityMatcher::sharedCache().store(versions, ChannelQualityMatcher::MatchKey(in->channel.get(), *list));
    auto h = host();
    EXPECT_EQ(pill(*h), "News One HD") << "from the cache at once, and named after the channel";
}

TEST_F(QualityTest, ChannelWithoutVersionsShowsNoPillAndEmptyListLooksNothingUp) {
    in->channel = named(*list, "Cooking");
    auto h = host();
    h->advanceSeconds(1);
    EXPECT_FALSE(has(*h, "overlay.quality"));
    // The optional tells a finished lookup that found nothing from one that never ran: has_value()
    // is true here although there are no versions to show.
    EXPECT_TRUE(ChannelQualityMatcher::sharedCache()
                    .variants(ChannelQualityMatcher::MatchKey(named(*list, "Cooking"), *list))
                    .has_value())
        << "the empty answer is remembered";
}

TEST_F(QualityTest, QuickChannelChangesOnlyLookUpTheLastChannel) {
    in->channel = named(*list, "News One HD");
    auto h = host();
    // Each switch comes 0.3 seconds after the last, inside the debounce, so neither of the first
    // two channels gets as far as matching.
    h->advanceSeconds(0.3);
    in->channel = named(*list, "Sport Two FHD");
    h->drain();
    h->advanceSeconds(0.3);
    in->channel = named(*list, "Sport Two HD");
    h->drain();
    h->advanceSeconds(2);
    EXPECT_EQ(pill(*h), "HD");
    // News One HD and Sport Two HD would both give a pill reading HD, so the pill alone cannot
    // tell which lookup ran. The cache entries can.
    auto& cache = ChannelQualityMatcher::sharedCache();
    EXPECT_FALSE(cache.variants(ChannelQualityMatcher::MatchKey(named(*list, "News One HD"), *list)).has_value())
        << "the first lookup ended at its first check";
    EXPECT_TRUE(cache.variants(ChannelQualityMatcher::MatchKey(named(*list, "Sport Two HD"), *list)).has_value());
}

TEST_F(QualityTest, ALateLookupNeverOverwritesTheCurrentChannelsVersions) {
    // The second channel's answer is known already, so it is shown at once; the first channel's
    // lookup is still waiting out its debounce.
    LiveTVOverlayIOS::lookUpVariants(named(*list, "Sport Two HD"), *list);
    // The first channel is an FHD version and the second an HD one, so a late answer that got
    // through would be visible as a changed pill.
    in->channel = named(*list, "News One FHD");
    auto h = host();
    h->advanceSeconds(0.4);
    // The switch comes 0.4 seconds into the first channel's debounce. The 3 seconds further down
    // give that lookup ample time to finish if it were still going to.
    in->channel = named(*list, "Sport Two HD");
    h->drain();
    EXPECT_EQ(pill(*h), "HD");
    h->advanceSeconds(3);
    EXPECT_EQ(pill(*h), "HD") << "the first channel's late answer was dropped";
    // Opens the sheet as well, since the list of choices has to belong to the second channel, not
    // just the label on the pill.
    h->getById("overlay.quality").tap();
    h->find("Sport Two FHD").tap();
    EXPECT_EQ(tuned, std::vector<std::string>{"Sport Two FHD"}) << "a choice tunes a version of this channel";
}

TEST_F(QualityTest, ALookupCancelledByAQuickHideRunsAgainOnReturn) {
    in->channel = named(*list, "News One HD");
    auto h = host();
    h->advanceSeconds(0.4);
    // Hides the overlay 0.4 seconds into the debounce, before the lookup has matched anything.
    in->present = false;
    h->drain();
    // Long enough for the debounce to have run out had hiding not cancelled it.
    h->advanceSeconds(2);
    EXPECT_FALSE(ChannelQualityMatcher::sharedCache()
                     .variants(ChannelQualityMatcher::MatchKey(named(*list, "News One HD"), *list))
                     .has_value())
        << "cancelled before it matched";
    in->present = true;
    h->drain();
    // Still empty on return: the lookup starts over with a full debounce, and the pill comes only
    // after the next second.
    EXPECT_EQ(pill(*h), "");
    h->advanceSeconds(1);
    EXPECT_EQ(pill(*h), "HD") << "the channel was not marked looked up by the cancelled lookup";
}

TEST_F(QualityTest, ANewOverlayForTheSameChannelAnswersFromTheCache) {
    in->channel = named(*list, "News One HD");
    {
        // The first overlay is destroyed at the end of this block, so whatever the second one
        // shows at once can only come from the shared cache.
        auto first = host();
        first->advanceSeconds(1);
        EXPECT_EQ(pill(*first), "HD");
    }
    auto second = host();
    EXPECT_EQ(pill(*second), "HD") << "at once, without a new lookup";
}

// ---- picture in picture, cast, play/pause without a controller

TEST_F(OverlayActionsTest, PictureInPictureButtonFollowsWhoCanShowIt) {
    // One row of the table. An engineSupport of nullopt leaves the controller's engine hooks
    // unset, which differs from an engine that answers no. The pressed field names the handler the
    // tap must reach; it is null where no button is shown, and "log only" means that neither
    // handler may run.
    struct Case {
        const char* name;
        bool custom;
        bool controller;
        std::optional<bool> engineSupport;
        bool platformSupport;
        bool shown;
        const char* pressed;
    };
    // The rows pin the order of precedence: the custom action first, then the engine's answer,
    // then the platform's. The engine outranks the platform both ways: its yes shows the button
    // where the platform has no support, and its no hides it where the platform has. Without a
    // controller the platform's support is not enough.
    const Case cases[] = {
        {"custom wins over the engine", true, true, true, true, true, "custom"},
        {"engine says yes", false, true, true, false, true, "engine"},
        {"engine says no", false, true, false, true, false, nullptr},
        {"no engine hook, platform without it", false, true, std::nullopt, false, false, nullptr},
        {"no engine hook, platform with it", false, true, std::nullopt, true, true, "log only"},
        {"no controller", false, false, std::nullopt, true, false, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each row starts with new collaborators. The engine hooks refer to this pass's pressed
        // list, so a controller carried over to the next row would keep hooks pointing at a list
        // that is gone.
        testing::OverlayCollaborators fresh;
        fresh.playing(true);
        c = fresh;
        std::vector<std::string> pressed;
        av::AVPictureInPictureController::setSupportedForTesting(k.platformSupport);
        if (k.engineSupport) {
            const bool s = *k.engineSupport;
            c.controller->enginePiPIsSupported = [s] { return s; };
            c.controller->enginePiPToggle = [&] { pressed.push_back("engine"); };
        }
        extra = [&, k](LiveTVOverlayIOS& o) {
            if (k.custom) o.onCustomPictureInPicture = [&] { pressed.push_back("custom"); };
            if (!k.controller) o.liveTVController = {};
        };
        auto h = host();
        ASSERT_EQ(has(*h, "overlay.pip"), k.shown);
        // Rows without a button end here, so the null pressed value is never turned into a string
        // below.
        if (!k.shown) continue;
        EXPECT_EQ(h->getById("overlay.pip").label(), "Picture in Picture");
        h->getById("overlay.pip").tap();
        if (std::string(k.pressed) == "log only")
            EXPECT_TRUE(pressed.empty());
        else
            EXPECT_EQ(pressed, std::vector<std::string>{k.pressed});
    }
    // The platform's answer is a static setting that outlives the test, so it goes back to
    // unsupported for those that follow.
    av::AVPictureInPictureController::setSupportedForTesting(false);
}

TEST_F(OverlayActionsTest, CastButtonShowsTheCastingState) {
    auto manager = std::make_shared<RecordingCastManager>();
    extra = [&](LiveTVOverlayIOS& o) {
        o.castManager = ui::ObservedObject<CastManaging>(std::shared_ptr<CastManaging>(manager));
    };
    auto h = host();
    // The dump is searched only if the button's node has a parent; otherwise the value is npos and
    // the check fails.
    EXPECT_NE(h->getById("overlay.cast").node()->parent() ? h->dump().find("airplayvideo") : std::string::npos,
              std::string::npos);
    manager->casting = true;
    h->drain();
    // The two icons must replace each other: once casting starts, the old one has to be gone as
    // well as the new one present.
    EXPECT_EQ(h->dump().find("airplayvideo"), std::string::npos);
    EXPECT_NE(h->dump().find("dot.radiowaves.left.and.right"), std::string::npos);
}

TEST_F(OverlayActionsTest, WithoutAControllerARoundPlayButtonTogglesPlayback) {
    // Empties the overlay's controller only. The coordinator stays, and the round button has to
    // work through it.
    extra = [](LiveTVOverlayIOS& o) { o.liveTVController = {}; };
    auto h = host();
    EXPECT_FALSE(has(*h, "transport.playPause"));
    h->getById("overlay.playPause").tap();
    // The fixture starts out playing, so one tap must leave it paused, with the icon now offering
    // play.
    EXPECT_FALSE(c.coordinator->isPlaying.get());
    EXPECT_NE(h->dump().find("play.fill"), std::string::npos);
}

TEST_F(OverlayActionsTest, MultiviewButtonAddsTheShownChannelAndShowsTheGridState) {
    auto grid = std::make_shared<LiveTVOverlayMultiviewState>();
    std::vector<std::string> added;
    extra = [&](LiveTVOverlayIOS& o) {
        o.multiviewManager = grid;
        // This callback just records the name and leaves the grid inactive, so the filled icon
        // further down can only come from the published state and not from the tap.
        o.onAddToMultiview = [&](const Channel& ch) { added.push_back(ch.name); };
    };
    auto h = host();
    EXPECT_EQ(h->dump().find("rectangle.split.2x2.fill"), std::string::npos);
    h->getById("overlay.multiview").tap();
    EXPECT_EQ(added, std::vector<std::string>{"News One"});
    grid->isMultiviewActive = true;
    h->drain();
    EXPECT_NE(h->dump().find("rectangle.split.2x2.fill"), std::string::npos);
}

// ---- sports

struct SportsTest : OverlayActionsTest {
    // Sets up sports before any test calls host(), which passes it to the screen. The event's id
    // is what appears in the recorded calls, and the two matched channels feed the picker of other
    // streams.
    SportsTest() {
        sports = std::make_shared<FakeSports>();
        auto previous = extra;
        extra = [this, previous](LiveTVOverlayIOS& o) {
            SportEvent e;
            e.id = "final";
            o.currentSportEvent = e;
            o.onNextChannel = [] {};
            o.sportMatchedChannels = {MatchedChannel{channel("Arena 1")}, MatchedChannel{channel("Arena 2")}};
            if (previous) previous(o);
        };
    }
};

TEST_F(SportsTest, SportsModeStartsASessionAndHidesTheOverlay) {
    auto h = host();
    ASSERT_TRUE(has(*h, "overlay.sports"));
    EXPECT_NE(h->getById("overlay.sports").text().find("Sports Mode"), std::string::npos);
    h->getById("overlay.sports").tap();
    // The fake records the action, the event's id and the name of the channel on screen as one
    // string, so this checks all three at once.
    EXPECT_EQ(sports->calls, std::vector<std::string>{"toggle final News One"});
    h->drain();
    EXPECT_EQ(c.coordinator->overlayState.get(), LiveTVOverlayState::hidden);
}

TEST_F(SportsTest, TVModeEndsTheSessionAndKeepsTheOverlay) {
    // Set before the overlay is built, so the switch starts out offering the way back to TV.
    sports->session = true;
    auto h = host();
    EXPECT_NE(h->getById("overlay.sports").text().find("TV Mode"), std::string::npos);
    h->getById("overlay.sports").tap();
    h->drain();
    // Ending a session makes the same toggle call as starting one. What differs is the overlay,
    // which stays up here and is hidden when a session starts.
    EXPECT_EQ(sports->calls, std::vector<std::string>{"toggle final News One"});
    EXPECT_NE(c.coordinator->overlayState.get(), LiveTVOverlayState::hidden);
}

TEST_F(SportsTest, AHiddenBarComesBackWithoutTouchingTheSession) {
    sports->session = true;
    // A running session with its bar hidden is the third state of the switch: it reads Sports Mode
    // as if none were running, but the tap only brings the bar back and makes no toggle call.
    sports->isBarHidden = true;
    auto h = host();
    EXPECT_NE(h->getById("overlay.sports").text().find("Sports Mode"), std::string::npos);
    h->getById("overlay.sports").tap();
    h->drain();
    EXPECT_TRUE(sports->calls.empty());
    EXPECT_FALSE(sports->isBarHidden.get());
    EXPECT_EQ(c.coordinator->overlayState.get(), LiveTVOverlayState::hidden);
}

TEST_F(SportsTest, IneligibleEventHasNoSwitch) {
    // Eligibility governs the switch alone; the other streams stay on offer for the same event.
    sports->eligible = false;
    auto h = host();
    EXPECT_FALSE(has(*h, "overlay.sports"));
    EXPECT_TRUE(has(*h, "overlay.otherStreams"));
}

TEST_F(SportsTest, OtherStreamsPickerTunesTheChosenChannel) {
    auto h = host();
    // The count comes from the fixture's two matched channels.
    EXPECT_EQ(h->getById("overlay.otherStreams").text(), "2 streams");
    h->getById("overlay.otherStreams").tap();
    h->get("Watch Arena 2").tap();
    EXPECT_EQ(tuned, std::vector<std::string>{"Arena 2"});
    EXPECT_FALSE(h->isPresenting(ui::PresentationInfo::Kind::sheet));
}

TEST_F(OverlayActionsTest, WithoutTheSportsFeatureItsControlsAreAbsent) {
    // The base fixture leaves sports null. The event and the matched channel are supplied all the
    // same, so the missing controls can only be due to the absent feature.
    extra = [](LiveTVOverlayIOS& o) {
        o.currentSportEvent = SportEvent{};
        o.sportMatchedChannels = {MatchedChannel{channel("Arena 1")}};
        o.onNextChannel = [] {};
    };
    auto h = host();
    EXPECT_FALSE(has(*h, "overlay.sports"));
    EXPECT_FALSE(has(*h, "overlay.otherStreams"));
}

// ---- the LIVE capsule keeps moving while paused

TEST_F(OverlayActionsTest, LiveCapsuleFollowsTheClockWhilePaused) {
    c.playing(false);
    // Starts 3 seconds behind live, 100 against 97, which is too little for the capsule to show.
    c.timeshift(100, 97);
    auto h = host();
    EXPECT_FALSE(has(*h, "transport.live"));
    h->advanceSeconds(10);
    ASSERT_TRUE(has(*h, "transport.live")) << "paused playback falls behind without any publish";
    // Ten paused seconds are added to the first 3, which makes 13.
    EXPECT_EQ(h->getById("transport.live").text(), "LIVE -0:13");
    // Another 60 seconds make 73 behind, written as 1:13, so this also covers the carry into
    // minutes.
    h->advanceSeconds(60);
    EXPECT_EQ(h->getById("transport.live").text(), "LIVE -1:13");
}

}  // namespace
}  // namespace orvane
