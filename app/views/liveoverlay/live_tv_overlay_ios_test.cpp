/*
 * Drives the live overlay through a headless host under a test clock, checking where its parts go,
 * when it hides itself, how touches and keys pin it, and how far behind live it says playback is.
 * A test sets the shared inputs, the collaborators and the extra hook, then calls host(), which
 * builds the screen and drains it. From there it taps, presses keys or advances the clock and
 * reads the result through accessibility identifiers, the visible flag and the recorded callbacks.
 * Inputs outlive a host, so a test that builds several hosts in a loop has to put visible back to
 * true itself.
 */
#include "app/views/liveoverlay/live_tv_overlay_ios.h"

#include <gtest/gtest.h>

#include <map>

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

using ScreenInputs = testing::OverlayScreenInputs;
using TestScreen = testing::OverlayScreen;
using FakeSports = testing::FakeOverlaySports;

struct OverlayTest : ::testing::Test {
    dispatch::TestClock clock;
    oslog::CaptureScope quiet;
    std::shared_ptr<ScreenInputs> in = std::make_shared<ScreenInputs>();
    testing::OverlayCollaborators c;
    // Stays null unless a test assigns it, so screens built here get no sports model and the
    // sports button is expected to be absent.
    std::shared_ptr<FakeSports> sports;
    int dismissed = 0;
    int backs = 0;
    std::vector<std::string> calls;
    // Runs last in configure, after onDismiss and onBack are set, so it can add to them or replace
    // them. Set it before calling host().
    std::function<void(LiveTVOverlayIOS&)> extra;

    OverlayTest() {
        in->channel = channel("News One");
        c.playing(true);
        // The closure looks up extra when it runs, not when it is made, which is why a test can
        // assign extra after the fixture is constructed. It captures the fixture itself, so the
        // inputs must not be configured after the fixture is gone.
        in->configure = [this](LiveTVOverlayIOS& o) {
            o.onDismiss = [this] { ++dismissed; };
            o.onBack = [this] { ++backs; };
            if (extra) extra(o);
        };
    }

    // Width and size class are independent here: a 1366 point screen can still be compact, which
    // lets a test show which of the two a layout rule depends on.
    std::unique_ptr<ui::HeadlessHost> host(double width = 390, double height = 844, bool regular = false,
                                           double safeTop = 47) {
        ui::EnvironmentValues env;
        env.set<ui::HorizontalSizeClassKey>(regular ? ui::UserInterfaceSizeClass::regular
                                                    : ui::UserInterfaceSizeClass::compact);
        auto h =
            std::make_unique<ui::HeadlessHost>(ui::AnyView(TestScreen{in, c, sports}),
                                               ui::HeadlessHost::Options{{width, height}, {safeTop, 0, 0, 0}}, env);
        // Work queued while the screen is built runs here, so callers can look up views straight
        // away.
        h->drain();
        return h;
    }
    void allCallbacks() {
        // The earlier hook is copied out first and called from the new one. Calling extra inside
        // the lambda instead would call the lambda itself without end.
        auto previous = extra;
        extra = [this, previous](LiveTVOverlayIOS& o) {
            if (previous) previous(o);
            o.onShowChannels = [this] { calls.push_back("guide"); };
            o.onToggleFullscreen = [this] { calls.push_back("fullscreen"); };
            o.onPreviousChannel = [this] { calls.push_back("previous"); };
            o.onNextChannel = [this] { calls.push_back("next"); };
            o.onAddToMultiview = [this](const Channel& ch) { calls.push_back("multiview " + ch.name); };
            o.onCustomPictureInPicture = [this] { calls.push_back("pip"); };
        };
    }
    static bool has(ui::HeadlessHost& h, const std::string& id) { return h.findById(id).exists(); }
    // True when focus is on the identified view or on something inside it, since the focusable
    // node may sit deeper than the one carrying the identifier. False when nothing has focus or
    // the identifier is not found.
    static bool focusIsOn(ui::HeadlessHost& h, const std::string& id) {
        auto f = h.focused();
        auto target = h.findById(id);
        return f && target && (f.node() == target.node() || f.node()->isDescendantOf(target.node()));
    }
    static bool within(ui::HeadlessHost& h, const std::string& inner, const std::string& outer) {
        auto i = h.findById(inner), o = h.findById(outer);
        return i && o && i.node()->isDescendantOf(o.node());
    }
};

// ---- geometry

TEST_F(OverlayTest, WidthDecidesWhereTheIconBarAndStepColumnGo) {
    // The guide, step and multiview buttons are drawn only when their callbacks exist, so layout
    // tests need them set.
    allCallbacks();
    struct Case {
        double width;
        bool wide;
    };
    // 600 and 599.5 pin the boundary down: 600 itself already counts as wide.
    for (const Case k : {Case{600, true}, Case{599.5, false}, Case{1024, true}, Case{390, false}}) {
        SCOPED_TRACE(k.width);
        auto h = host(k.width, 700);
        ASSERT_TRUE(has(*h, "overlay.full"));
        const auto bar = h->findView("LiveTVPlayerIconBar");
        ASSERT_TRUE(bar.exists()) << h->dump();
        // The icon bar exists at both widths but changes parent: inside the header when wide, in a
        // row of its own when narrow.
        EXPECT_EQ(bar.node()->isDescendantOf(h->findById("overlay.header").node()), k.wide);
        EXPECT_EQ(has(*h, "overlay.iconRow"), !k.wide);
        const auto card = h->findById("overlay.card.compact").frame();
        const auto prev = h->findById("overlay.previousChannel").frame();
        const auto next = h->findById("overlay.nextChannel").frame();
        if (k.wide) {
            EXPECT_GE(prev.minX(), card.maxX()) << "the column sits beside the card";
            // Equal horizontal centres mean the chevrons are stacked, with previous above next.
            // The narrow branch checks the same thing turned by a quarter: equal vertical centres,
            // previous on the left.
            EXPECT_DOUBLE_EQ(prev.midX(), next.midX());
            EXPECT_LT(prev.midY(), next.midY());
        } else {
            EXPECT_GE(prev.minY(), card.maxY()) << "the column becomes a row under the card";
            EXPECT_DOUBLE_EQ(prev.midY(), next.midY());
            EXPECT_LT(prev.midX(), next.midX());
        }
    }
}

TEST_F(OverlayTest, PortraitInlineIsTheSlimForm) {
    allCallbacks();
    // The current hook is copied into prev before the assignment replaces it. It is called without
    // a check, which holds because allCallbacks() has just set it; an empty std::function would
    // throw.
    extra = [this, prev = extra](LiveTVOverlayIOS& o) {
        prev(o);
        o.isPortraitInline = true;
    };
    // The width stays at 390 for both size classes, so a difference between the two passes comes
    // from the size class alone.
    for (bool regular : {false, true}) {
        SCOPED_TRACE(regular);
        auto h = host(390, 300, regular);
        ASSERT_TRUE(has(*h, "overlay.portraitInline")) << h->dump();
        for (const char* absent :
             {"overlay.guide", "overlay.previousChannel", "overlay.nextChannel", "overlay.stepColumn",
              "overlay.card.compact", "overlay.card.wide", "overlay.exitFullscreen"})
            EXPECT_FALSE(has(*h, absent)) << absent;
        EXPECT_FALSE(h->findView("LiveTVPlayerIconBar").exists());
        EXPECT_TRUE(has(*h, "overlay.enterFullscreen"));
        EXPECT_TRUE(has(*h, "overlay.cast"));
        EXPECT_TRUE(has(*h, "transport.playPause"));
        EXPECT_EQ(has(*h, "overlay.multiview"), regular) << "multiview only with a regular width";
    }
}

TEST_F(OverlayTest, FullScreenWinsOverInlineAndSetsTheHeaderPadding) {
    struct Case {
        const char* name;
        bool inlinePortrait;
        bool fullscreen;
        double safeTop;
        double backTop;
    };
    // In full screen the back button sits at the larger of 50 and the safe area: 20 gives 50, 59
    // gives 59. Outside full screen it sits at 12, even with a safe area of 59.
    const Case cases[] = {
        {"inline and full screen: full form, at least 50", true, true, 20, 50},
        {"full screen under a tall safe area", false, true, 59, 59},
        {"neither: 12 whatever the safe area", false, false, 59, 12},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        extra = [k](LiveTVOverlayIOS& o) {
            o.isPortraitInline = k.inlinePortrait;
            o.isFullscreen = k.fullscreen;
        };
        auto h = host(800, 600, false, k.safeTop);
        ASSERT_TRUE(has(*h, "overlay.full"));
        // Measured from the top of the overlay and not of the window, so the overlay's own
        // position drops out of the number.
        EXPECT_DOUBLE_EQ(h->getById("overlay.back").frame().minY() - h->findById("overlay.full").frame().minY(),
                         k.backTop);
    }
}

TEST_F(OverlayTest, CardFormFollowsSizeClassAndWidth) {
    struct Case {
        double width;
        bool regular;
        const char* card;
    };
    // The wide card needs both conditions: a regular size class and at least 960 points. 959.5
    // fails on width, and 1366 fails on size class although it is far wider.
    const Case cases[] = {{960, true, "overlay.card.wide"},
                          {959.5, true, "overlay.card.compact"},
                          {1366, false, "overlay.card.compact"},
                          {600, false, "overlay.card.compact"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.width);
        auto h = host(k.width, 700, k.regular);
        EXPECT_TRUE(has(*h, k.card)) << h->dump();
    }
}

TEST_F(OverlayTest, AbsentCallbacksRemoveTheirButtons) {
    extra = [](LiveTVOverlayIOS& o) { o.onNextChannel = [] {}; };
    // The pip button has to lose both of its reasons to appear: no custom callback is set above,
    // and here the system controller reports no support.
    av::AVPictureInPictureController::setSupportedForTesting(false);
    auto h = host(800, 600);
    for (const char* absent : {"overlay.guide", "overlay.exitFullscreen", "overlay.multiview", "overlay.pip",
                               "overlay.quality", "overlay.sports", "overlay.otherStreams"})
        EXPECT_FALSE(has(*h, absent)) << absent;
    EXPECT_TRUE(has(*h, "overlay.previousChannel")) << "one step callback brings both chevrons";
    EXPECT_TRUE(has(*h, "overlay.nextChannel"));
    // Only onNextChannel is set, so this tap lands on a chevron with no callback behind it. It
    // must be harmless and leave the overlay up.
    h->getById("overlay.previousChannel").tap();
    EXPECT_TRUE(in->visible.get());
}

TEST_F(OverlayTest, HiddenOverlayDrawsNothingButKeepsItsHooks) {
    in->visible = false;
    auto h = host(800, 600);
    EXPECT_FALSE(has(*h, "overlay.full"));
    EXPECT_FALSE(has(*h, "overlay.back"));
    in->visible = true;
    h->drain();
    EXPECT_TRUE(has(*h, "overlay.full"));
    h->advanceSeconds(5);
    EXPECT_FALSE(in->visible.get()) << "showing it armed the timer";
}

// ---- auto-hide

TEST_F(OverlayTest, HidesFiveSecondsAfterAppearingWhilePlaying) {
    auto h = host(800, 600);
    // 4.9 and then 0.1 seconds bracket the five second period: still up just before the mark, gone
    // on it.
    h->advanceSeconds(4.9);
    EXPECT_TRUE(in->visible.get());
    h->advanceSeconds(0.1);
    EXPECT_FALSE(in->visible.get());
    EXPECT_EQ(dismissed, 1);
    // Six more periods pass without a second dismissal, so hiding leaves no timer running that
    // would report again.
    h->advanceSeconds(30);
    EXPECT_EQ(dismissed, 1);
    bool hiddenLine = false;
    for (const auto& line : quiet.lines()) hiddenLine |= line.text == "⚪️ LiveTVOverlayIOS hidden";
    EXPECT_TRUE(hiddenLine);
}

TEST_F(OverlayTest, PausedStaysUpUntilPlaybackResumes) {
    c.playing(false);
    auto h = host(800, 600);
    // Four whole periods go by while paused. None of that time counts after resuming: the overlay
    // is still up 4.9 seconds later and gone at 5.1.
    h->advanceSeconds(20);
    EXPECT_TRUE(in->visible.get());
    EXPECT_EQ(dismissed, 0);
    c.playing(true);
    h->advanceSeconds(4.9);
    EXPECT_TRUE(in->visible.get());
    h->advanceSeconds(0.2);
    EXPECT_FALSE(in->visible.get()) << "resuming armed a fresh period";
}

TEST_F(OverlayTest, RefreshTokenRestartsThePeriodOnlyWhileVisibleAndUnpinned) {
    c.coordinator->showMinimalOverlay(true);
    c.coordinator->showMinimalOverlay(true);
    auto h = host(800, 600);
    // Four seconds, a token change, then four more make eight since the overlay appeared but only
    // four since the change, so it must still be up. The next 1.1 seconds bring it to 5.1 after
    // the change, and it hides.
    h->advanceSeconds(4);
    c.coordinator->showMinimalOverlay(true);
    h->drain();
    h->advanceSeconds(4);
    EXPECT_TRUE(in->visible.get()) << "the period started again at the token change";
    h->advanceSeconds(1.1);
    EXPECT_FALSE(in->visible.get());
}

TEST_F(OverlayTest, PinHoldsUntilHiddenAndShownAgain) {
    auto h = host(800, 600);
    // The finger goes down on the button and slides off before lifting, so no tap happens.
    // Whatever keeps the overlay up afterwards comes from the touch-down alone.
    h->press(h->getById("overlay.cast"));
    h->moveTouch({-100, -100});
    h->release();
    h->advanceSeconds(60);
    EXPECT_TRUE(in->visible.get()) << "pinned";
    // Each change gets its own drain, so the overlay handles being hidden before it is shown
    // again. Hiding is what ends the pin, and showing starts a normal five second period.
    in->visible = false;
    h->drain();
    in->visible = true;
    h->drain();
    h->advanceSeconds(5.1);
    EXPECT_FALSE(in->visible.get()) << "showing it again cleared the pin";
}

// ---- every control pins at touch-down, and so does every key

TEST_F(OverlayTest, EveryControlPinsAtTouchDown) {
    allCallbacks();
    const char* controls[] = {"overlay.back",       "overlay.guide", "overlay.exitFullscreen",  "overlay.multiview",
                              "overlay.pip",        "overlay.cast",  "overlay.previousChannel", "overlay.nextChannel",
                              "transport.playPause"};
    for (const char* id : controls) {
        SCOPED_TRACE(id);
        // The inputs are shared by all passes, while the host is new for each control, so a pin
        // left by one control cannot make the next one pass.
        in->visible = true;
        auto h = host(800, 600);
        h->press(h->getById(id));
        h->moveTouch({-100, -100});  // slide off: the press is cancelled, the pin stays
        h->release();
        h->advanceSeconds(30);
        EXPECT_TRUE(in->visible.get());
    }
    EXPECT_TRUE(calls.empty()) << "no press ended on its button";
}

TEST_F(OverlayTest, KeysMoveFocusPressPlayAndGoBack) {
    allCallbacks();
    auto h = host(800, 600);
    ASSERT_TRUE(h->focused().exists()) << "the play button takes the first focus\n" << h->dump();
    EXPECT_TRUE(focusIsOn(*h, "transport.playPause"));

    h->pressKey(ui::Key::up);
    EXPECT_FALSE(focusIsOn(*h, "transport.playPause")) << "an arrow moved focus";
    h->advanceSeconds(30);
    EXPECT_TRUE(in->visible.get()) << "an arrow pins like a touch";

    // Space plays and pauses wherever focus is.
    EXPECT_TRUE(c.coordinator->isPlaying.get());
    // Focus has moved off the play button by now, so this shows that space is handled for the
    // whole overlay and is not sent to the focused control.
    h->pressKey(ui::Key::space);
    EXPECT_FALSE(c.coordinator->isPlaying.get());
    EXPECT_TRUE(calls.empty()) << "space pressed no other control";
    h->pressKey(ui::Key::space);
    EXPECT_TRUE(c.coordinator->isPlaying.get());

    // Return presses the focused control.
    h->focus(h->getById("overlay.nextChannel"));
    h->pressKey(ui::Key::returnKey);
    EXPECT_EQ(calls, std::vector<std::string>{"next"});

    // With no sheet open, escape closes the overlay itself, and dismiss and back are reported once
    // each.
    h->pressKey(ui::Key::escape);
    EXPECT_FALSE(in->visible.get());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(backs, 1);
}

TEST_F(OverlayTest, EveryKeyPinsLikeATouch) {
    allCallbacks();
    struct Case {
        const char* name;
        std::vector<ui::Key> keys;
    };
    // Space is sent twice because a paused overlay stays up anyway; after a single press the test
    // could not tell the pin from the pause.
    const Case cases[] = {
        {"up", {ui::Key::up}},
        {"down", {ui::Key::down}},
        {"left", {ui::Key::left}},
        {"right", {ui::Key::right}},
        {"space twice: playing again, still pinned", {ui::Key::space, ui::Key::space}},
        {"return on a channel step", {ui::Key::returnKey}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        in->visible = true;
        auto h = host(800, 600);
        h->focus(h->getById("overlay.previousChannel"));
        for (auto key : k.keys) h->pressKey(key);
        // Playback must be running here, otherwise the wait below would prove nothing about the
        // pin.
        EXPECT_TRUE(c.coordinator->isPlaying.get());
        h->advanceSeconds(30);
        EXPECT_TRUE(in->visible.get());
    }
}

TEST_F(OverlayTest, ReturnOnAFocusedControlPinsBeforeItActs) {
    auto h = host(800, 600);
    h->focus(h->getById("overlay.cast"));
    h->pressKey(ui::Key::returnKey);
    EXPECT_TRUE(h->isPresenting(ui::PresentationInfo::Kind::sheet));
    // The sheet is on top and takes this escape. The overlay must not react to the same key press,
    // or both would close at once.
    h->pressKey(ui::Key::escape);
    EXPECT_FALSE(h->isPresenting(ui::PresentationInfo::Kind::sheet)) << "escape closed the sheet";
    EXPECT_TRUE(in->visible.get()) << "and left the overlay up";
    h->advanceSeconds(30);
    EXPECT_TRUE(in->visible.get()) << "pinned by the key press";
}

// ---- live rewind

TEST_F(OverlayTest, RewindStateFromTheTimeshiftWindow) {
    struct Case {
        const char* name;
        bool active;
        double elapsed, position, retention;
        std::optional<LiveRewindState> expected;
    };
    // Distance behind live is elapsed minus position: 120 - 114 = 6 is reported as 0, while 2000 -
    // 1990 = 10 is kept as 10. The window length is capped by the retention, so 2000 elapsed
    // seconds become 1800.
    const Case cases[] = {
        {"no timeshift", false, 0, 0, 1800, std::nullopt},
        {"two seconds behind counts as live", true, 120, 118, 1800, LiveRewindState{120, 0}},
        {"six seconds behind is still live", true, 120, 114, 1800, LiveRewindState{120, 0}},
        {"twenty seconds behind", true, 120, 100, 1800, LiveRewindState{120, 20}},
        {"longer than the retention", true, 2000, 1990, 1800, LiveRewindState{1800, 10}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        testing::OverlayCollaborators fresh;
        if (k.active) fresh.timeshift(k.elapsed, k.position, k.retention);
        // No host is needed: the state is worked out from the controller alone, and without a
        // controller there is none.
        LiveTVOverlayIOS overlay;
        overlay.liveTVController = fresh.controller;
        EXPECT_EQ(overlay.currentRewindState(), k.expected);
    }
    LiveTVOverlayIOS noController;
    EXPECT_EQ(noController.currentRewindState(), std::nullopt);
}

TEST_F(OverlayTest, ScrubSeeksBehindLiveAndHoldsTheOverlayWhileHeld) {
    std::vector<double> seeks;
    c.controller->timeshiftSeekHandler = [&](double p) { seeks.push_back(p); };
    // The card draws its scrubber only for a channel with a current programme, so one must be on
    // air for the lookup below to find it.
    in->channel = channel("News One", programme("Evening News", -1800, 1800));
    // 600 - 597 leaves playback 3 seconds behind, which still counts as live, so the drag starts
    // from the live end.
    c.timeshift(600, 597);
    auto h = host(800, 600);
    const auto bar = h->getById("overlay.card.scrubber");
    const auto frame = bar.frame();
    h->press({frame.midX(), frame.midY()});
    h->moveTouch({frame.midX() - 30, frame.midY()});
    h->moveTouch({frame.midX() - 60, frame.midY()});
    // More than two periods pass with the finger down, so only the scrub in progress can be
    // holding the overlay up.
    h->advanceSeconds(12);
    EXPECT_TRUE(in->visible.get()) << "no auto-hide while the finger is down";
    h->release();
    h->drain();
    // Two moves but one seek: the drag is reported once, not for each movement.
    ASSERT_EQ(seeks.size(), 1u);
    // Dragging left must land earlier than the old position of 597, yet not before second 1 of the
    // window.
    EXPECT_LT(seeks[0], 597);
    EXPECT_GE(seeks[0], 1);
    // Unlike a button press, a scrub leaves no pin. The period counts from the release: up at 4.9
    // seconds, gone at 5.1.
    h->advanceSeconds(4.9);
    EXPECT_TRUE(in->visible.get());
    h->advanceSeconds(0.2);
    EXPECT_FALSE(in->visible.get()) << "releasing armed a fresh period";
}

}  // namespace
}  // namespace orvane
