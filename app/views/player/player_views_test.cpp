/*
 * Checks engine choice, error state, the player hosts and their cards in a headless UI. Pure
 * functions are checked from tables of cases. The host tests mount a small screen with a fake
 * libvlc engine behind it and a test clock in place of real time; they change a setting or emit a
 * player event, settle, then read the view tree, the log and the engine. Settling matters because
 * a change travels through queued tasks and a view update before it can be seen.
 */
#include <gtest/gtest.h>

#include "app/views/player/enhanced_av_player_view.h"
#include "app/views/player/playback_error_view.h"
#include "app/views/player/player_overlays.h"
#include "app/views/player/unified_video_player_view.h"
#include "app/views/player/video_player_state.h"
#include "app/views/player/vlc_player_wrapper_view.h"
#include "binding/fake_native_player.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using tesmora::PlayerState;
using E = VideoPlayerEngine;

TEST(VideoPlayerEngineTest, RawValuesAreExactAndTheListKeepsItsOrder) {
    EXPECT_EQ(videoPlayerEngineFromRaw("VeyraEngine"), E::veyra);
    EXPECT_EQ(videoPlayerEngineFromRaw("OrvanixPlayer"), E::orvanix);
    for (const char* other : {"veyraengine", "VEYRAENGINE", "orvanixplayer", "ORVANIXPLAYER", "", "VLC"})
        EXPECT_FALSE(videoPlayerEngineFromRaw(other)) << other;
    EXPECT_EQ(allVideoPlayerEngines, (std::array<E, 4>{E::avPlayer, E::veyra, E::vlcPlayer, E::orvanix}));
    EXPECT_EQ(displayName(E::vlcPlayer), "VLC (Experimental)");
    EXPECT_EQ(displayName(E::avPlayer), "AVPlayer (Apple Native)");
    EXPECT_TRUE(usesTimeshiftPreferences(E::veyra));
    EXPECT_TRUE(usesTimeshiftPreferences(E::orvanix));
    EXPECT_FALSE(usesTimeshiftPreferences(E::vlcPlayer));
    EXPECT_FALSE(usesTimeshiftPreferences(E::avPlayer));
    // The setting falls back where the raw lookup fails: nothing stored and an unknown name both
    // give veyra.
    EXPECT_EQ(PlayerEngineSetting::fromStored(std::nullopt), E::veyra);
    EXPECT_EQ(PlayerEngineSetting::fromStored("KSPlayer"), E::veyra) << "a removed earlier engine";
    EXPECT_EQ(PlayerEngineSetting::fromStored("VLCPlayer"), E::vlcPlayer);
}

// The expected pair holds the engine asked for, then the engine whose host plays it. Orvanix as
// override gives {orvanix, vlcPlayer}, so the request is kept even when another host stands in.
TEST(VideoPlayerEngineTest, TheOverrideWinsAndAnEngineNotBuiltPlaysOnTheLibvlcHost) {
    struct Case {
        std::optional<E> override;
        E configured;
        PlayerEngineChoice expected;
    } cases[] = {
        {std::nullopt, E::vlcPlayer, {E::vlcPlayer, E::vlcPlayer}},
        {std::nullopt, E::orvanix, {E::orvanix, E::vlcPlayer}},
        {std::nullopt, E::veyra, {E::veyra, E::vlcPlayer}},
        {std::nullopt, E::avPlayer, {E::avPlayer, E::avPlayer}},
        {E::avPlayer, E::vlcPlayer, {E::avPlayer, E::avPlayer}},
        {E::vlcPlayer, E::orvanix, {E::vlcPlayer, E::vlcPlayer}},
        {E::orvanix, E::vlcPlayer, {E::orvanix, E::vlcPlayer}},
    };
    for (const auto& c : cases) EXPECT_EQ(choosePlayerEngine(c.override, c.configured), c.expected);
    // Engines that share the libvlc host still have different identities, which makes a change
    // between them build a new host.
    EXPECT_EQ(UnifiedVideoPlayerView::hostIdentity(E::veyra), "veyra-VeyraEngine");
    EXPECT_EQ(UnifiedVideoPlayerView::hostIdentity(E::vlcPlayer), "vlcplayer-VLCPlayer");
    EXPECT_EQ(UnifiedVideoPlayerView::hostIdentity(E::orvanix), "orvanix-OrvanixPlayer");
    EXPECT_EQ(UnifiedVideoPlayerView::hostIdentity(E::avPlayer), "avplayer-AVPlayer");
}

TEST(VideoPlayerEngineTest, ScenePhases) {
    // The flag is copied out of the optional because the hook outlives this lambda's parameter. An
    // empty argument leaves the hook unset, which is a separate case from a hook that returns
    // false.
    auto withPiP = [](std::optional<bool> active) {
        auto c = LGPLLiveTVPlayerController::make();
        if (active) c->enginePiPIsActive = [v = *active] { return v; };
        return c;
    };
    struct Case {
        const char* name;
        ui::ScenePhase phase;
        std::shared_ptr<LGPLLiveTVPlayerController> controller;
        // No value is a third result beside true and false, expected when going inactive and when
        // picture in picture is on in the background.
        std::optional<bool> expected;
    } cases[] = {
        {"background without a controller", ui::ScenePhase::background, nullptr, false},
        {"background with no hook", ui::ScenePhase::background, withPiP(std::nullopt), false},
        {"background, picture in picture off", ui::ScenePhase::background, withPiP(false), false},
        {"background, picture in picture on", ui::ScenePhase::background, withPiP(true), std::nullopt},
        {"inactive", ui::ScenePhase::inactive, nullptr, std::nullopt},
        {"active", ui::ScenePhase::active, withPiP(true), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnifiedVideoPlayerView::playingAfterScenePhase(c.phase, c.controller), c.expected) << c.name;
}

TEST(VideoPlayerStateTest, AnErrorSetAndClearedLogsOneErrorAndOneInfoLine) {
    oslog::CaptureScope capture;
    VideoPlayerState state;
    state.setError({"Network Error", "The stream stopped", {}, true, 1, 3});
    EXPECT_TRUE(state.showErrorAlert.get());
    state.clearError();
    EXPECT_FALSE(state.currentError.get());
    EXPECT_FALSE(state.showErrorAlert.get());
    // Subsystem and category narrow the capture, so unrelated log lines do not disturb the count
    // or the order.
    auto lines = capture.lines("com.Orvane.video", "AudioSession");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Player error: Network Error - The stream stopped");
    EXPECT_EQ(lines[0].level, oslog::Level::error);
    EXPECT_EQ(lines[1].text, "Player error cleared");
    EXPECT_EQ(lines[1].level, oslog::Level::info);
}

// ---- the hosts on the scriptable libvlc player

struct Visibility : combine::ObservableObject {
    // Published so that a change re-evaluates the screen; turning it false is how a test removes
    // the player view.
    combine::Published<bool> shown{this, true};
};

// A screen that shows the unified view while `shown` is true.
struct PlayerScreen {
    ui::ObservedObject<Visibility> visibility;
    ui::State<bool> playing{true};
    ui::State<bool> overlay{false};
    std::shared_ptr<PlayerEngineSetting> setting;
    std::optional<VideoPlayerEngine> override;
    Channel channel;
    ui::AnyView body() const {
        std::vector<ui::AnyView> items;
        if (visibility->shown.get()) {
            UnifiedVideoPlayerView v;
            v.channel = channel;
            v.isPlaying = playing.binding();
            v.showOverlay = overlay.binding();
            v.playerEngineOverride = override;
            v.playerConfiguration = setting;
            items.push_back(ui::AnyView(std::move(v)));
        }
        return ui::ZStack(items).frame(640, 360);
    }
};

// Mounts the unified view on a fake native player. Member order matters: members are destroyed in
// reverse, so the clock, declared first, outlives the host, the fake engine and the log capture.
class HostFixture : public ::testing::Test {
protected:
    HostFixture() {
        // Forgets which substitutions were already logged, so one made in an earlier test cannot
        // silence the message expected here.
        forgetEngineSubstitutionNotes();
        native = std::make_shared<tesmora::FakeNativeEngine>();
        instance = std::make_shared<tesmora::VLCInstance>(native, tesmora::VLCInstance::defaultArguments());
        auto inst = instance;
        auto shift = dir.path() / "shift";
        // The factory is static state used later, when a wrapper view makes its engine, so it
        // captures the instance and the path by value.
        VLCPlayerWrapperView::setEngineCollaborators([inst, shift] {
            return VLCLiveEngineCollaborators{inst, [] { return 1.0; }, nullptr, shift};
        });
        channel.id = foundation::UUID::random();
        channel.name = "Demo One";
        channel.streamUrl = "http://127.0.0.1:9/live/1.ts";
    }
    // The host goes first, which starts the views' teardown; the clock then runs what that queued
    // while the fake engine and the folder still exist. The factory is cleared last so later tests
    // do not get this fixture's instance.
    ~HostFixture() override {
        host.reset();
        clock.runUntilIdle();
        VLCPlayerWrapperView::setEngineCollaborators(nullptr);
    }
    void show(std::optional<VideoPlayerEngine> override = std::nullopt) {
        PlayerScreen s;
        s.setting = setting;
        s.override = override;
        s.channel = channel;
        s.visibility = visibility;
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(s), ui::HeadlessHost::Options{{640, 360}, {}});
        // The first drain mounts the view and lets it tune, the clock runs the work that queued,
        // and the second drain applies the resulting state to the tree.
        host->drain();
        clock.runUntilIdle();
        host->drain();
    }
    // Needed after a change of state or an emitted event, before checking: tasks run on the clock
    // first, then the tree is updated from their results.
    void settle() {
        clock.runUntilIdle();
        host->drain();
    }
    // Looks up the newest player at each call, so it needs at least one, which show() provides. A
    // reference kept from before a retry or a swap may belong to an older player.
    tesmora::FakeNativePlayer& last() { return *native->player(native->playerCount() - 1); }

    dispatch::TestClock clock;
    oslog::CaptureScope capture;
    foundation::TemporaryDirectory dir;
    std::shared_ptr<tesmora::FakeNativeEngine> native;
    std::shared_ptr<tesmora::VLCInstance> instance;
    std::shared_ptr<PlayerEngineSetting> setting = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::vlcPlayer);
    Channel channel;
    std::shared_ptr<Visibility> visibility = std::make_shared<Visibility>();
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(HostFixture, AChangeOfTheConfiguredEngineSwapsTheHostAndTearsTheOldEngineDown) {
    show();
    // Locking the weak handle keeps the engine alive, so its torn-down flag can still be read
    // after its host is gone.
    auto first = VLCPlayerWrapperView::lastEngine().lock();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->currentChannel()->id, channel.id) << "the host tuned on appearing";
    EXPECT_EQ(last().media()->url(), channel.streamUrl);

    setting->playerEngine = VideoPlayerEngine::orvanix;  // not built: plays on the libvlc host
    settle();
    auto second = VLCPlayerWrapperView::lastEngine().lock();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second) << "a new host with its own engine";
    EXPECT_TRUE(first->isTornDown());
    EXPECT_TRUE(capture.contains("Player engine OrvanixPlayer is not built yet; playing on the libvlc host"));

    // Re-evaluating with the same engine keeps the host.
    setting->playerEngine = VideoPlayerEngine::orvanix;
    settle();
    EXPECT_EQ(VLCPlayerWrapperView::lastEngine().lock(), second);
    EXPECT_FALSE(second->isTornDown());

    // Back and forth: the substitution is said once.
    setting->playerEngine = VideoPlayerEngine::vlcPlayer;
    settle();
    setting->playerEngine = VideoPlayerEngine::orvanix;
    settle();
    // The capture covers the whole test, so this counts both switches from VLC to orvanix; the
    // second must add no line.
    std::size_t lines = 0;
    for (const auto& t : capture.texts())
        if (t.find("is not built yet") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1u) << "said once";
}

TEST_F(HostFixture, TheSystemPlayerChoicePlaysOnTheSystemPlayerHostAndASwapTearsEachHostDown) {
    auto loopback = LocalHTTPServer::make();
    // The factory hands over the collaborators the system player host will use; it has to be set
    // before the setting below mounts that host.
    EnhancedAVPlayerView::setCollaborators([loopback] {
        EnhancedAVPlayerCollaborators c;
        // Nothing reaches the network here: every resolution waits for a long while.
        c.resolveStreamURL = [](std::string a) -> dispatch::Task<std::string> {
            co_await dispatch::sleep(std::chrono::hours(1));
            co_return a;
        };
        c.localServer = loopback;
        c.errorHandler = PlaybackErrorHandler::make();
        c.configuresAudioSession = false;
        return c;
    });
    show();
    auto vlc = VLCPlayerWrapperView::lastEngine().lock();
    ASSERT_TRUE(vlc);
    setting->playerEngine = VideoPlayerEngine::avPlayer;
    settle();
    EXPECT_TRUE(vlc->isTornDown());
    EXPECT_TRUE(host->findById("player.avplayer"));
    EXPECT_FALSE(host->findById("player.vlc"));
    auto av = EnhancedAVPlayerView::lastCoordinator().lock();
    ASSERT_TRUE(av);
    EXPECT_EQ(av->currentChannel()->id, channel.id);
    EXPECT_FALSE(capture.contains("Player engine AVPlayer is not built yet; playing on the libvlc host"));

    setting->playerEngine = VideoPlayerEngine::vlcPlayer;
    settle();
    EXPECT_TRUE(host->findById("player.vlc"));
    EXPECT_TRUE(av->isTornDown() || EnhancedAVPlayerView::lastCoordinator().expired());
    EnhancedAVPlayerView::setCollaborators(nullptr);
}

TEST_F(HostFixture, WithAnOverrideTheConfiguredEngineDoesNotMatter) {
    show(VideoPlayerEngine::vlcPlayer);
    auto first = VLCPlayerWrapperView::lastEngine().lock();
    // Veyra would also play on the libvlc host, but under another identity and so with a new
    // engine. Keeping the same engine shows that the setting was ignored.
    setting->playerEngine = VideoPlayerEngine::veyra;
    settle();
    EXPECT_EQ(VLCPlayerWrapperView::lastEngine().lock(), first);
    EXPECT_FALSE(first->isTornDown());
}

TEST_F(HostFixture, TheHostShowsTheRetryCardThenTheErrorCardAndTearsDownWhenItGoes) {
    show();
    auto engine = VLCPlayerWrapperView::lastEngine().lock();
    ASSERT_TRUE(engine);
    // An error from the native player is what starts a retry; the card appears with the first
    // delay, 2 seconds.
    last().emit(tesmora::PlayerEvent::of(tesmora::PlayerEvent::Kind::encounteredError));
    settle();
    EXPECT_TRUE(host->findById("player.retryCard"));
    EXPECT_TRUE(host->find("Retrying in 2s (attempt 1 of 3)"));
    EXPECT_LE(host->findById("player.retryCard").frame().width(), 400);
    // Delays grow by 2 seconds per attempt. The error above was the first; each pass waits for one
    // retry and fails it, so the third pass uses up the last of three attempts and the error card
    // replaces the retry card.
    for (int delay : {2, 4, 6}) {
        host->advanceSeconds(delay);
        settle();
        last().emit(tesmora::PlayerEvent::of(tesmora::PlayerEvent::Kind::encounteredError));
        settle();
    }
    EXPECT_FALSE(host->findById("player.retryCard"));
    auto card = host->findById("player.errorCard");
    ASSERT_TRUE(card) << host->dump();
    EXPECT_TRUE(host->find("Stream Unavailable"));
    // 70 % of the 640-point screen is 448, with half a point of tolerance for layout rounding.
    EXPECT_LE(card.frame().width(), 640 * 0.7 + 0.5);

    visibility->shown = false;
    settle();
    EXPECT_TRUE(engine->isTornDown());
}

// ---- cards and the error screen

TEST(PlayerCardsTest, TheErrorCardListsSuggestionsInOrderAndTheRetryCardWraps) {
    dispatch::TestClock clock;
    ui::HeadlessHost withTips(
        placedOverPlayer(
            ErrorOverlayView(
                {"Stream Unavailable", "It stopped.", {"First tip", "Second tip", "Third tip"}, true, 3, 3}),
            1000),
        ui::HeadlessHost::Options{{1000, 700}, {}});
    withTips.drain();
    // Each suggestion row draws one bullet, so bullets count the rows; the vertical positions then
    // prove the order.
    EXPECT_EQ(withTips.findAll("•").size(), 3u);
    EXPECT_LT(withTips.find("First tip").frame().minY(), withTips.find("Second tip").frame().minY());
    EXPECT_LT(withTips.find("Second tip").frame().minY(), withTips.find("Third tip").frame().minY());

    ui::HeadlessHost plain(ErrorOverlayView({"Stream Unavailable", "It stopped.", {}, false, 0, 0}),
                           ui::HeadlessHost::Options{{1000, 700}, {}});
    plain.drain();
    EXPECT_TRUE(plain.find("Stream Unavailable"));
    EXPECT_TRUE(plain.findAll("•").empty());

    const std::string longText =
        "Retrying in 4s (attempt 2 of 3)\nThe server closed the connection in the middle of "
        "the stream and did not answer again for a long while";
    // One width per limit: 400 gives 280 from the player's share, and 1600 gives 1120, so the
    // card's own 400 applies.
    for (double width : {400.0, 1600.0}) {
        ui::HeadlessHost retry(placedOverPlayer(RetryOverlayView(longText), width),
                               ui::HeadlessHost::Options{{width, 700}, {}});
        retry.drain();
        auto card = retry.findById("player.retryCard");
        ASSERT_TRUE(card);
        EXPECT_LE(card.frame().width(), std::min(400.0, width * 0.7) + 0.5) << width;
    }
}

// "Server Timeout" holds two known words and pins the table order; "ACCESS DENIED by portal" pins
// the case folding, and "Playback Failure" the fallback symbol.
TEST(PlaybackErrorViewTest, TheSymbolComesFromTheTitleInAFixedOrder) {
    struct Case {
        const char* title;
        const char* symbol;
    } cases[] = {
        {"Network Connection Problem", "wifi.exclamationmark"},
        {"Connection Timeout", "clock.badge.exclamationmark"},
        {"Server Timeout", "clock.badge.exclamationmark"},
        {"ACCESS DENIED by portal", "lock"},
        {"Authentication Failed", "person.badge.key"},
        {"Unsupported Format", "play.rectangle"},
        {"Server Error", "server.rack"},
        {"Resource Unavailable", "memorychip.fill"},
        {"Hardware Decoder Busy", "display"},
        {"Playback Failure", "exclamationmark.triangle"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlaybackErrorView::errorIcon(c.title), c.symbol) << c.title;
}

TEST(PlaybackErrorViewTest, ButtonsBadgeAndFirstFocusFollowTheMessageAndTheActions) {
    // The second row separates two conditions: with no retry action the button goes and focus
    // moves to dismiss, yet the badge stays, since it depends on the error alone.
    struct Case {
        const char* name;
        bool retryable;
        int attempt;
        bool withRetry;
        bool withSwitch;
        bool showsRetry, showsSwitch, showsBadge;
        const char* focused;
    } cases[] = {
        {"retryable with a retry action", true, 2, true, false, true, false, true, "error.retry"},
        {"retryable without a retry action", true, 2, false, false, false, false, true, "error.dismiss"},
        {"not retryable", false, 2, true, false, false, false, false, "error.dismiss"},
        {"attempt 0 hides the badge", true, 0, true, false, true, false, false, "error.retry"},
        {"switch without retry", false, 0, false, true, false, true, false, "error.channelSwitch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::TestClock clock;
        int dismissed = 0;
        // A nullptr branch turns into an empty std::function, which is how the view learns that an
        // action is not offered.
        PlaybackErrorView view(
            {"Stream Unavailable", "It stopped.", {}, c.retryable, c.attempt, 3},
            c.withRetry ? std::function<void()>([] {}) : nullptr, [&] { ++dismissed; },
            c.withSwitch ? std::function<void()>([] {}) : nullptr, "TV Guide", "list.bullet");
        ui::HeadlessHost host(ui::AnyView(view), ui::HeadlessHost::Options{{1000, 700}, {}});
        host.drain();
        EXPECT_EQ(bool(host.findById("error.retry")), c.showsRetry);
        EXPECT_EQ(bool(host.findById("error.channelSwitch")), c.showsSwitch);
        EXPECT_EQ(bool(host.findById("error.attemptBadge")), c.showsBadge);
        if (c.showsBadge) EXPECT_TRUE(host.find("Attempt 2 of 3"));
        EXPECT_TRUE(host.find("TV Guide"));
        EXPECT_TRUE(host.findById(c.focused).isFocused()) << host.dump();
        EXPECT_FALSE(host.findById("error.tips")) << "no suggestions, no tips row";
        // The card and its side margins take at most 520 + 2 * 40 = 600 points of the 1000, so
        // they begin at x = 200 or later and this point hits the backdrop.
        host.tap(ui::Point{10, 10});  // the dimmed backdrop
        host.drain();
        EXPECT_EQ(dismissed, 1);
        // The description has no action of its own, so the tap lands on the card's empty handler
        // and must not reach the backdrop.
        host.tap(host.find("It stopped."));
        host.drain();
        EXPECT_EQ(dismissed, 1) << "a tap on the card does not dismiss";
    }
}

TEST(PlaybackErrorViewTest, TroubleshootingTipsStartCollapsedAndExpandInOrder) {
    dispatch::TestClock clock;
    PlaybackErrorView view(
        {"Network Error", "It stopped.", {"Check the cable", "Restart the router"}, false, 0, 0}, nullptr, [] {},
        nullptr, "Close", std::nullopt);
    ui::HeadlessHost host(ui::AnyView(view), ui::HeadlessHost::Options{{1000, 700}, {}});
    host.drain();
    ASSERT_TRUE(host.findById("error.tips"));
    EXPECT_TRUE(host.find("Troubleshooting Tips"));
    EXPECT_FALSE(host.find("Check the cable"));
    host.tap(host.findById("error.tips"));
    host.drain();
    ASSERT_TRUE(host.find("Check the cable"));
    EXPECT_LT(host.find("Check the cable").frame().minY(), host.find("Restart the router").frame().minY());
    // The row is looked up again because the tree has been re-evaluated since the first tap.
    host.tap(host.findById("error.tips"));
    host.drain();
    EXPECT_FALSE(host.find("Check the cable"));
}

}  // namespace
}  // namespace orvane
