/*
 * Renders the font-size and focus wrappers in a headless host and checks what reaches the view
 * tree or the callback. The tests change an input, drain the host so that pending updates run, and
 * then look at the outcome.
 */
#include "app/shell/app_view_modifiers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

struct Preferences final : FontSizePreferences {
    combine::Published<double> adjustment{this, 0};
    double effectiveFontSizeAdjustment() const override { return adjustment.get(); }
};

// Shows the adjustment its environment holds.
struct AdjustmentProbe {
    ui::Environment<ui::FontSizeAdjustmentKey> adjustment;
    ui::AnyView body() const { return ui::Text("adjust " + std::to_string(static_cast<int>(adjustment.get()))); }
};

TEST(AppViewModifiers, TheFontSizeAdjustmentReachesTheSubtreeAndFollowsThePreference) {
    dispatch::ScopedVirtualClock clock;
    auto prefs = std::make_shared<Preferences>();
    // The probe sits inside a stack, so the value has to pass through a parent view to reach it.
    ui::HeadlessHost host(OrvaneFontSizeEnvironment(ui::VStack({ui::AnyView(AdjustmentProbe{})}), prefs));
    host.drain();
    EXPECT_TRUE(host.find("adjust 0"));
    // The values go up, below zero and up again. The cast drops the fraction, so -4.0 is looked up
    // as "adjust -4".
    for (double value : {3.0, -4.0, 8.0}) {
        prefs->adjustment = value;
        host.drain();
        EXPECT_TRUE(host.find("adjust " + std::to_string(static_cast<int>(value)))) << value;
    }
}

TEST(AppViewModifiers, FocusChangesAreReportedOnceEachAndNeverForTheStart) {
    dispatch::ScopedVirtualClock clock;
    std::vector<bool> calls;
    ui::HeadlessHost host(ui::VStack(
        {FocusChange(ui::Button("First", [] {}), [&](bool f) { calls.push_back(f); }), ui::Button("Second", [] {})}));
    host.drain();
    EXPECT_TRUE(calls.empty());
    host.focus(host.get("First"));
    host.drain();
    // Focusing the second button takes focus from the first, which produces the false that follows
    // the earlier true.
    host.focus(host.get("Second"));
    host.drain();
    EXPECT_THAT(calls, ::testing::ElementsAre(true, false));
}

}  // namespace
}  // namespace orvane
