/*
 * Renders the transport row in a headless host and checks which buttons appear, what a tap does to
 * the position and the playing flag, and what a mere touch-down does. Tests first put the
 * collaborators into a state, then build the host, drain it so the tree is laid out, act by
 * identifier and drain again before looking. Expected positions include the controller's own
 * limits, since the real controller receives the seeks. The offset formatter is tested separately,
 * without a host.
 */
#include "app/views/liveoverlay/transport_controls.h"

#include <gtest/gtest.h>

#include "app/views/liveoverlay/live_tv_overlay_test_support.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// The clock is declared first, so it is in place before the collaborators are built and outlasts
// them at teardown.
struct TransportControlsTest : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    testing::OverlayCollaborators c;
    int pins = 0;

    // The view binds to the coordinator and controller that c holds at the call, so c must be
    // replaced before this and not after. The press callback captures the fixture and counts in
    // pins.
    ui::HeadlessHost host() {
        return ui::HeadlessHost(
            ui::AnyView(LiveTVTransportControlsIOS{c.coordinator, c.controller, [this] { ++pins; }}),
            {ui::Size{600, 200}, ui::EdgeInsets{}});
    }
    static bool shows(ui::HeadlessHost& h, const std::string& id) { return h.findById(id).exists(); }
};

TEST_F(TransportControlsTest, ItemsFollowTheTimeshiftWindow) {
    struct Case {
        const char* name;
        bool active;
        double elapsed;
        double position;
        bool skips;
        const char* capsule;  // offset text, or nullptr for no capsule
    };
    // The distance is elapsed minus position: 120 - 114 is exactly the tolerance and shows
    // nothing, 120 - 113.7 shows 6.3 rounded to "-0:06", 4000 - 275 = 3725 s shows "-1:02:05", and
    // 130 of 120 is negative and shows nothing.
    const Case cases[] = {
        {"no timeshift", false, 0, 0, false, nullptr},
        {"two seconds behind counts as live", true, 120, 118, true, nullptr},
        {"exactly six seconds behind is still live", true, 120, 114, true, nullptr},
        {"six point three seconds behind", true, 120, 113.7, true, "-0:06"},
        {"a minute and a quarter behind", true, 600, 525, true, "-1:15"},
        {"an hour, two minutes and five seconds", true, 4000, 275, true, "-1:02:05"},
        {"ahead of the clock", true, 120, 130, true, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // New collaborators for each case keep one case's timeshift from leaking into the next.
        testing::OverlayCollaborators fresh;
        c = fresh;
        // The retention of 5400 s exceeds the longest elapsed time, 4000. With 1800 the window
        // would begin at 2200 and position 275 would lie outside it.
        if (k.active) c.timeshift(k.elapsed, k.position, 1800 * 3);
        auto h = host();
        h.drain();
        EXPECT_TRUE(shows(h, "transport.playPause"));
        EXPECT_EQ(shows(h, "transport.skipBack"), k.skips);
        EXPECT_EQ(shows(h, "transport.skipForward"), k.skips);
        EXPECT_EQ(shows(h, "transport.live"), k.capsule != nullptr) << h.dump();
        if (k.capsule) EXPECT_EQ(h.getById("transport.live").text(), std::string("LIVE ") + k.capsule);
    }
}

TEST_F(TransportControlsTest, SeeksStayInsideTheRecordedWindow) {
    struct Case {
        const char* name;
        double elapsed;
        double position;
        double retention;
        const char* button;
        double expected;
    };
    // The row asks for position plus or minus 15 and the controller limits it. Forward from 110
    // asks for 125 and stops 3 s short of 120, at 117. Back from 10 asks for -5 and lands on 1.
    // With 2000 elapsed and 1800 retained the oldest second is 200, so 190 becomes 201. Two
    // seconds into a recording both directions end at 0.
    const Case cases[] = {
        {"skip forward stops at the live edge", 120, 110, 1800, "transport.skipForward", 117},
        {"skip back from ten seconds in", 100, 10, 1800, "transport.skipBack", 1},
        {"skip back near the oldest retained second", 2000, 205, 1800, "transport.skipBack", 201},
        {"a plain skip back", 600, 400, 1800, "transport.skipBack", 385},
        {"first seconds of a recording land on zero", 2, 0, 1800, "transport.skipBack", 0},
        {"first seconds, forward", 2, 0, 1800, "transport.skipForward", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        testing::OverlayCollaborators fresh;
        c = fresh;
        std::vector<double> seeks;
        // Installed before the timeshift is set up, so the count of one below also proves that the
        // setup itself requests no seek.
        c.controller->timeshiftSeekHandler = [&](double p) { seeks.push_back(p); };
        c.timeshift(k.elapsed, k.position, k.retention);
        auto h = host();
        h.drain();
        h.getById(k.button).tap();
        h.drain();
        EXPECT_DOUBLE_EQ(c.controller->timeshiftPosition.get(), k.expected);
        // One tap makes one seek, even in the cases where the position stays at 0.
        ASSERT_EQ(seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(seeks[0], k.expected);
    }
}

TEST_F(TransportControlsTest, SkipForwardToTheEdgeRemovesTheCapsule) {
    // Ten seconds behind shows the capsule; the skip lands on 117, three behind, which is within
    // the tolerance of six.
    c.timeshift(120, 110);
    auto h = host();
    h.drain();
    EXPECT_TRUE(shows(h, "transport.live"));
    h.getById("transport.skipForward").tap();
    h.drain();
    EXPECT_FALSE(shows(h, "transport.live")) << "three seconds behind counts as live";
}

// From 200 s behind, one tap has to do both things: move to 297, the controller's edge for 300
// elapsed seconds, and start playback.
TEST_F(TransportControlsTest, GoLiveWhilePausedJumpsToTheEdgeAndPlays) {
    c.playing(false);
    c.timeshift(300, 100);
    auto h = host();
    h.drain();
    h.getById("transport.live").tap();
    h.drain();
    EXPECT_DOUBLE_EQ(c.controller->timeshiftPosition.get(), 297);
    EXPECT_TRUE(c.coordinator->isPlaying.get());
    EXPECT_FALSE(shows(h, "transport.live"));
}

TEST_F(TransportControlsTest, PlayPauseFlipsThroughTheCoordinator) {
    c.playing(true);
    auto h = host();
    h.drain();
    EXPECT_NE(h.dump().find("pause.fill"), std::string::npos) << h.dump();
    h.getById("transport.playPause").tap();
    h.drain();
    EXPECT_FALSE(c.coordinator->isPlaying.get());
    EXPECT_NE(h.dump().find("play.fill"), std::string::npos) << h.dump();
    // The old symbol must be gone as well, or the new one could have been added beside it.
    EXPECT_EQ(h.dump().find("pause.fill"), std::string::npos);
}

TEST_F(TransportControlsTest, EveryButtonPinsAtTouchDown) {
    // At 200 s behind all four buttons are present, and as no press here completes, the position
    // never moves and the capsule stays for the last round.
    c.timeshift(300, 100);
    auto h = host();
    h.drain();
    int expected = 0;
    for (const char* id : {"transport.skipBack", "transport.playPause", "transport.skipForward", "transport.live"}) {
        SCOPED_TRACE(id);
        const double before = c.controller->timeshiftPosition.get();
        h.press(h.getById(id));
        h.drain();
        EXPECT_EQ(pins, ++expected) << "pinned before release";
        EXPECT_DOUBLE_EQ(c.controller->timeshiftPosition.get(), before) << "nothing happens until release";
        // A touch that slides off and ends elsewhere still pinned but triggers nothing.
        h.moveTouch({-500, -500});
        h.release();
        h.drain();
        EXPECT_DOUBLE_EQ(c.controller->timeshiftPosition.get(), before);
    }
}

TEST(TransportFormatOffsetTest, MinutesBelowAnHourHoursFromThere) {
    // The pairs sit on either side of each rounding step: 0.49 and 0.5, 3599.4 and 3599.5. Hours
    // are not padded or limited to one digit, and a negative input reads as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},       {0.49, "0:00"},      {0.5, "0:01"},     {59, "0:59"},        {59.5, "1:00"}, {75, "1:15"},
        {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"}, {-4, "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LiveTVTransportControlsIOS::formatOffset(seconds), text) << seconds;
}

}  // namespace
}  // namespace orvane
