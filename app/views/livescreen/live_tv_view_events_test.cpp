// The live screen's root and its events: channels asked for from outside (deep links, a
// reminder's Watch Now), the playlist shown in the guide, set-up and selection changes, the
// notifications and the tab, and the catch-up cover.

#include <gtest/gtest.h>

#include <map>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/guide/reminder_manager.h"
#include "app/views/livescreen/live_tv_container_system.h"
#include "app/views/livescreen/live_tv_view.h"
#include "app/views/livescreen/live_tv_view_test_support.h"
#include "platform/notifications/user_notification_center.h"
#include "platform/ui/host.h"

namespace orvane {
namespace {

using State = LiveTVOverlayState;
using testing::LiveScreenFixture;

// Keeps reminder data in a map, so each manager built on a new store starts with no saved
// reminders. A key never written gives nullopt, which stays distinct from a key that holds empty
// data.
struct MemoryReminderStore : ReminderDefaultsStore {
    std::map<std::string, foundation::Data> values;
    std::optional<foundation::Data> data(const std::string& key) override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setData(const std::string& key, const foundation::Data& d) override { values[key] = d; }
};

// The hub and then the app state start after the base set-up, because these tests read and write
// the pending link on the app state.
class LiveTVViewDeepLinkTest : public LiveScreenFixture {
protected:
    void SetUp() override {
        LiveScreenFixture::SetUp();
        startHub();
        startAppState();
    }
    // Builds the link a test hands to the view. A nullopt name is passed through as it is, which
    // is how the first test reaches the substitute name "Live TV".
    AppDeepLink link(foundation::UUID id, std::string url, std::optional<std::string> name) {
        return AppDeepLink::liveTV(LiveTVDeepLinkPayload{id, std::move(url), std::move(name)});
    }
};

// Covers both ways a link resolves: by id among the loaded channels, or, failing that, from the
// payload's own address. Each half checks what the handler does at once and then what its delayed
// task does.
TEST_F(LiveTVViewDeepLinkTest, ALoadedChannelPlaysAsLoadedAndAnUnknownOneIsBuiltFromTheLink) {
    auto view = makeView();
    // Loaded: the payload's address is ignored.
    auto found = link(b.id, "http://elsewhere.example/x.ts", std::nullopt);
    // The same link is both published and handed to the handler, so the test can see that the
    // handler's task clears the published one when it ends.
    appState->pendingDeepLink = found;
    // An old selection has to exist here, or the check that the handler clears it at once would
    // pass without proving anything.
    selectNow(a);
    view.handleLiveTVDeepLink(found);
    EXPECT_FALSE(model->selectedChannel.get()) << "the old selection is cleared at once";
    EXPECT_TRUE(appState->pendingDeepLink.get()) << "pending while its task runs";
    // Playback starts in a task rather than inside the handler, so the results below only hold
    // after this wait.
    wait(100);
    ASSERT_TRUE(model->selectedChannel.get());
    // The payload names elsewhere.example, so equality with b's own address proves that the loaded
    // channel was used and not one built from the link.
    EXPECT_EQ(model->selectedChannel.get()->streamUrl, b.streamUrl);
    EXPECT_TRUE(coordinator->showVideo.get() && coordinator->isPlaying.get());
    EXPECT_EQ(coordinator->overlayState.get(), State::minimal);
    EXPECT_FALSE(appState->pendingDeepLink.get());
    EXPECT_TRUE(generalLogged("🔗 Deep link: Handling LiveTV deep link for channel " + b.id.uuidString()));
    EXPECT_TRUE(generalLogged("🔗 Deep link: Found channel B in loaded data"));
    EXPECT_TRUE(generalLogged("🔗 Deep link: Channel B now playing"));

    // Not loaded, with a network address: a stand-alone channel.
    const auto other = foundation::UUID::random();
    // Opens the guide first, so that the handler has something to close. The check after the call
    // runs without a wait, so the closing must be synchronous.
    view.isInEPGMode.set(true);
    view.handleLiveTVDeepLink(link(other, "rtsp://cam.example/live", std::nullopt));
    EXPECT_FALSE(view.isInEPGMode.get()) << "the guide closes first";
    wait(100);
    // The link carried no name, so the built channel falls back to "Live TV". Its id is the link's
    // own, and the rtsp address passes through unchanged.
    const auto built = model->selectedChannel.get();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->id, other);
    EXPECT_EQ(built->name, "Live TV");
    EXPECT_EQ(built->category, "Recent");
    EXPECT_EQ(built->logo.systemImage, "tv");
    EXPECT_EQ(built->streamUrl, "rtsp://cam.example/live");
    EXPECT_TRUE(generalLogged("🔗 Deep link: Channel not found, creating from payload"));
}

// A refusal must leave the running channel and its video alone, unlike an accepted link, which
// clears the old selection at once. It must still consume the link.
TEST_F(LiveTVViewDeepLinkTest, AnUnknownChannelWithANonNetworkAddressIsRefusedAndPlaybackKept) {
    selectNow(a);
    showVideo(true, State::minimal);
    auto view = makeView();
    // The last address has an http scheme but contains a line break followed by a playlist tag, so
    // a network scheme alone is not enough for acceptance.
    for (const char* address : {"file:///etc/passwd", "v4l2:///dev/video0", "screen://", "not an address",
                                "http://ok.example/a\r\n#EXTINF:-1,x"}) {
        SCOPED_TRACE(address);
        // A new random id in each round matches no loaded channel, so the address has to be
        // judged.
        const auto refused = link(foundation::UUID::random(), address, std::string("Cam"));
        appState->pendingDeepLink = refused;
        view.handleLiveTVDeepLink(refused);
        // Twice the 100 ms an accepted link is given above, so a start that came late would still
        // be caught.
        wait(200);
        EXPECT_EQ(model->selectedChannel.get()->id, a.id);
        EXPECT_TRUE(coordinator->showVideo.get());
        EXPECT_FALSE(appState->pendingDeepLink.get()) << "a refused link is consumed";
    }
    // One check after the loop covers all five addresses, since the log is searched as a whole.
    EXPECT_FALSE(generalLogged("creating from payload"));
    // Links of other kinds leave the screen alone.
    view.handleLiveTVDeepLink(AppDeepLink::addPlaylist());
    settle();
    EXPECT_EQ(model->selectedChannel.get()->id, a.id);
}

// Builds a real reminder manager over the in-memory store, so that a test can publish a Watch Now
// request simply by setting it.
class LiveTVViewReminderTest : public LiveScreenFixture {
protected:
    void SetUp() override {
        LiveScreenFixture::SetUp();
        reminders = std::make_shared<ReminderManager>(std::make_shared<MemoryReminderStore>(), notificationCentre);
    }
    // A member rather than a local of SetUp, so it is built before the manager receives it and
    // lasts as long as the fixture.
    notifications::UserNotificationCenter notificationCentre{dispatch::mainExecutor()};
};

// The first half finds the channel in the list, and the second has to wait for a list that is
// still loading. The two paths log different texts, which is how the test tells them apart.
TEST_F(LiveTVViewReminderTest, WatchNowStartsALoadedChannelAtOnceOrWaitsForTheLoad) {
    auto view = makeView();
    reminders->pendingWatchNow = ReminderWatchNowIntent{c.id};
    view.isInEPGMode.set(true);
    view.handleReminderWatchNow();
    // Checked before settling: the request is taken synchronously, while the channel starts only
    // after the queued work has run.
    EXPECT_FALSE(reminders->pendingWatchNow.get()) << "consumed at once";
    EXPECT_FALSE(view.isInEPGMode.get());
    settle();
    EXPECT_EQ(model->selectedChannel.get()->id, c.id);
    EXPECT_TRUE(generalLogged("⏰ [Reminder] Watch Now — starting playback for C"));

    // Still loading: the channel arrives a second later and starts within the next poll.
    Channel late = testing::makeChannel("Late", "News");
    // The loading flag keeps the handler polling. Without it, a list that lacks the channel would
    // count as complete and the handler would give up after its first wait.
    model->isLoadingChannels = true;
    reminders->pendingWatchNow = ReminderWatchNowIntent{late.id};
    view.handleReminderWatchNow();
    // A whole second of polling must change nothing: the earlier channel stays selected until the
    // new one is in the list.
    wait(1000);
    EXPECT_EQ(model->selectedChannel.get()->id, c.id);
    // The list is applied before the flag drops, so at no point does a finished load appear
    // without the late channel.
    model->applyLoadedChannels({a, b, c, d, late}, testing::dataOf({a, b, c, d, late}));
    model->isLoadingChannels = false;
    wait(200);
    EXPECT_EQ(model->selectedChannel.get()->id, late.id);
    EXPECT_TRUE(generalLogged("⏰ [Reminder] Watch Now — starting playback for Late (after channel load)"));
}

// Uses a hosted screen, unlike its neighbours, so requests arrive through the view's own
// observation and no handler is called by the test.
TEST_F(LiveTVViewReminderTest, TheShownScreenTakesARequestPublishedBeforeAndAfterItAppears) {
    startHub();
    startAppState();
    // Published before the view exists, so only the screen's appearance can pick it up. The second
    // request below arrives while the screen is already shown.
    reminders->pendingWatchNow = ReminderWatchNowIntent{a.id};
    auto view = makeView();
    ui::HeadlessHost host(ui::AnyView(view), ui::HeadlessHost::Options{ui::Size{1280, 800}, {}});
    host.drain();
    settle();
    EXPECT_FALSE(reminders->pendingWatchNow.get()) << "consumed";
    EXPECT_EQ(model->selectedChannel.get()->id, a.id);

    reminders->pendingWatchNow = ReminderWatchNowIntent{c.id};
    settle();
    EXPECT_FALSE(reminders->pendingWatchNow.get());
    EXPECT_EQ(model->selectedChannel.get()->id, c.id);

    // A deep link the app state publishes plays and is cleared once.
    appState->pendingDeepLink = AppDeepLink::liveTV(LiveTVDeepLinkPayload{d.id, "", std::nullopt});
    wait(100);
    EXPECT_EQ(model->selectedChannel.get()->id, d.id);
    EXPECT_FALSE(appState->pendingDeepLink.get());
    // Exactly one entry shows that neither publishing the link nor clearing it afterwards makes
    // the screen handle it a second time.
    EXPECT_EQ(generalCount("🔗 Deep link: Handling LiveTV deep link"), 1u);
}

// Two ways to give up: soon, when a loaded list lacks the channel, and only after a long wait,
// when there are no channels at all.
TEST_F(LiveTVViewReminderTest, WatchNowGivesUpWhenTheListLacksTheChannelOrNeverLoads) {
    auto view = makeView();
    const auto missing = foundation::UUID::random();
    // The text contains the missing channel's id, so the log searches below cannot match a message
    // about another channel.
    const std::string giveUp = "Watch Now requested but channel " + missing.uuidString() + " not in current playlist";
    reminders->pendingWatchNow = ReminderWatchNowIntent{missing};
    view.handleReminderWatchNow();
    // Settling alone must not produce the message; it takes the first timed wait, which the 200 ms
    // below covers.
    settle();
    EXPECT_FALSE(generalLogged(giveUp));
    wait(200);
    EXPECT_TRUE(generalLogged(giveUp)) << "a complete list without the channel: after the first wait";

    // No channels and not loading: polls until 8 s after the first miss.
    model->applyLoadedChannels({}, testing::dataOf({}));
    settle();
    // The first half has already logged this same text, so the second half compares counts instead
    // of asking whether the text is present.
    const auto before = generalCount(giveUp);
    reminders->pendingWatchNow = ReminderWatchNowIntent{missing};
    view.handleReminderWatchNow();
    // Brackets the 8 s limit: at 7800 ms the handler is still polling, and 400 ms later, at 8200
    // ms, it must have given up exactly once.
    wait(7800);
    EXPECT_EQ(generalCount(giveUp), before);
    wait(400);
    EXPECT_EQ(generalCount(giveUp), before + 1);
    EXPECT_FALSE(model->selectedChannel.get());
}

class LiveTVViewRootTest : public LiveScreenFixture {};

// Runs the legacy settings first and the playlist types second, all through one view, so the
// display has to be worked out anew on each call.
TEST_F(LiveTVViewRootTest, TheActivePlaylistDisplayComesFromThePlaylistOrTheLegacySettings) {
    startHub();
    startAppState();
    auto view = makeView();
    // One row of legacy settings and the display wanted from them, where nullopt means that
    // nothing is shown.
    struct Case {
        const char* name;
        std::string m3u, xtream, user, password;
        std::optional<ActivePlaylistDisplay> want;
    };
    const Case cases[] = {
        {"nothing configured", "", "", "", "", std::nullopt},
        {"m3u with spaces", "  http://lists.example/tv.m3u \n", "", "", "",
         ActivePlaylistDisplay{"lists.example", "M3U"}},
        {"m3u text that is no url", "just words", "", "", "", ActivePlaylistDisplay{"M3U Playlist", "M3U"}},
        {"m3u without a host", "/local/list.m3u", "", "", "", ActivePlaylistDisplay{"M3U Playlist", "M3U"}},
        {"xtream without a password", "", "http://portal.example:8080", "me", "", std::nullopt},
        {"xtream", "", "http://portal.example:8080", "me", "pw", ActivePlaylistDisplay{"portal.example", "XTREAM"}},
        {"xtream with a bad url", "", "::", "me", "pw", ActivePlaylistDisplay{"Xtream Codes", "XTREAM"}},
        {"both: m3u wins", "http://lists.example/tv.m3u", "http://portal.example", "me", "pw",
         ActivePlaylistDisplay{"lists.example", "M3U"}},
    };
    for (const auto& k : cases) {
        // A new configuration for each row keeps the fields of one case from leaking into the
        // next.
        IPTVConfiguration config;
        config.m3uUrl = k.m3u;
        config.xtreamUrl = k.xtream;
        config.xtreamUsername = k.user;
        config.xtreamPassword = k.password;
        appState->configuration = config;
        EXPECT_EQ(view.activePlaylistDisplay(), k.want) << k.name;
    }
    struct Badge {
        MultiPlaylistSourceType type;
        const char* want;
    };
    // The last legacy row is still configured here, so getting "Mine" also proves that a current
    // playlist wins over the legacy settings.
    for (const auto& k :
         {Badge{MultiPlaylistSourceType::m3u, "M3U"}, Badge{MultiPlaylistSourceType::xtreamCodes, "XTREAM"},
          Badge{MultiPlaylistSourceType::plex, "PLEX"}, Badge{MultiPlaylistSourceType::emby, "EMBY"},
          Badge{MultiPlaylistSourceType::stremio, "ADDON"}, Badge{MultiPlaylistSourceType::jellyfin, "JELLYFIN"},
          Badge{MultiPlaylistSourceType::silo, "SILO"}}) {
        // Each type gets the same m3u connection details, so the badge can only come from the
        // type.
        MultiPlaylistConfiguration playlist(std::nullopt, "Mine", k.type, PlaylistConnectionDetails::m3u("http://x"),
                                            std::nullopt, true, false);
        appState->currentLiveTVPlaylist = playlist;
        EXPECT_EQ(view.activePlaylistDisplay(), (ActivePlaylistDisplay{"Mine", k.want}));
    }
}

// Follows one playback from set-up to its end: activation of a waiting channel, changes that must
// be ignored, the stop sequence, and the clean-up when the video hides.
TEST_F(LiveTVViewRootTest, SetupActivatesAPreselectedChannelOnceAndAClearedChannelStopsPlayback) {
    startHub();
    startAppState();
    // Selected before the view is made, so set-up finds it waiting instead of seeing it arrive as
    // a change.
    model->selectedChannel = b;
    auto view = makeView();
    view.performInitialSetup();
    EXPECT_TRUE(model->isSetup);
    settle();
    EXPECT_TRUE(coordinator->showVideo.get() && coordinator->isPlaying.get());
    EXPECT_EQ(generalCount("🎬 LiveTVView detected pre-selected channel B during setup – activating playback"), 1u);
    // A second set-up must not activate the channel again, so the log count stays at one.
    view.performInitialSetup();
    EXPECT_EQ(generalCount("detected pre-selected channel"), 1u);

    // The same id with other fields changes nothing; a cleared channel stops in order.
    Channel refreshed = b;
    refreshed.name = "B (HD)";
    // Gives the playback id a value, so that clearing it later is a real change the subscription
    // below can record.
    coordinator->setPlaybackChannelId(b.id);
    settle();
    // Selection changes are judged by id: the renamed b is still b, and going from nothing to
    // nothing is not a clearing.
    view.handleSelectedChannelChange(b, refreshed);
    view.handleSelectedChannelChange(std::nullopt, std::nullopt);
    EXPECT_FALSE(generalLogged("channel cleared"));
    std::vector<std::string> order;
    // Skipping the first element leaves out the value held at subscription, so the list records
    // only what the stop itself publishes.
    auto s1 = coordinator->currentPlaybackChannelId.publisher().dropFirst().sink([&](auto) { order.push_back("id"); });
    auto s2 = coordinator->isPlaying.publisher().dropFirst().sink([&](bool) { order.push_back("playing"); });
    auto s3 = coordinator->showVideo.publisher().dropFirst().sink([&](bool) { order.push_back("video"); });
    view.handleSelectedChannelChange(b, std::nullopt);
    settle();
    // The order is part of the contract: the playback id goes first, then the playing flag, and
    // the video is hidden last.
    EXPECT_EQ(order, (std::vector<std::string>{"id", "playing", "video"}));
    EXPECT_TRUE(generalLogged("🎬 LiveTVView detected channel cleared – stopping playback"));

    // Hiding the video drops the recents promotion and a sports-hub context, and lowers the bar.
    model->selectedChannel = b;
    // Starts the pending task that would promote the channel to the recents, so that the handler
    // has one to drop.
    model->startSustainedPlaybackTracking();
    model->returnsToSportsHub = true;
    model->currentSportEvent = SportEvent{"e", "H", "A", std::nullopt};
    sports->level = LiveTVSportsOverlayLevel::panel;
    videoPlaying = true;
    view.handleShowVideoChange(false);
    EXPECT_FALSE(model->pendingRecentChannelTask);
    EXPECT_FALSE(model->currentSportEvent.get());
    EXPECT_EQ(sports->level.get(), LiveTVSportsOverlayLevel::passive);
    EXPECT_FALSE(videoPlaying);
}

// The same channel is handed over twice to show that a repeat still plays. The second half checks
// that scene phases have no effect until the model is set up.
TEST_F(LiveTVViewRootTest, AChannelFromHomePlaysEachTimeItIsHandedOverAndScenePhasesWaitForSetup) {
    auto view = makeView();
    for (int round = 0; round < 2; ++round) {
        model->pendingChannelFromHome = c;
        // The request is cleared synchronously, which lets the next round publish the same channel
        // again.
        view.handlePendingChannelFromHome(model->pendingChannelFromHome.get());
        EXPECT_FALSE(model->pendingChannelFromHome.get());
        settle();
        EXPECT_EQ(model->selectedChannel.get()->id, c.id);
        EXPECT_EQ(coordinator->overlayState.get(), State::loading) << "no minimal overlay for a channel from home";
        // Clears the selection between rounds, so that the second hand-over starts from nothing,
        // as the first did.
        model->selectedChannel = std::nullopt;
    }
    EXPECT_EQ(generalCount("LiveTVViewModel: Selecting channel C"), 2u);

    // Before set-up the scene phase is ignored; after it, the background pauses the guide timer.
    view.handleScenePhaseChange(ui::ScenePhase::background);
    EXPECT_FALSE(model->didEnterBackgroundAt);
    // Raised by hand because this view is neither hosted nor put through its initial set-up.
    model->isSetup = true;
    // Inactive is enough to record the time, without the background phase, and becoming active
    // removes it again.
    view.handleScenePhaseChange(ui::ScenePhase::inactive);
    EXPECT_TRUE(model->didEnterBackgroundAt);
    view.handleScenePhaseChange(ui::ScenePhase::active);
    EXPECT_FALSE(model->didEnterBackgroundAt);
}

// The screen hosted under a parent that owns the selected tab, as the tab root does.
struct TabbedLiveScreen {
    ui::State<SidebarTab> tab{SidebarTab::liveTV};
    std::function<LiveTVView(ui::Binding<SidebarTab>)> make;
    // Optional, and owned by the caller: the function it points to must outlive each build of the
    // body, which writes through it.
    std::function<void(SidebarTab)>* exposeTab = nullptr;
    ui::AnyView body() const {
        auto binding = tab.binding();
        // Stores a setter that holds its own copy of the binding, so a test can switch tabs from
        // outside the view tree. Each build of the body replaces it.
        if (exposeTab) *exposeTab = [binding](SidebarTab value) { binding.set(value); };
        return ui::AnyView(make(binding));
    }
};

// Takes one hosted screen through four separate causes of a stop, starting playback again before
// each of the first three.
TEST_F(LiveTVViewRootTest, TheResetNotificationTheTabAndTheDisappearanceStopPlayback) {
    startHub();
    startAppState();
    // Empty until the host builds the body, so it can only be called once the screen is hosted.
    std::function<void(SidebarTab)> setTab;
    TabbedLiveScreen root;
    root.make = [this](ui::Binding<SidebarTab> tabBinding) {
        auto v = makeView();
        // Replaces the fixture's tab binding with the root's, so that the screen sees the tab
        // changes made through the setter.
        v.currentTab = tabBinding;
        return v;
    };
    root.exposeTab = &setTab;
    // Held by pointer so the test can destroy the host part-way and so make the screen disappear.
    auto host =
        std::make_unique<ui::HeadlessHost>(ui::AnyView(root), ui::HeadlessHost::Options{ui::Size{1280, 800}, {}});
    host->drain();
    EXPECT_TRUE(model->isSetup) << "the first appearance sets the model up";

    // Reset while only the guide shows: nothing.
    center.post(liveTVResetNotification);
    host->drain();
    EXPECT_FALSE(generalLogged("channel cleared"));

    selectNow(b);
    showVideo(true, State::minimal);
    // Lets the hosted view take in the new playback before the notification arrives. The same step
    // precedes each later cause.
    host->drain();
    center.post(liveTVResetNotification);
    host->drain();
    EXPECT_FALSE(model->selectedChannel.get());
    EXPECT_FALSE(coordinator->showVideo.get());

    // Leaving the tab closes the player; coming back asks for a guide refresh when due.
    selectNow(b);
    showVideo(true, State::minimal);
    host->drain();
    // The screen stays hosted here; only the tab value changes, so the stop comes from observing
    // the tab and not from disappearing.
    setTab(SidebarTab::movies);
    host->drain();
    settle();
    EXPECT_FALSE(model->selectedChannel.get());
    EXPECT_FALSE(coordinator->showVideo.get());
    setTab(SidebarTab::liveTV);
    host->drain();

    // CarPlay takes over: the video hides and the tab root learns nothing plays.
    selectNow(b);
    showVideo(true, State::minimal);
    videoPlaying = true;
    host->drain();
    center.post(liveTVCarPlayPlaybackStartedNotification);
    host->drain();
    settle();
    EXPECT_FALSE(coordinator->showVideo.get());
    EXPECT_FALSE(videoPlaying);

    // Destroying the host is what triggers the disappearance, and the message is logged once the
    // queued work has run.
    host.reset();
    settle();
    EXPECT_TRUE(generalLogged("LiveTVView disappeared - stopped playback"));
    const auto observers = center.observerCount();
    center.post(liveTVResetNotification);
    EXPECT_EQ(center.observerCount(), observers);
}

// Reads the shared recorder in place of real system bars. Both flags must follow multiview in each
// direction, not just when it turns on.
TEST_F(LiveTVViewRootTest, MultiviewHidesTheStatusBarAndTheHomeIndicatorWhileItIsOn) {
    const auto& recorder = LiveTVContainerSystemRecorder::shared();
    auto view = makeView();
    ui::HeadlessHost host(ui::AnyView(view), ui::HeadlessHost::Options{ui::Size{1280, 800}, {}});
    host.drain();
    EXPECT_FALSE(recorder->isStatusBarHidden.get()) << "browsing is not immersive";
    multiview->isMultiviewActive = true;
    host.drain();
    EXPECT_TRUE(recorder->isStatusBarHidden.get());
    EXPECT_TRUE(recorder->isHomeIndicatorHidden.get());
    multiview->isMultiviewActive = false;
    host.drain();
    EXPECT_FALSE(recorder->isStatusBarHidden.get());
    EXPECT_FALSE(recorder->isHomeIndicatorHidden.get());
}

TEST_F(LiveTVViewRootTest, TheCatchupCoverShowsItsContentOnlyAndStopsTheLiveStream) {
    // Shared by both hosts, so that the cover's content is the only thing that differs between the
    // two presentations.
    const ui::HeadlessHost::Options screen{ui::Size{1280, 800}, {}};
    {
        // The presentation flag alone opens the cover, but the player inside it also needs
        // content. This host is gone before the second is made.
        auto view = makeView();
        view.showCatchupPlayer.set(true);
        ui::HeadlessHost host(ui::AnyView(view), screen);
        host.drain();
        EXPECT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::fullScreenCover));
        EXPECT_FALSE(host.findById("liveTV.catchupPlayer")) << "no content: the cover is empty";
    }
    selectNow(b);
    // A mini player is set up next to the selection, because the start of catch-up has to clear
    // both.
    model->miniPlayerChannel = b;
    auto view = makeView();
    auto content = std::make_shared<VODContent>();
    content->title = "Earlier";
    view.catchupContent.set(content);
    view.showCatchupPlayer.set(true);
    {
        ui::HeadlessHost host(ui::AnyView(view), screen);
        host.drain();
        EXPECT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::fullScreenCover));
        EXPECT_TRUE(host.findById("liveTV.catchupPlayer")) << host.dump();
        const auto& recorder = LiveTVContainerSystemRecorder::shared();
        EXPECT_TRUE(recorder->isStatusBarHidden.get()) << "catch-up plays immersive";
        EXPECT_TRUE(recorder->isHomeIndicatorHidden.get());
    }
    // Read after the host's scope has ended, so it is the screen going away that brings the status
    // bar back.
    EXPECT_FALSE(LiveTVContainerSystemRecorder::shared()->isStatusBarHidden.get()) << "shown again when it goes";
    view.handleShowCatchupPlayerChange(true);
    EXPECT_TRUE(model->isCatchupPlaying);
    EXPECT_FALSE(model->selectedChannel.get()) << "the live stream stops while catch-up plays";
    EXPECT_FALSE(model->miniPlayerChannel.get());
    // The primary session is ended with both engines, and the exact match shows that no other
    // session call was made before this point.
    EXPECT_EQ(sessionCalls,
              (std::vector<std::string>{"orvanix end orvanix.live.primary", "veyra end orvanix.live.primary"}));
    EXPECT_TRUE(generalLogged("Paused live stream playback for catchup player"));

    // Closing drops the content along with the flag, so a later presentation cannot show the old
    // programme. The model's own flag is checked after the change handler has run.
    view.closeCatchupPlayer();
    EXPECT_FALSE(view.showCatchupPlayer.get());
    EXPECT_FALSE(view.catchupContent.get());
    view.handleShowCatchupPlayerChange(false);
    EXPECT_FALSE(model->isCatchupPlaying);
}

}  // namespace
}  // namespace orvane
