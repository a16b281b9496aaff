/*
 * Tests the scrubber at three levels: its arithmetic, its drag handlers, and touches sent through
 * a headless host. A test clock supplies the time and make() builds a scrubber whose callbacks
 * write to the fixture's records. Most numbers rest on a 3600 s programme with 600 s aired on a
 * 360 point bar, where x is a tenth of the seconds since the start. One test writes a picture, and
 * a separate one at the end covers the focus action passed through the environment.
 */
#include "app/views/livetv/live_programme_scrubber.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/views/design/picture_test_support.h"
#include "app/views/livetv/live_tv_focus.h"
#include "platform/dispatch/test_clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

class LiveProgrammeScrubberTest : public ::testing::Test {
protected:
    // Read from the test clock, so the programme's start and the moment given to geometry() share
    // one time source.
    foundation::Date now() const { return clock.wallNow(); }
    // A programme of `length` seconds that began `aired` seconds ago.
    EPGProgram airing(double aired, double length) const {
        EPGProgram p;
        p.title = "Evening News";
        p.startTime = now() - aired;
        p.endTime = p.startTime + length;
        return p;
    }
    // Sets a track height of 4 and a badge size of 20 in place of the defaults, and the expected
    // sizes below follow from these. The callbacks capture the fixture, so a scrubber must not
    // outlive its test.
    LiveProgrammeScrubber make(std::optional<LiveRewindState> rewind, double aired = 600, double length = 3600) {
        LiveProgrammeScrubber s;
        s.program = airing(aired, length);
        s.rewind = rewind;
        s.trackHeight = 4;
        s.badgeSize = 20;
        s.onScrub = [this](double v) { scrubs.push_back(v); };
        s.onScrubbingChanged = [this](bool v) { scrubbing.push_back(v); };
        return s;
    }

    dispatch::TestClock clock;
    std::vector<double> scrubs;
    // Holds the start and end signals in order, which lets a test see a repeated or unpaired one.
    std::vector<bool> scrubbing;
};

TEST_F(LiveProgrammeScrubberTest, GeometryTable) {
    // 3600 s programme, 600 s aired, width 360: one point is ten seconds.
    struct Case {
        const char* name;
        std::optional<LiveRewindState> rewind;
        bool focused;
        std::optional<double> external;
        double playheadX, progressX, recordedStartX, barHeight, knob, shadow;
        bool showsKnob, span, gesture;
    };
    // The recorded start is (600 - recorded) / 10, so 1.5 s gives 59.85 and 5000 s is clamped to
    // 0. One recorded second shows no span because the limit is exclusive, while one second behind
    // live does show the knob. In "external wins" the playhead is (600 - 100) / 10 = 50, ignoring
    // the 10 s reported by the rewind state.
    const Case cases[] = {
        {"no rewind", std::nullopt, false, std::nullopt, 60, 60, 60, 4, 9.6, 3, false, false, false},
        {"recorded exactly 1", LiveRewindState{1, 0}, false, std::nullopt, 60, 60, 59.9, 4, 9.6, 3, false, false,
         false},
        {"recorded 1.5", LiveRewindState{1.5, 0}, false, std::nullopt, 60, 60, 59.85, 4, 9.6, 3, false, true, true},
        {"behind 0.5: no knob", LiveRewindState{300, 0.5}, false, std::nullopt, 59.95, 60, 30, 4, 9.6, 3, false, true,
         true},
        {"behind 1: small knob", LiveRewindState{300, 1}, false, std::nullopt, 59.9, 60, 30, 4, 9.6, 3, true, true,
         true},
        {"focused", std::nullopt, true, std::nullopt, 60, 60, 60, 8, 24, 6, true, false, false},
        {"external wins", LiveRewindState{300, 10}, false, 100.0, 50, 60, 30, 8, 24, 6, true, true, true},
        {"recording older than the programme", LiveRewindState{5000, 0}, false, std::nullopt, 60, 60, 0, 4, 9.6, 3,
         false, true, true},
    };
    for (const auto& c : cases) {
        auto s = make(c.rewind);
        s.isFocused = c.focused;
        s.externalScrub = c.external;
        const auto g = s.geometry(360, now());
        EXPECT_NEAR(g.playheadX, c.playheadX, 1e-6) << c.name;
        EXPECT_NEAR(g.progressX, c.progressX, 1e-6) << c.name;
        EXPECT_NEAR(g.recordedStartX, c.recordedStartX, 1e-6) << c.name;
        EXPECT_DOUBLE_EQ(g.barHeight, c.barHeight) << c.name;
        // At rest the knob is 2.4 times 4, or 9.6. When active, 4.5 times 4 is 18 and the minimum
        // of 24 applies.
        EXPECT_NEAR(g.knobDiameter, c.knob, 1e-9) << c.name;
        EXPECT_EQ(g.knobShadowRadius, c.shadow) << c.name;
        EXPECT_EQ(g.showsKnob, c.showsKnob) << c.name;
        EXPECT_EQ(g.showsRecordedSpan, c.span) << c.name;
        EXPECT_EQ(g.gestureEnabled, c.gesture) << c.name;
    }
}

TEST_F(LiveProgrammeScrubberTest, BadgeAndBubbleClampsAndChoice) {
    auto s = make(LiveRewindState{300, 0});
    s.isPaused = true;
    s.showsResumeIndicator = true;
    // Both flags are set, and paused takes precedence.
    EXPECT_EQ(s.geometry(360, now()).badgeSymbol, "pause.fill");
    s.isPaused = false;
    EXPECT_EQ(s.geometry(360, now()).badgeSymbol, "play.fill");
    s.externalScrub = 20;
    EXPECT_FALSE(s.geometry(360, now()).badgeSymbol) << "no badge while scrubbing";

    struct Case {
        double aired, width, badgeX, bubbleX;
    };
    // Near the end now lies at x 359, so the badge is held at 360 - 10 and the bubble at 360 - 52.
    // Near the start it lies at 1 and is pushed out to 10 and 52. At width 80 the badge stays on
    // the playhead at 13.33, while both bounds of the bubble meet at 52.
    const Case cases[] = {
        {600, 80, 80.0 / 6, 52},  // narrow: the bubble keeps 52 from both ends
        {3590, 360, 350, 308},    // near the end: both pulled in
        {10, 360, 10, 52},        // near the start
        {600, 12, 10, 52},        // narrower than the badge: centred at badgeSize / 2
    };
    for (const auto& c : cases) {
        auto t = make(LiveRewindState{300, 0}, c.aired);
        const auto g = t.geometry(c.width, now());
        EXPECT_NEAR(g.badgeX, c.badgeX, 1e-6) << c.aired << " " << c.width;
        EXPECT_NEAR(g.bubbleX, c.bubbleX, 1e-6) << c.aired << " " << c.width;
    }
    // A programme shorter than a second counts as one second long.
    auto tiny = make(std::nullopt, 0, 0);
    // The programme here starts and ends at the same moment, the case that would otherwise divide
    // by zero.
    EXPECT_EQ(tiny.geometry(100, now()).duration, 1);
}

TEST_F(LiveProgrammeScrubberTest, BubbleLabels) {
    // The label works on the rounded value, so 59.6 becomes a full minute. 1e300 is clamped to
    // 9e18 seconds, which is 1.5e17 minutes with no remainder.
    const std::pair<double, const char*> cases[] = {
        {4.4, "Live"}, {4.5, "-0:05"}, {59.6, "-1:00"},    {3725, "-62:05"},    {0, "Live"},
        {-30, "Live"}, {NAN, "Live"},  {INFINITY, "Live"}, {-INFINITY, "Live"}, {1e300, "-150000000000000000:00"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(LiveProgrammeScrubber::timeBubbleLabel(v), want) << v;
}

TEST_F(LiveProgrammeScrubberTest, PositionToSecondsBehindLive) {
    auto s = make(LiveRewindState{300, 0});
    // Now lies at x 60, so 60 and everything to its right is live. 50 is 100 s back and 30 reaches
    // the recording's limit exactly. 0 and -40 would both be 600 s back and are held to 300.
    const std::pair<double, double> cases[] = {
        {360, 0}, {60, 0}, {70, 0}, {50, 100}, {30, 300}, {0, 300}, {-40, 300}, {1000, 0},
    };
    for (const auto& [x, want] : cases) EXPECT_NEAR(s.behindSeconds(x, 360, now()), want, 1e-6) << x;
    auto none = make(std::nullopt);
    // Without a recording there is nothing to go back to, so even the left edge counts as live.
    EXPECT_EQ(none.behindSeconds(0, 360, now()), 0);
}

TEST_F(LiveProgrammeScrubberTest, DragReportsOnceAndForgetsOnRelease) {
    testing::ScopedRealTextMeasurer measurer;
    auto s = make(LiveRewindState{300, 0});
    // The side padding of 15 leaves 360 of the 390 points for the bar, so the ten seconds per
    // point still apply.
    ui::HeadlessHost host(ui::AnyView(s).padding(ui::EdgeInsets{60, 15, 60, 15}), {{390, 200}, {}});
    host.drain();
    // The bar runs from x 15 to 375 at y 98 to 102; 50 points in is 100 s behind live. The touch
    // target reaches 22 points beyond the bar.
    host.press(ui::Point{64, 80});
    // Screen x 65 is 50 on the bar, hence 100 s or "-1:40". At y 80 the touch is 18 points above
    // the bar and still within its enlarged target.
    host.moveTouch(ui::Point{65, 80});
    EXPECT_EQ(scrubbing, std::vector<bool>{true});
    EXPECT_TRUE(host.findById("scrubber.bubble"));
    EXPECT_TRUE(host.find("-1:40"));
    host.moveTouch(ui::Point{375, 100});
    EXPECT_TRUE(host.find("Live"));
    // This is 15 points left of the bar, where the position is clamped to its start and the
    // distance to the 300 s recorded.
    host.moveTouch(ui::Point{0, 100});
    EXPECT_TRUE(host.find("-5:00"));
    host.release();
    // Several moves lead to a single report, carrying the position at release.
    ASSERT_EQ(scrubs.size(), 1u);
    EXPECT_NEAR(scrubs[0], 300, 1e-6);
    EXPECT_EQ(scrubbing, (std::vector<bool>{true, false}));
    // The release has cleared the scrub state; draining lets the host catch up before the bubble
    // is looked for.
    host.drain();
    EXPECT_FALSE(host.findById("scrubber.bubble"));
}

TEST_F(LiveProgrammeScrubberTest, ATouchThatDoesNotMoveStillReportsOnce) {
    auto s = make(LiveRewindState{300, 0});
    // The handlers are called directly here, without a host, so x is already in the bar's own
    // coordinates. 25 points are 250 s into the programme.
    const ui::DragValue at{{25, 2}, {25, 2}};
    s.dragChanged(at, 360);
    s.dragEnded(at, 360);
    ASSERT_EQ(scrubs.size(), 1u);
    EXPECT_NEAR(scrubs[0], 300, 1e-6) << "350 s behind, held to the 300 recorded";
    EXPECT_EQ(scrubbing, (std::vector<bool>{true, false}));
}

TEST_F(LiveProgrammeScrubberTest, ADragThatLosesItsRecordingOnlyEnds) {
    auto s = make(LiveRewindState{300, 0});
    s.dragChanged(ui::DragValue{{}, {50, 2}}, 360);
    // One recorded second is not more than one, so acceptsDrag() refuses from here on.
    s.rewind = LiveRewindState{1, 0};  // the host's recording shrank during the drag
    s.dragChanged(ui::DragValue{{}, {20, 2}}, 360);
    EXPECT_NEAR(*s.scrubBehind.get(), 100, 1e-6) << "the change was ignored";
    // The release reports no position, but it still clears the scrub and signals the end, so the
    // host is not left in scrubbing mode.
    s.dragEnded(ui::DragValue{{}, {20, 2}}, 360);
    EXPECT_TRUE(scrubs.empty());
    EXPECT_EQ(scrubbing, (std::vector<bool>{true, false}));
    EXPECT_FALSE(s.scrubBehind.get());
    // Zero width: nothing but the end.
    s.rewind = LiveRewindState{300, 0};
    // A zero width is refused before behindSeconds() would divide by it.
    s.dragChanged(ui::DragValue{{}, {0, 0}}, 0);
    s.dragEnded(ui::DragValue{{}, {0, 0}}, 0);
    EXPECT_TRUE(scrubs.empty());
    // The third entry comes from the zero-width release: its change never signalled a start, yet
    // the end is sent regardless.
    EXPECT_EQ(scrubbing, (std::vector<bool>{true, false, false}));
}

// Writes the four states to a PNG for viewing. The assertion covers the writing alone, not the
// pixels.
TEST_F(LiveProgrammeScrubberTest, Picture) {
    testing::ScopedRealTextMeasurer measurer;
    // 900 s are recorded but the programme has aired for 600, so the recorded span starts at the
    // bar's left edge.
    auto rest = make(LiveRewindState{900, 120});
    rest.isPaused = true;
    auto dragging = make(LiveRewindState{900, 0});
    // Set from outside, so the scrubbing look appears without a gesture.
    dragging.externalScrub = 240;
    auto plain = make(std::nullopt);
    auto focused = make(LiveRewindState{900, 0});
    focused.isFocused = true;
    auto row = [](const char* title, ui::AnyView bar) {
        return ui::VStack(
            ui::VStackOptions{ui::HorizontalAlignment::leading, 40.0},
            {ui::Text(title).font(ui::Font::system(12)).foregroundStyle(ui::Color::white().opacity(0.6)), bar});
    };
    auto picture =
        ui::VStack(ui::VStackOptions{ui::HorizontalAlignment::leading, 28.0},
                   {row("Paused, 2 min behind, 15 min recorded", rest), row("Scrubbing 4 min behind", dragging),
                    row("No recording", plain), row("Focused at live", focused)})
            .padding(ui::EdgeInsets{40, 24, 24, 24})
            .frame(420, 440, ui::Alignment::top())
            .background(ui::Color::rgb(0.07, 0.08, 0.12));
    EXPECT_TRUE(ui::render::writePNG(picture, {420, 440}, 2, testing::picturePath("live_programme_scrubber")));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A list that moves focus up through the action its owner handed down, when there is one.
struct FocusUpReader {
    ui::Environment<LiveTVFocusUpKey> focusUp;
    ui::AnyView body() const {
        // The label shows whether an action was handed down, which makes the environment's value
        // visible to the test. The closure takes its own copy and tests it again before the call.
        auto up = focusUp.get();
        return ui::Button(up ? "up" : "nowhere", [up] {
            if (up) up();
        });
    }
};

TEST(LiveTVFocusUpTest, AbsentByDefaultAndPassedDown) {
    dispatch::TestClock clock;
    ui::HeadlessHost plain{ui::AnyView(FocusUpReader{})};
    EXPECT_TRUE(plain.find("nowhere"));
    // Declared before the host whose action refers to it, so it outlives that host.
    int moved = 0;
    // Supplies the action from outside the reader, and the tap below shows that it is the one
    // called.
    ui::HeadlessHost owned{
        ui::AnyView(FocusUpReader{}).environment<LiveTVFocusUpKey>(LiveTVFocusUpKey::Value([&moved] { ++moved; }))};
    owned.tap(owned.get("up"));
    EXPECT_EQ(moved, 1);
}

}  // namespace
}  // namespace orvane
