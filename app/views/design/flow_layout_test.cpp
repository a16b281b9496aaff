/*
 * Tests the wrapping layout on two levels: the pure arithmetic of computeFlow on lists of sizes,
 * and the frames that a headless host gives to real views in a FlowLayoutView. The first needs no
 * host or clock, so a failure there points at the row calculation itself.
 */
#include "app/views/design/flow_layout.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using ui::Point;
using ui::Size;

// One call of computeFlow with its expected result. A child that should be left out has no entry
// in the positions.
struct FlowCase {
    const char* name;
    ui::Float spacing;
    int maxRows;
    std::optional<ui::Float> width;
    std::vector<Size> children;
    Size size;
    std::map<std::size_t, Point> positions;
};

TEST(FlowLayoutTest, RowsPositionsAndReportedSize) {
    // In the second case the third child would end at 100 + 40 = 140, past 100, so it wraps; the
    // size is 40 + 10 + 40 = 90 by 20 + 10 + 20 = 50, with no gap after the last child or row. In
    // the last case the second row starts at 40 + 12 = 52, below the tallest child of the first. A
    // child of 150 in 100 is reported as 100 wide.
    const FlowCase cases[] = {
        {"no children: one empty row", 10, 3, 100, {}, {0, 0}, {}},
        {"three of 40 in 100 wrap after two",
         10,
         2,
         100,
         {{40, 20}, {40, 20}, {40, 20}},
         {90, 50},
         {{0, {0, 0}}, {1, {50, 0}}, {2, {0, 30}}}},
        {"no width: one row, the sum plus the gaps",
         10,
         1,
         std::nullopt,
         {{40, 20}, {30, 10}, {50, 25}},
         {140, 25},
         {{0, {0, 0}}, {1, {50, 0}}, {2, {90, 0}}}},
        {"one row allowed: the rest are left out",
         10,
         1,
         100,
         {{40, 20}, {40, 30}, {40, 50}},
         {90, 30},
         {{0, {0, 0}}, {1, {50, 0}}}},
        {"zero rows behave as one", 10, 0, 100, {{40, 20}, {40, 20}, {40, 20}}, {90, 20}, {{0, {0, 0}}, {1, {50, 0}}}},
        {"negative rows behave as one", 10, -3, 100, {{60, 20}, {60, 20}}, {60, 20}, {{0, {0, 0}}}},
        {"a first child wider than the proposal sits alone",
         8,
         3,
         100,
         {{150, 20}, {30, 20}},
         {100, 48},
         {{0, {0, 0}}, {1, {0, 28}}}},
        {"rows are top-aligned; the next starts below the tallest",
         12,
         6,
         100,
         {{30, 10}, {30, 40}, {30, 20}, {50, 15}},
         {92, 72},
         {{0, {0, 0}}, {1, {42, 0}}, {2, {0, 52}}, {3, {42, 52}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flow = FlowLayout(c.spacing, c.maxRows).computeFlow(c.width, c.children);
        EXPECT_DOUBLE_EQ(flow.size.width, c.size.width);
        EXPECT_DOUBLE_EQ(flow.size.height, c.size.height);
        // Equal counts, together with finding each expected index below, mean that no extra child
        // was placed.
        ASSERT_EQ(flow.positions.size(), c.positions.size());
        for (const auto& [index, p] : c.positions) {
            ASSERT_TRUE(flow.positions.count(index)) << index;
            EXPECT_DOUBLE_EQ(flow.positions.at(index).x, p.x) << index;
            EXPECT_DOUBLE_EQ(flow.positions.at(index).y, p.y) << index;
        }
    }
}

TEST(FlowLayoutTest, PlacesShownChildrenAtTheirIdealSizeAndHiddenOnesAtZero) {
    dispatch::ScopedVirtualClock clock;
    std::vector<ui::AnyView> chips;
    for (const char* id : {"a", "b", "c", "d"})
        chips.push_back(ui::ColorView(ui::Color::red()).frame(40, 20).accessibilityIdentifier(id));
    // Four chips need 4 × 40 + 3 × 10 = 190 points. In 100 only "a" and "b" fit, ending at 90, and
    // the single row leaves no place for the others.
    ui::AnyView view = ui::AnyView(FlowLayoutView{10, 1, chips}).frame(100, std::nullopt, ui::Alignment::topLeading());
    ui::HeadlessHost host(ui::VStack({view, ui::Spacer()}), {Size{100, 200}, ui::EdgeInsets{}});
    host.drain();
    const ui::Rect a = host.getById("a").frame();
    const ui::Rect b = host.getById("b").frame();
    EXPECT_DOUBLE_EQ(b.minX() - a.minX(), 50);
    EXPECT_DOUBLE_EQ(a.minY(), b.minY());
    EXPECT_DOUBLE_EQ(b.width(), 40);
    for (const char* hidden : {"c", "d"}) {
        // A hidden child may be missing from the tree or be present but unplaced; both pass.
        auto e = host.findById(hidden);
        EXPECT_FALSE(e && e.isPlaced()) << hidden << " is left out by the row limit: not shown, no space";
    }
    // A second row for the hidden chips would make this 20 + 10 + 20 = 50.
    EXPECT_DOUBLE_EQ(host.findView("FlowLayoutView").frame().height(), 20);
}

}  // namespace
}  // namespace orvane
