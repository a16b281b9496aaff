#include "app/views/livetv/program_card_view.h"

#include "app/services/guide/epg_program_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/views/livetv/live_progress_background.h"
#include "app/views/livetv/livetv_test_support.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::programme;
using Phase = ProgramCardView::Phase;

struct ProgramCardTest : ::testing::Test {
    dispatch::ScopedVirtualClock clock;

    static ProgramCardView card(std::optional<EPGProgram> program) {
        ProgramCardView c;
        c.program = std::move(program);
        c.emptyTitle = "No Program";
        return c;
    }
    static std::vector<std::string> textsOf(const ProgramCardView& c) {
        ui::HeadlessHost host(c, {ui::Size{400, 200}, ui::EdgeInsets{}});
        host.drain();
        return ui::textsIn(host.root());
    }
};

TEST_F(ProgramCardTest, StatesTakeLoadingThenErrorThenProgrammeThenEmpty) {
    const auto p = programme("Quiz", -60, 600);
    struct Case {
        const char* name;
        bool loading;
        std::optional<std::string> error;
        bool hasProgram;
        bool highlighted;
        Phase phase;
        std::vector<std::string> texts;
    };
    const std::string range = timeRangeText(p);
    const Case cases[] = {
        {"loading hides everything else", true, "timeout", true, true, Phase::loading, {}},
        {"error without highlight keeps the message back",
         false,
         "timeout",
         true,
         false,
         Phase::error,
         {"EPG Error", "Unable to load"}},
        {"highlighted error shows it",
         false,
         "timeout",
         true,
         true,
         Phase::error,
         {"EPG Error", "Unable to load", "timeout"}},
        {"programme", false, std::nullopt, true, false, Phase::program, {"Quiz", range}},
        {"nothing", false, std::nullopt, false, false, Phase::empty, {"No Program"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = card(c.hasProgram ? std::optional<EPGProgram>(p) : std::nullopt);
        v.isLoading = c.loading;
        v.errorMessage = c.error;
        v.isHighlighted = c.highlighted;
        EXPECT_EQ(v.phase(), c.phase);
        EXPECT_EQ(textsOf(v), c.texts);
    }
}

TEST_F(ProgramCardTest, LineBudgetsAndPaddingFollowSubtitleAndFocus) {
    struct Case {
        std::optional<std::string> subtitle;
        bool focused;
        int maxDescription;
        int title, description;
        double padding;
    };
    const Case cases[] = {
        {std::nullopt, false, 0, 2, 0, 6}, {std::nullopt, true, 3, 3, 3, 6}, {"Part 2", false, 0, 1, 1, 4},
        {"Part 2", true, 3, 2, 2, 6},      {"Part 2", true, 1, 2, 1, 6},     {"", false, 3, 2, 3, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle.value_or("(none)") + (c.focused ? " focused" : ""));
        auto v = card(programme("Drama", -10, 10, c.subtitle));
        v.isRowFocused = c.focused;
        v.maxDescriptionLines = c.maxDescription;
        EXPECT_EQ(v.titleLineLimit(), c.title);
        EXPECT_EQ(v.descriptionLineLimit(), c.description);
        EXPECT_DOUBLE_EQ(v.programVerticalPadding(), c.padding);
    }
}

TEST_F(ProgramCardTest, ProgressOnlyWhileOnAir) {
    const double now = testing::nowSeconds();
    struct Case {
        const char* name;
        double start, end;
        bool onAir;
        double progress;
    };
    const Case cases[] = {
        {"a quarter through", -250, 750, true, 0.25}, {"started exactly now", 0, 600, true, 0},
        {"in the future", 60, 600, false, 0},         {"ended", -600, -1, false, 1},
        {"ends exactly now", -600, 0, false, 1},      {"no length", 0, 0, false, 0},
        {"end before start", 10, -10, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = programme("P", c.start, c.end);
        EXPECT_EQ(isProgramOnAir(p, now), c.onAir);
        EXPECT_DOUBLE_EQ(programCardProgress(p, now), c.progress);
    }
}

TEST_F(ProgramCardTest, TheFillAdvancesWithItsOwnTimelineAndTurnsPlainWhenTheProgrammeEnds) {
    auto v = card(programme("Film", -30, 30));
    ui::HeadlessHost host(v, {ui::Size{400, 100}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_TRUE(host.findView("LiveProgressBackground")) << host.dump();
    host.advanceSeconds(30);
    EXPECT_FALSE(host.findView("LiveProgressBackground")) << "ended at the tick: the plain background";
}

TEST_F(ProgramCardTest, TheFocusedDescriptionAppearsOnlyWithText) {
    auto p = programme("Film", -30, 30);
    p.description = "";
    auto v = card(p);
    v.isRowFocused = true;
    v.maxDescriptionLines = 3;
    EXPECT_EQ(textsOf(v).size(), 2u) << "title and time, no gap for an empty description";
    p.description = "Plot";
    v.program = p;
    EXPECT_EQ(textsOf(v)[1], "Plot");
    v.isRowFocused = false;
    EXPECT_EQ(textsOf(v).size(), 2u);
}

TEST_F(ProgramCardTest, HeightsAndGradientsTakeNoPartInEquality) {
    auto a = card(programme("A", -1, 1));
    auto b = a;
    b.focusedHeight = 1;
    b.defaultHeight = 2;
    b.emptyBackground = ui::LinearGradient{ui::Gradient(std::vector<ui::Color>{ui::Color::red()})};
    EXPECT_TRUE(a == b);
    b.maxDescriptionLines = 2;
    EXPECT_FALSE(a == b);
}

TEST(LiveProgressBackgroundTest, TheFillAndItsLineFollowTheProgress) {
    const ui::LinearGradient filled{ui::Gradient(std::vector<ui::Color>{ui::Color::red()})};
    const ui::LinearGradient unfilled{ui::Gradient(std::vector<ui::Color>{ui::Color::blue()})};
    for (const double p : {0.0, 0.5, 1.0, 1.5}) {
        SCOPED_TRACE(p);
        ui::HeadlessHost host(ui::AnyView(LiveProgressBackground{p, filled, unfilled}).frame(200, 40),
                              {ui::Size{200, 40}, ui::EdgeInsets{}});
        host.drain();
        const auto dump = host.dump();
        // The filled part is F wide, the line 2 wide and moved F along.
        EXPECT_NE(dump.find("(0,0," + std::to_string(static_cast<int>(200 * p)) + ",40)"), std::string::npos) << dump;
        EXPECT_NE(dump.find("offset"), std::string::npos);
    }
}

TEST(GuideHintViewTest, IsReadAsItsHint) {
    ui::HeadlessHost host(GuideHintView{}, {ui::Size{300, 80}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_TRUE(host.find("Full Guide"));
    EXPECT_TRUE(host.findByLabel("Press to open the full guide"));
}

}  // namespace
}  // namespace orvane
