/*
 * Checks the controls by laying them out in a headless host and looking at the resulting tree,
 * frames, taps and, in one case, pixels. Each test sets up a virtual clock before its hosts, then
 * drains a host after building it and after each tap or focus change, before it looks at the
 * result. Views are found by their text, accessibility label or type name, so renaming a private
 * struct such as `ShelfHeader` or `TextFieldView` breaks the lookups here.
 */
#include "app/views/design/controls.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// With no insets and a row that fills the width, a title's `minX` is simply the row's own padding
// plus its leading slot.
ui::HeadlessHost::Options screen() { return {ui::Size{600, 400}, ui::EdgeInsets{}}; }

struct RowCase {
    const char* name;
    std::optional<std::string> systemImage;
    bool isBusy;
    bool spinner;
    double titleX;  // 24 padding, plus 40 + 16 when the leading slot is there
};

TEST(OrvaneActionButtonTest, LeadingSlotAndBusyRowsIgnoreTaps) {
    const RowCase cases[] = {
        {"plain row starts with its title", std::nullopt, false, false, 24},
        {"symbol in a 40-point slot", "trash", false, false, 80},
        {"busy shows the spinner in place of the symbol", "trash", true, true, 80},
        {"busy without a symbol still gets the spinner slot", std::nullopt, true, true, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ScopedVirtualClock clock;
        // Declared before the host, because the row's action holds a reference to it and locals
        // are destroyed in reverse order.
        int taps = 0;
        ui::HeadlessHost host(
            OrvaneActionButton("Clear cache", "312 MB", "Now", c.systemImage, true, c.isBusy, false, [&] { ++taps; }),
            screen());
        host.drain();
        auto title = host.get("Clear cache");
        EXPECT_TRUE(host.find("312 MB"));
        EXPECT_TRUE(host.find("Now"));
        EXPECT_EQ(bool(host.findView("ProgressView")), c.spinner);
        EXPECT_NEAR(title.frame().minX(), c.titleX, 0.5);
        // The tap lands on the title, not on a bare part of the row, so this also shows that the
        // label passes taps to its button.
        host.tap(title);
        host.drain();
        EXPECT_EQ(taps, c.isBusy ? 0 : 1);
    }
}

TEST(OrvaneActionButtonTest, EmptySubtitleIsLaidOutAbsentOneIsNot) {
    dispatch::ScopedVirtualClock clock;
    auto heightWith = [](std::optional<std::string> subtitle) {
        ui::HeadlessHost host(
            OrvaneActionButton("Title", subtitle, std::nullopt, std::nullopt, false, false, false, [] {}), screen());
        host.drain();
        return host.findView("Button").frame().height();
    };
    // The empty subtitle still adds a text line and the stack's 4-point gap, so its row must be
    // the taller one.
    EXPECT_GT(heightWith(""), heightWith(std::nullopt));
}

TEST(OrvaneShelfHeaderTest, EmptySourceLabelShowsTheTitleAlone) {
    dispatch::ScopedVirtualClock clock;
    ui::HeadlessHost a(OrvaneShelfHeader("Continue Watching", "", 0, 20), screen());
    a.drain();
    EXPECT_EQ(ui::textsIn(a.root()), std::vector<std::string>{"Continue Watching"});
    // The 40 is the inset of 20 counted on the left and on the right.
    EXPECT_NEAR(a.findView("ShelfHeader").frame().width(), a.get("Continue Watching").frame().width() + 40, 0.5)
        << "inset on both sides";
    ui::HeadlessHost b(OrvaneShelfHeader("Movies", "My IPTV", 0, 20), screen());
    b.drain();
    EXPECT_EQ(ui::textsIn(b.root()), (std::vector<std::string>{"Movies", "My IPTV"}));
}

TEST(OrvaneTextFieldTest, RevealToggleOnlyWhenAskedAndItFlipsTheField) {
    dispatch::ScopedVirtualClock clock;
    // Shared, so that both binding closures keep the string alive and the test can still read it
    // at the end.
    auto text = std::make_shared<std::string>("hunter2");
    ui::Binding<std::string> binding([text] { return *text; }, [text](std::string v) { *text = std::move(v); });

    ui::HeadlessHost noToggle(OrvaneTextField("Password", binding, {.isSecure = true}), screen());
    noToggle.drain();
    EXPECT_TRUE(noToggle.findView("SecureField"));
    EXPECT_FALSE(noToggle.findByLabel("Show password"));

    ui::HeadlessHost host(OrvaneTextField("Password", binding, {.isSecure = true, .showsRevealToggle = true}),
                          screen());
    host.drain();
    // The button's label changes with its state, so finding "Hide password" next also proves that
    // the first tap took effect.
    host.tap(host.getByLabel("Show password"));
    host.drain();
    EXPECT_FALSE(host.findView("SecureField"));
    EXPECT_TRUE(host.findView("TextField"));
    host.tap(host.getByLabel("Hide password"));
    host.drain();
    EXPECT_TRUE(host.findView("SecureField"));
    // Two flips must change only how the text is shown, never the text.
    EXPECT_EQ(*text, "hunter2");

    // The toggle is asked for without the secure mode, which must not bring up the button.
    ui::HeadlessHost plain(OrvaneTextField("Server", binding, {.showsRevealToggle = true}), screen());
    plain.drain();
    EXPECT_FALSE(plain.findByLabel("Show password")) << "only a secure field can be revealed";
}

// The border the button draws, from the laid-out tree: white at 0.70 when focused, 0.18 idle.
bool drawsFocusedBorder(ui::AnyView view, bool focusButton) {
    ui::HeadlessHost host(view, screen());
    host.drain();
    if (focusButton) host.focus(host.findView("Button"));  // the environment's focus flag turns on
    host.drain();
    const std::string tree = host.dump();
    // Matches the idle 0.18 as well as the focused 0.70. Without this check, a button that drew no
    // border at all would return false and pass as unfocused.
    EXPECT_NE(tree.find("stroke: white@0."), std::string::npos) << tree;
    return tree.find("stroke: white@0.7") != std::string::npos;
}

// `given` goes into the style, `environment` decides whether the host focuses the button, and
// `focused` is the border expected from the two.
struct FocusCase {
    const char* name;
    std::optional<bool> given;
    bool environment;
    bool focused;
};

TEST(OrvaneButtonStyleTest, FocusGivenByTheCallerWinsOverTheEnvironment) {
    // The third case tells an override from a plain "or" of the two flags: false or true would
    // give a focused border, but the caller's false must win.
    const FocusCase cases[] = {
        {"environment focus when none is given", std::nullopt, true, true},
        {"unfocused when none is given and the environment is not", std::nullopt, false, false},
        {"given false wins over the environment", false, true, false},
        {"given true", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ScopedVirtualClock clock;
        ui::AnyView button =
            ui::buttonStyle(ui::Button("Play", [] {}), OrvaneButtonStyle{OrvaneButtonStyle::Style::secondary, c.given});
        EXPECT_EQ(drawsFocusedBorder(button, c.environment), c.focused);
    }
}

TEST(OrvaneTextFieldTest, InvalidBorderStaysRedWhileFocused) {
    dispatch::ScopedVirtualClock clock;
    auto text = std::make_shared<std::string>();
    ui::Binding<std::string> binding([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
    // The black backdrop fixes what the translucent border blends with, so the channel limits
    // below hold.
    ui::HeadlessHost host(ui::ZStack({ui::Rectangle().fill(ui::Color::black()),
                                      OrvaneTextField("Server", binding, {.isInvalid = true, .isFocused = true})}),
                          screen());
    host.drain();
    ui::Rect r = host.findView("TextFieldView").frame();
    ui::render::Picture p = ui::render::renderPicture(host);
    int red = 0;
    // Scans four columns across the left edge, from two before it to one after, at mid-height,
    // away from the rounded corners.
    for (int x = static_cast<int>(r.minX()) - 2; x < static_cast<int>(r.minX()) + 2; ++x) {
        auto c = p.at(x, static_cast<int>(r.midY()));
        // The focus border, white at 0.70 over black, gives about 180 in every channel. It would
        // pass the red limit but fail the green and blue ones.
        if (c.r > 150 && c.g < 90 && c.b < 90) ++red;
    }
    EXPECT_GT(red, 0) << "a red border, not the white focus border";
}

}  // namespace
}  // namespace orvane
