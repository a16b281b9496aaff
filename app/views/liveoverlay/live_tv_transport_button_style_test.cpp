/*
 * Checks the transport button style, the round icon label and the menu row by what a headless host
 * reports of them: its text dump and the frames of its views. Each test sets up a virtual clock
 * before it builds the host, and drains the host before it reads the dump or a frame. The button
 * tests press and release as separate steps, so the state in between can be looked at.
 */
#include "app/views/liveoverlay/live_tv_transport_button_style.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

TEST(LiveTVTransportButtonStyleTest, ReportsEachTouchDownOnceAndShrinksWhilePressed) {
    dispatch::ScopedVirtualClock clock;
    int presses = 0;
    int actions = 0;
    ui::HeadlessHost host(
        ui::Button([&] { ++actions; }, ui::Text("Pause")).buttonStyle(LiveTVTransportButtonStyle{[&] { ++presses; }}),
        {ui::Size{300, 200}, ui::EdgeInsets{}});
    host.drain();
    // Looks for the modifier with its value, since the dump of a button at rest must not show the
    // pressed scale.
    EXPECT_EQ(host.dump().find("scaleEffect: 0.96"), std::string::npos) << host.dump();

    host.press(host.get("Pause"));
    host.drain();
    EXPECT_EQ(presses, 1) << "reported at touch-down";
    EXPECT_NE(host.dump().find("0.96"), std::string::npos) << host.dump();
    host.release();
    host.drain();
    EXPECT_EQ(presses, 1) << "a release reports nothing";
    // The action is counted apart from the touch-down report, so one full press gives one of each.
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(host.dump().find("0.96"), std::string::npos) << "back to full size";

    host.press(host.get("Pause"));
    host.drain();
    host.release();
    host.drain();
    EXPECT_EQ(presses, 2) << "each new press reports again";
}

TEST(LiveTVTransportButtonStyleTest, WithoutAReceiverThePressStillAnimates) {
    dispatch::ScopedVirtualClock clock;
    // The style is built without a callback, so the press has nothing to report to and only the
    // scale can show that it was noticed.
    ui::HeadlessHost host(ui::Button([] {}, ui::Text("Live")).buttonStyle(LiveTVTransportButtonStyle{}),
                          {ui::Size{300, 200}, ui::EdgeInsets{}});
    host.drain();
    host.press(host.get("Live"));
    host.drain();
    EXPECT_NE(host.dump().find("0.96"), std::string::npos) << host.dump();
    host.release();
}

TEST(LiveTVPlayerIconLabelTest, IsA44PointDisc) {
    dispatch::ScopedVirtualClock clock;
    ui::HeadlessHost host(ui::AnyView(LiveTVPlayerIconLabel{"speaker.wave.2.fill"}),
                          {ui::Size{200, 200}, ui::EdgeInsets{}});
    host.drain();
    // The host is 200 points square, so a 44 point frame is the label's own size and not the space
    // it was offered.
    const auto frame = host.findView("LiveTVPlayerIconLabel").frame();
    EXPECT_DOUBLE_EQ(frame.width(), 44);
    EXPECT_DOUBLE_EQ(frame.height(), 44);
    const std::string dump = host.dump();
    EXPECT_NE(dump.find("black@0.55"), std::string::npos) << dump;
    EXPECT_NE(dump.find("white@0.3"), std::string::npos) << dump;
}

TEST(LiveTVMenuRowTest, CheckMarkOnlyWhenSelectedAndSubtitleAsSecondLine) {
    struct Case {
        const char* name;
        std::optional<std::string> subtitle;
        bool selected;
        bool checkmark;
        bool secondLine;
    };
    const Case cases[] = {
        {"plain title", std::nullopt, false, false, false},
        {"selected title", std::nullopt, true, true, false},
        {"selected with subtitle", std::string("Default"), true, true, true},
        {"subtitle only", std::string("Default"), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ScopedVirtualClock clock;
        ui::HeadlessHost host(liveTVMenuRow("English", c.subtitle, c.selected), {ui::Size{300, 200}, ui::EdgeInsets{}});
        host.drain();
        const std::string dump = host.dump();
        EXPECT_NE(dump.find("English"), std::string::npos);
        // Both sides are truth values: the row passes when the mark is found exactly where the
        // case expects it, so an unwanted mark fails as a missing one does.
        EXPECT_EQ(dump.find("checkmark") != std::string::npos, c.checkmark) << dump;
        EXPECT_EQ(dump.find("Default") != std::string::npos, c.secondLine) << dump;
    }
}

}  // namespace
}  // namespace orvane
