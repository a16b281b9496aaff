/*
 * Checks the layout engine by running small view trees in a HeadlessHost and comparing the frames
 * it reports with numbers worked out by hand. A table of cases covers stacks, frames, grids and
 * alignment guides: the host lays a tree out for a given screen, then elements are looked up by
 * identifier. Other tests call the text measurer and the grid track resolver directly, or drive a
 * custom Layout, safe areas and lazy lists. The list tests count callbacks through captured
 * counters, so that the cost of a frame is checked along with its result.
 */
#include <gtest/gtest.h>

#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// The second member holds the safe area insets. They are zero here, so frames are worked out
// against the whole screen; the safe area test builds its own Options.
HeadlessHost::Options screen(Float w, Float h) { return {{w, h}, {0, 0, 0, 0}}; }

// A colour has no size of its own and fills what it is offered, so the frame of a bare box shows
// the space its parent gave it.
AnyView box(const char* id) { return ColorView(Color::red()).accessibilityIdentifier(id); }

// A column that rows of different stacks line up on: by default their leading edge.
struct ValueColumn {
    // Used for a child that sets no guide of its own, like box c in the custom alignment case,
    // which therefore starts exactly on the line.
    static Float defaultValue(const ViewDimensions& d) { return d[HorizontalAlignment::leading]; }
};
// The rows and the enclosing stack must name this same constant, or the guides set in the rows
// have no effect on the stack.
inline constexpr auto valueColumn = HorizontalAlignment::custom<ValueColumn>();

// The guide is set on the value box inside the row, yet an outer VStack can align on it. In the
// box's own space it is 0; seen from the row it is shifted by the box's position, which with no
// spacing is keyWidth.
AnyView keyValueRow(const char* key, Float keyWidth, const char* value) {
    return HStack(HStackOptions{.spacing = 0.0},
                  {box(key).frame(keyWidth, 10),
                   alignmentGuide(box(value).frame(30, 10), valueColumn,
                                  [](const ViewDimensions& d) { return d[HorizontalAlignment::leading]; })});
}

struct FrameCase {
    const char* name;
    // A factory rather than a view, so the tree is built when the case runs and not while the
    // table of cases is being set up.
    std::function<AnyView()> view;
    Size screen;
    // Identifiers with their frames in screen coordinates. Elements that are not listed go
    // unchecked.
    std::vector<std::pair<const char*, Rect>> expected;
};

class LayoutFrames : public ::testing::TestWithParam<FrameCase> {};

// Expected frames worked out by hand from the layout rules (default spacing 8; text glyphs are
// 0.5 x size wide, lines 1.2 x size high; body text is 17 points).
TEST_P(LayoutFrames, MatchesHandComputedFrames) {
    const auto& c = GetParam();
    HeadlessHost host(c.view(), screen(c.screen.width, c.screen.height));
    for (auto& [id, rect] : c.expected) {
        // A missing element ends the case here, since there is no frame to read. A wrong frame is
        // reported without stopping, so one run shows the mismatches of the remaining elements
        // too.
        auto e = host.findById(id);
        ASSERT_TRUE(e) << c.name << ": no " << id << "\n" << host.dump();
        Rect f = e.frame();
        // Compared with a tolerance because sizes such as 20.4 have no exact binary form and pick
        // up rounding when summed.
        EXPECT_TRUE(std::abs(f.minX() - rect.minX()) < 1e-6 && std::abs(f.minY() - rect.minY()) < 1e-6 &&
                    std::abs(f.width() - rect.width()) < 1e-6 && std::abs(f.height() - rect.height()) < 1e-6)
            << c.name << ": " << id << " is " << f << ", expected " << rect << "\n"
            << host.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LayoutFrames,
    ::testing::Values(
        FrameCase{"spacer takes what fixed children leave",
                  [] { return HStack({box("a").frame(50, 20), Spacer().accessibilityIdentifier("s"), box("b").frame(30, 20)}); },
                  {300, 100},
                  {{"a", Rect(0, 40, 50, 20)}, {"s", Rect(58, 50, 204, 0)}, {"b", Rect(270, 40, 30, 20)}}},
        FrameCase{"spacer minimum length holds in a crowded stack",
                  // 10 points left for a spacer of at least 20 and a box of at most 30: the box, less
                  // flexible, takes half (5); the spacer keeps its 20 and the stack overflows to 115.
                  [] { return HStack(HStackOptions{.spacing = 0.0}, {box("a").frame(90, 10), Spacer(20).accessibilityIdentifier("s"), box("b").frame(FlexFrame{.minWidth = 0.0, .maxWidth = 30.0})}); },
                  {100, 10},
                  {{"a", Rect(-7.5, 0, 90, 10)}, {"s", Rect(82.5, 5, 20, 0)}, {"b", Rect(102.5, 0, 5, 10)}}},
        FrameCase{"higher layout priority is offered the space first",
                  [] {
                      // The high box is served first but cannot take the other's minimum: 150 - 20
                      // leaves it 130, and the low box gets the remaining 20.
                      return HStack(HStackOptions{.spacing = 0.0},
                                    {box("low").frame(FlexFrame{.minWidth = 20.0, .maxWidth = 200.0}),
                                     box("high").frame(FlexFrame{.minWidth = 20.0, .maxWidth = 200.0}).layoutPriority(1)});
                  },
                  {150, 50},
                  {{"low", Rect(0, 0, 20, 50)}, {"high", Rect(20, 0, 130, 50)}}},
        FrameCase{"equal flexible children split evenly; the rigid one goes first",
                  [] { return HStack(HStackOptions{.spacing = 10.0}, {box("a"), box("fixed").frame(40, 40), box("b")}); },
                  {300, 60},
                  {{"a", Rect(0, 0, 120, 60)}, {"fixed", Rect(130, 10, 40, 40)}, {"b", Rect(180, 0, 120, 60)}}},
        FrameCase{"vstack alignment and spacing",
                  [] {
                      // The stack is 100 wide and 10 + 4 + 10 = 24 high, so centring puts it at
                      // (50, 38). Box b follows at 38 + 10 + 4 = 52 and shares a's leading edge.
                      return VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 4.0},
                                    {box("a").frame(100, 10), box("b").frame(50, 10)});
                  },
                  {200, 100},
                  {{"a", Rect(50, 38, 100, 10)}, {"b", Rect(50, 52, 50, 10)}}},
        FrameCase{"min and max frames",
                  [] {
                      // "abc" is 3 x 8.5 = 25.5 wide and 17 x 1.2 = 20.4 high, and three such
                      // lines fill the 61.2 points. The identifiers of the first two sit on the
                      // frame, not on the text: a minimum alone stops at 100, while an infinite
                      // maximum takes the whole 300.
                      return VStack(VStackOptions{.spacing = 0.0},
                                    {Text("abc").frame(FlexFrame{.minWidth = 100.0}).accessibilityIdentifier("min"),
                                     Text("abc").frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()}).accessibilityIdentifier("max"),
                                     Text("abc").accessibilityIdentifier("t")});
                  },
                  {300, 61.2},
                  {{"min", Rect(100, 0, 100, 20.4)}, {"max", Rect(0, 20.4, 300, 20.4)}, {"t", Rect(137.25, 40.8, 25.5, 20.4)}}},
        FrameCase{"fixed frame centres its content; text wraps inside",
                  [] { return Text("ab cd").frame(20, 60).accessibilityIdentifier("f"); },
                  {100, 100},
                  {{"f", Rect(40, 20, 20, 60)}}},
        FrameCase{"fixedSize lets text overflow its frame",
                  [] { return Text("hello world").fixedSize().accessibilityIdentifier("t").frame(30, 30); },
                  {100, 100},
                  {{"t", Rect(3.25, 39.8, 93.5, 20.4)}}},
        FrameCase{"padding per edge and offset",
                  [] { return box("c").frame(10, 10).padding(EdgeInsets{1, 2, 3, 4}).offset(5, -5).accessibilityIdentifier("p"); },
                  {100, 100},
                  {{"p", Rect(42, 43, 16, 14)}, {"c", Rect(49, 39, 10, 10)}}},
        FrameCase{"zstack aligns and sizes to its largest child",
                  [] { return ZStack(Alignment::bottomTrailing(), {box("big").frame(80, 60), box("small").frame(20, 10)}); },
                  {100, 100},
                  {{"big", Rect(10, 20, 80, 60)}, {"small", Rect(70, 70, 20, 10)}}},
        FrameCase{"overlay and background follow their content",
                  [] {
                      // The overlay keeps its own 10 x 10 and sits in c's top-left corner; the
                      // background has no frame and fills c's 40 x 20. Neither changes where c
                      // itself lands.
                      return box("c").frame(40, 20).overlay(box("o").frame(10, 10), Alignment::topLeading())
                          .background(box("bg"), Alignment::center());
                  },
                  {100, 100},
                  {{"c", Rect(30, 40, 40, 20)}, {"o", Rect(30, 40, 10, 10)}, {"bg", Rect(30, 40, 40, 20)}}},
        FrameCase{"grid of flexible columns",
                  [] {
                      // GridOptions spacing separates the rows, while columns keep the default gap
                      // of 8: (316 - 2 x 8) / 3 = 100, with columns at 0, 108 and 216. Index 5 is
                      // row 1, column 2, so g5 is at (216, 50).
                      return LazyVGrid({GridItem::flexible(), GridItem::flexible(), GridItem::flexible()}, GridOptions{.spacing = 10.0},
                                       {ForEach(7, [](std::size_t i) { return box(("g" + std::to_string(i)).c_str()).frame(std::nullopt, 40); })});
                  },
                  {316, 140},
                  {{"g0", Rect(0, 0, 100, 40)}, {"g3", Rect(0, 50, 100, 40)}, {"g5", Rect(216, 50, 100, 40)}, {"g6", Rect(0, 100, 100, 40)}}},
        FrameCase{"adaptive grid fits as many columns as its minimum allows",
                  [] {
                      // Three columns of 80 with gaps of 8 need 256 and four need 344, so three
                      // fit in 316. They then stretch to (316 - 16) / 3 = 100, and g3 wraps to the
                      // second row.
                      return LazyVGrid({GridItem::adaptive(80)}, GridOptions{.spacing = 0.0},
                                       {ForEach(4, [](std::size_t i) { return box(("g" + std::to_string(i)).c_str()).frame(std::nullopt, 30); })});
                  },
                  {316, 60},
                  {{"g0", Rect(0, 0, 100, 30)}, {"g2", Rect(216, 0, 100, 30)}, {"g3", Rect(0, 30, 100, 30)}}},
        FrameCase{"fixed and flexible grid columns",
                  [] {
                      // The fixed column is taken off first: 316 - 50 - 8 = 258 is left for the
                      // flexible one, which starts at 58.
                      return LazyVGrid({GridItem::fixed(50), GridItem::flexible()}, GridOptions{.spacing = 0.0},
                                       {ForEach(2, [](std::size_t i) { return box(i ? "b" : "a").frame(std::nullopt, 20); })});
                  },
                  {316, 20},
                  {{"a", Rect(0, 0, 50, 20)}, {"b", Rect(58, 0, 258, 20)}}},
        FrameCase{"a leading guide at the middle pushes the other child right",
                  // b's guide 25, a's 0: the line is at 25, the stack 25 + max(100, 25) wide.
                  [] {
                      // Centred in 200, the 125-wide stack starts at 37.5. That is b's edge; the
                      // line, and with it a's edge, is 25 further at 62.5.
                      return VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0.0},
                                    {box("a").frame(100, 10),
                                     alignmentGuide(box("b").frame(50, 10), HorizontalAlignment::leading,
                                                    [](const ViewDimensions& d) { return d.width / 2; })});
                  },
                  {200, 100},
                  {{"a", Rect(62.5, 40, 100, 10)}, {"b", Rect(37.5, 50, 50, 10)}}},
        FrameCase{"a top guide at the bottom hangs the child above the others",
                  [] {
                      // b's guide is 20 and a's is 0, so the line lies 20 below the stack's top
                      // and the stack is 20 + 40 = 60 high. Centred, it starts at 20, which is b's
                      // top, and a hangs from the line at 40.
                      return HStack(HStackOptions{.alignment = VerticalAlignment::top, .spacing = 0.0},
                                    {box("a").frame(20, 40),
                                     alignmentGuide(box("b").frame(20, 20), VerticalAlignment::top,
                                                    [](const ViewDimensions& d) { return d[VerticalAlignment::bottom]; })});
                  },
                  {100, 100},
                  {{"a", Rect(30, 40, 20, 40)}, {"b", Rect(50, 20, 20, 20)}}},
        FrameCase{"a custom alignment lines up views in different stacks",
                  // Rows 70 and 110 wide with their value column at 40 and 80, and a box with only
                  // the default (its leading edge): the line is at 80, the stack 80 + 60 wide.
                  [] {
                      // The 140-wide stack starts at 30, so the line is at 110. Each key begins
                      // its own width to the left of it: 110 - 40 = 70 and 110 - 80 = 30.
                      return VStack(VStackOptions{.alignment = valueColumn, .spacing = 0.0},
                                    {keyValueRow("k1", 40, "v1"), keyValueRow("k2", 80, "v2"), box("c").frame(60, 10)});
                  },
                  {200, 100},
                  {{"k1", Rect(70, 35, 40, 10)}, {"v1", Rect(110, 35, 30, 10)}, {"k2", Rect(30, 45, 80, 10)},
                   {"v2", Rect(110, 45, 30, 10)}, {"c", Rect(110, 55, 60, 10)}}},
        FrameCase{"zstack guides on both axes; padding offsets a guide below it",
                  // b's leading guide -10 (so it sits 10 right of a); c's top guide is its 5-point
                  // top padding plus 0, so its box lines up with a's top and the line is at 5:
                  // the stack is 5 + 50 high.
                  [] {
                      // Centred, the 55-high stack starts at 22.5 and its top line is at 27.5,
                      // where a, b and c's inner box all begin. On the other axis b's guide of -10
                      // puts it at 25 + 10 = 35 without widening the stack, as it still ends
                      // inside a.
                      return ZStack(Alignment::topLeading(),
                                    {box("a").frame(50, 50),
                                     alignmentGuide(box("b").frame(20, 20), HorizontalAlignment::leading, [](const ViewDimensions&) { return -10.0; }),
                                     alignmentGuide(box("c").frame(10, 10), VerticalAlignment::top, [](const ViewDimensions&) { return 0.0; })
                                         .padding(EdgeInsets{5, 0, 0, 0})});
                  },
                  {100, 100},
                  {{"a", Rect(25, 27.5, 50, 50)}, {"b", Rect(35, 27.5, 20, 20)}, {"c", Rect(25, 27.5, 10, 10)}}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names and needs
        // them unique, so case names must still differ once their punctuation and spaces have
        // become underscores.
        std::string n = info.param.name;
        // Taken by reference so that the replacement edits n itself. The cast is needed because
        // isalnum is undefined for negative char values.
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(TextMeasurer, WrapsTruncatesAndShrinks) {
    DefaultTextMeasurer m;
    TextLayoutRequest r;
    r.runs = {{"hello world foo", Font::system(10)}};  // glyph 5 wide, line 12 high
    // "hello world" is 11 x 5 = 55 points, exactly the width, so this also pins down that a line
    // may fill the width completely. The space at the break belongs to neither line.
    r.width = 55;
    auto res = m.layout(r);
    EXPECT_EQ(res.lines, (std::vector<std::string>{"hello world", "foo"}));
    EXPECT_EQ(res.size, (Size{55, 24}));

    // The same request is reused and tightened step by step. In one line the ellipsis counts as a
    // glyph, which leaves room for ten others.
    r.lineLimit = 1;
    res = m.layout(r);
    EXPECT_TRUE(res.truncated);
    EXPECT_EQ(res.lines, (std::vector<std::string>{"hello worl\u2026"}));

    // Allowing the text to shrink takes precedence over cutting it. The whole string at 10 points
    // needs 75, and a scale of 0.74 would still need 55.5, so 0.73 is the largest hundredth that
    // fits.
    r.minimumScaleFactor = 0.5;
    res = m.layout(r);
    EXPECT_FALSE(res.truncated);
    EXPECT_DOUBLE_EQ(res.scale, 0.73);  // 15 glyphs x 5 x 0.73 = 54.75 <= 55
    EXPECT_EQ(res.lines.size(), 1u);

    struct Mode {
        TruncationMode mode;
        const char* line;
        // Expected width of the cut line. The head case is 50 and not 55 because the ten graphemes
        // kept begin with a space, which is dropped after the ellipsis.
        Float width;
    };
    // 55 points hold ten 5-point graphemes and the ellipsis.
    for (auto [mode, line, width] :
         {Mode{TruncationMode::tail, "hello worl\u2026", 55}, Mode{TruncationMode::head, "\u2026world foo", 50},
          Mode{TruncationMode::middle, "hello\u2026d foo", 55}}) {
        // A fresh request, not a copy of r: r now carries a minimum scale of 0.5, and the text
        // would shrink to fit instead of being cut.
        TextLayoutRequest t;
        t.runs = r.runs;
        t.width = 55;
        t.lineLimit = 1;
        t.truncation = mode;
        auto cut = m.layout(t);
        EXPECT_TRUE(cut.truncated);
        EXPECT_EQ(cut.lines, (std::vector<std::string>{line}));
        EXPECT_EQ(cut.size, (Size{width, 12}));
    }
    {
        // Three lines' worth in two: the second takes the rest ("cccc dddd eeee") and is cut
        // at its head, keeping the last eight graphemes.
        TextLayoutRequest t;
        t.runs = {{"aaaa bbbb cccc dddd eeee", Font::system(10)}};
        // Nine graphemes a line: "aaaa bbbb" fills the first exactly, and the second holds the
        // ellipsis plus eight.
        t.width = 45;
        t.lineLimit = 2;
        t.truncation = TruncationMode::head;
        auto cut = m.layout(t);
        EXPECT_EQ(cut.lines, (std::vector<std::string>{"aaaa bbbb", "\u2026ddd eeee"}));
    }

    TextLayoutRequest runs;
    runs.runs = {{"ab", Font::system(10)}, {"cd", Font::system(20)}};
    auto two = m.layout(runs);
    EXPECT_EQ(two.size, (Size{30, 24}));  // 2x5 + 2x10 wide; the taller run sets the line
}

// Checks that the line limit and truncation mode set on a view reach the measurer, which the test
// above calls directly.
TEST(TextMeasurer, TruncationModeReachesTheMeasurerFromTheEnvironment) {
    HeadlessHost host(Text("abcdefghij").lineLimit(1).truncationMode(TruncationMode::middle).frame(50, 30),
                      screen(100, 100));
    // 17-point graphemes are 8.5 wide: four of them and the ellipsis fit in 50.
    auto* info = textLayoutOf(host.get("abcdefghij").require());
    // A fatal check, because the pointer is dereferenced right below.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->lines, (std::vector<std::string>{"ab\u2026ij"}));
    EXPECT_TRUE(info->truncated);
}

TEST(GridTracks, ClampedFlexibleColumnsGiveSpaceBack) {
    // An even split would give each column 150. The first is capped at 50, and the 100 it cannot
    // use must go to the second instead of being lost.
    auto w = resolveGridTracks({GridItem::flexible(10, 50), GridItem::flexible()}, 300, 0);
    EXPECT_EQ(w, (std::vector<Float>{50, 250}));
}

// A flow layout as screens write one with the Layout protocol: children at their ideal sizes,
// wrapping when the next one would pass the width, at most maxRows rows.
struct FlowLayout final : Layout {
    Float spacing = 10;
    // Values below 1 are treated as 1 in compute, so the first row is always available.
    int maxRows = 2;
    struct Flow {
        Size size;
        // One entry per subview, in subview order; an empty one marks a child left out because the
        // rows ran out.
        std::vector<std::optional<Point>> points;
    };
    // Both sizing and placing go through this, and nothing is cached between them. They agree as
    // long as they are given the same proposal and the children answer alike.
    Flow compute(const ProposedSize& p, const LayoutSubviews& subs) const {
        // With no width proposed nothing ever wraps, and the children form a single row.
        Float avail = p.width.value_or(infinity);
        // Starts with one empty row so that rows.back() is valid from the first child on, and also
        // when there are no children.
        std::vector<std::vector<std::size_t>> rows(1);
        Float x = 0;
        std::size_t placed = 0;
        for (std::size_t i = 0; i < subs.size(); ++i) {
            Float w = subs[i].sizeThatFits(ProposedSize::unspecified()).width;
            // x already includes the gap after the previous child, so x + w is this child's right
            // edge. The test for an empty row lets a child wider than the space stand alone in its
            // row instead of opening another one for it.
            if (x + w > avail && !rows.back().empty()) {
                // Leaves the loop altogether, so later children are left out too, even one narrow
                // enough for the current row.
                if (static_cast<int>(rows.size()) >= std::max(1, maxRows)) break;
                rows.emplace_back();
                x = 0;
            }
            rows.back().push_back(i);
            x += w + spacing;
            ++placed;
        }
        Flow f;
        // New entries start out empty, so children the loop above never reached need no further
        // marking.
        f.points.resize(subs.size());
        Float y = 0, widest = 0;
        for (auto& row : rows) {
            Float rx = 0, rh = 0;
            for (auto i : row) {
                // Asks with the same unspecified proposal as the wrapping loop, so the positions
                // rest on the widths that decided the rows.
                Size s = subs[i].sizeThatFits(ProposedSize::unspecified());
                f.points[i] = Point{rx, y};
                rx += s.width + spacing;
                rh = std::max(rh, s.height);
            }
            // rx ends with one gap too many, which is taken off. An empty row has no gap to remove
            // and would otherwise come out as -spacing.
            widest = std::max(widest, row.empty() ? 0 : rx - spacing);
            y += rh + spacing;
        }
        // The last row's gap is removed as well; with no children that gives 0 + 10 - 10 = 0 high.
        // The width is capped at the offer, so one oversized child does not make the layout report
        // more than it was given.
        f.size = {std::min(avail, widest), y - spacing};
        return f;
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutSubviews& subs) const override {
        return compute(p, subs).size;
    }
    void placeSubviews(const Rect& b, const ProposedSize& p, const LayoutSubviews& subs) const override {
        // Points are relative to the layout's own corner, hence the bounds' origin is added below.
        // Wrapping follows the proposal's width, not the width of the bounds.
        auto f = compute(p, subs);
        for (std::size_t i = 0; i < subs.size(); ++i) {
            // Children left out are still placed, so that no subview goes without a position: they
            // go to the bounds' origin with a zero proposal.
            if (f.points[i])
                subs[i].place({b.minX() + f.points[i]->x, b.minY() + f.points[i]->y}, UnitPoint::topLeading(),
                              ProposedSize::unspecified());
            else
                subs[i].place(b.origin, UnitPoint::topLeading(), ProposedSize::zero());
        }
    }
};

TEST(CustomLayout, FlowWrapsAndHidesWhatPassesItsRows) {
    FlowLayout flow;
    flow.maxRows = 2;
    auto chip = [](const char* id, Float h) { return box(id).frame(40, h); };
    // After a and b, x is 2 x (40 + 10) = 100, and c would end at 140, past the 100 offered, so it
    // wraps. After d the same happens to e, but two rows are already in use.
    HeadlessHost host(CustomLayout(flow, {chip("a", 20), chip("b", 30), chip("c", 20), chip("d", 20), chip("e", 20)})
                          .accessibilityIdentifier("flow"),
                      screen(100, 200));
    // Rows: a b | c d ; e left out. Row heights 30 and 20, spacing 10: 90 x 60, centred.
    EXPECT_EQ(host.getById("flow").frame(), Rect(5, 70, 90, 60));
    EXPECT_EQ(host.getById("a").frame(), Rect(5, 70, 40, 20));
    // b is the tallest of its row and sets its height; a keeps the row's top rather than being
    // centred. The next row therefore starts at 70 + 30 + 10 = 110.
    EXPECT_EQ(host.getById("b").frame(), Rect(55, 70, 40, 30));
    EXPECT_EQ(host.getById("c").frame(), Rect(5, 110, 40, 20));
    EXPECT_EQ(host.getById("d").frame(), Rect(55, 110, 40, 20));
    // Left out: parked at the top-left corner of the bounds.
    EXPECT_EQ(host.getById("e").frame().origin, (Point{5, 70}));
}

TEST(SafeArea, IgnoringItReachesTheScreenEdgesAndGeometryReadsInsets) {
    // Filled in by the GeometryReader's closure through a reference, so it is declared before the
    // host that runs the closure.
    EdgeInsets seen;
    HeadlessHost::Options o{{390, 844}, {47, 0, 34, 0}};
    HeadlessHost host(ZStack({box("bg").ignoresSafeArea(), GeometryReader([&seen](const GeometryProxy& g) {
                                                               seen = g.safeAreaInsets;
                                                               return box("inner");
                                                           }).ignoresSafeArea(),
                              box("safe")}),
                      o);
    EXPECT_EQ(host.getById("bg").frame(), Rect(0, 0, 390, 844));
    // Between the insets 844 - 47 - 34 = 763 points remain, starting at 47. The sibling that
    // ignores the safe area does not pull this one out of it.
    EXPECT_EQ(host.getById("safe").frame(), Rect(0, 47, 390, 763));
    // The reader itself ignores the safe area, and its proxy must still report the insets, so that
    // content can avoid them by hand.
    EXPECT_EQ(seen, (EdgeInsets{47, 0, 34, 0}));
}

TEST(LazyList, BuildsOnlyVisibleRowsAndScrollsToARow) {
    std::vector<int> ids(2000);
    for (int i = 0; i < 2000; ++i) ids[i] = i;
    // Counts calls of the row builder, which shows how many rows were really created out of the
    // 2000.
    int built = 0;
    HeadlessHost host(ScrollViewReader([&](const ScrollViewProxy& proxy) {
                          // The action runs on a later tap, after this closure has returned, so it
                          // captures the proxy by value.
                          return VStack({Button("jump", [proxy] { proxy.scrollTo(ID(1500)); }).frame(std::nullopt, 44),
                                         List({ForEach(
                                                  ids, [](int i) { return i; },
                                                  [&built](int i) {
                                                      ++built;
                                                      return Text("Row " + std::to_string(i)).frame(std::nullopt, 22);
                                                  })})
                                             .accessibilityIdentifier("list")});
                      }),
                      screen(390, 844));
    // Rows are 22 + 22 of insets = 44 high; about 18 fit below the button.
    EXPECT_TRUE(host.find("Row 0"));
    // The button's 44 and the default gap of 8 put the list's top at 52. The 792 points below hold
    // 792 / 44 = 18 rows, so 17 is the last one visible.
    EXPECT_TRUE(host.find("Row 17"));
    EXPECT_FALSE(host.find("Row 40"));
    // Deliberately loose: it leaves room for rows built beyond the edge or more than once, but
    // fails if the list builds its whole data.
    EXPECT_LT(built, 60);
    host.tap(host.get("jump"));
    EXPECT_TRUE(host.find("Row 1500")) << host.dump();
    // The window has to move, not just grow: rows scrolled far out of view are dropped.
    EXPECT_FALSE(host.find("Row 0"));
    // The row's top at the list's top (52), inside its 11-point inset; the text is centred in 22.
    EXPECT_NEAR(host.get("Row 1500").frame().minY(), 52 + 11 + 0.8, 1e-6);
}

// A long list over shared data: a frame after a state change looks at the rows on screen only.
struct LongList {
    // Shared and const, so copying the view copies a pointer and not the ids.
    std::shared_ptr<const std::vector<int>> ids;
    // Points at the test's counter, which the key closure raises before returning the id. The
    // counter has to outlive the host.
    int* keyCalls;
    // Changing it brings on a new frame while the ids stay the same. The button's label shows the
    // value, so the test can see that the frame has happened.
    State<int> tick{0};
    AnyView body() const {
        return ScrollViewReader([this](const ScrollViewProxy& proxy) {
            // The header row is held at 44 points, so the list starts at 52 as in the test above
            // and the same row arithmetic applies.
            return VStack({HStack({Button("tick " + std::to_string(*tick), [this] { tick = *tick + 1; }),
                                   Button("jump", [proxy] { proxy.scrollTo(ID(40000)); })})
                               .frame(std::nullopt, 44),
                           List({ForEach(
                               ids, [calls = keyCalls](int i) { return ++*calls, i; },
                               [](int i) { return Text("Row " + std::to_string(i)).frame(std::nullopt, 22); })})});
        });
    }
};

TEST(LazyList, AFrameOverSharedDataCostsTheVisibleRowsOnly) {
    auto ids = std::make_shared<std::vector<int>>(50000);
    for (int i = 0; i < 50000; ++i) (*ids)[i] = i;
    int keyCalls = 0;
    HeadlessHost host(AnyView(LongList{ids, &keyCalls}), screen(390, 844));
    EXPECT_TRUE(host.find("Row 17"));
    // Reset after the first frame, so that what is counted below is the cost of an update and not
    // of the initial build.
    keyCalls = 0;
    host.tap(host.get("tick 0"));
    EXPECT_TRUE(host.find("tick 1"));
    // About 18 rows are on screen, so 200 allows several passes over them, whereas a single pass
    // over the data would make 50,000 calls.
    EXPECT_LT(keyCalls, 200);
    // The window is found by position: row 40,000 lands where row 1,500 does in the short list.
    host.tap(host.get("jump"));
    EXPECT_TRUE(host.find("Row 40000")) << host.dump();
    EXPECT_FALSE(host.find("Row 0"));
    EXPECT_NEAR(host.get("Row 40000").frame().minY(), 52 + 11 + 0.8, 1e-6);
    // Ten rows below the target is well within the 18 that fit, which shows that the window is
    // filled beyond the row jumped to.
    EXPECT_TRUE(host.find("Row 40010"));
}

}  // namespace
}  // namespace ui
