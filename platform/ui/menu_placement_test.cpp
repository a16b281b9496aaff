/*
 * Checks where menus open and how large they get, first by calling the placement functions with
 * plain numbers and then through a headless host. The host tests build a small screen, open the
 * menu by tap, long press or key, and compare the card's frame with the control's frame and the
 * window margins. Later tests cover an alert, which must ignore its button's corner, and a menu
 * too tall for its window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/menu_placement.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// ---- the rules on their own, against frames worked out by hand for an 800 x 600 window (bounds
// inset 12 on each side; the menu 6 points from its control)

const Rect kBounds(12, 12, 776, 576);

TEST(MenuPlacement, OpensNextToItsSourceInsideTheWindow) {
    struct Case {
        const char* name;
        Rect source;
        Size menu;
        Rect expected;
    };
    // The bounds run from 12 to 788 across and 12 to 588 down. A source ending at 130 puts the
    // menu at 136 and leaves 452 below, so a height of 452 still fits. A source at 500 leaves 52
    // below, so a 200 high menu ends at 494 and starts at 294. When the source fills the window
    // neither side has room, and the menu's origin of 0, 0 is clamped to 12, 12.
    const Case cases[] = {
        {"room below: under the source, leading edges aligned", {100, 100, 80, 30}, {240, 200}, {100, 136, 240, 200}},
        {"exactly the room below", {100, 100, 80, 30}, {240, 452}, {100, 136, 240, 452}},
        {"no room below: above the source", {100, 500, 80, 30}, {240, 200}, {100, 294, 240, 200}},
        {"past the right edge: shifted left", {700, 100, 80, 30}, {240, 200}, {548, 136, 240, 200}},
        {"source partly off the left edge", {-40, 100, 80, 30}, {240, 200}, {12, 136, 240, 200}},
        {"wider than the window: the whole width", {300, 100, 80, 30}, {900, 100}, {12, 136, 776, 100}},
        {"taller than both sides, more room below", {100, 200, 80, 30}, {240, 800}, {100, 236, 240, 352}},
        {"taller than both sides, more room above", {100, 400, 80, 30}, {240, 800}, {100, 12, 240, 382}},
        {"bottom right corner: above and shifted left", {720, 550, 70, 30}, {240, 200}, {548, 344, 240, 200}},
        {"source fills the window: over it", {0, 0, 800, 600}, {240, 200}, {12, 12, 240, 200}},
    };
    for (const auto& c : cases) EXPECT_EQ(menuFrame(c.source, c.menu, kBounds), c.expected) << c.name;
}

TEST(MenuPlacement, WidthIsTheWidestRowWithinAMinimumAndTheWindow) {
    struct Case {
        Float ideal, available, expected;
    };
    // The minimum of 200 is itself capped by the available width, so 160 available gives 160
    // rather than 200. A negative width counts as 0, which makes both limits 0.
    const Case cases[] = {
        {120, 776, 200},   // short rows: the minimum
        {300, 776, 300},   // as wide as the widest row
        {620, 776, 620},   // long rows are not cut at a column's width
        {1000, 776, 776},  // wider than the window: its width, the text wraps
        {150, 160, 160},   // a window narrower than the minimum
        {90, -4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuWidth(c.ideal, c.available), c.expected) << c.ideal << " in " << c.available;
}

// ---- in a host

HeadlessHost::Options window(Size size) { return {size, EdgeInsets{}}; }

Rect menuCardFrame(HeadlessHost& host) {
    for (auto& p : host.presentations())
        if (p.kind == PresentationInfo::Kind::menu) return p.content->frame();
    // Records a failure without stopping the test, since a fatal assertion cannot be used in a
    // function that returns a value. The caller goes on with an empty frame.
    ADD_FAILURE() << "no menu open\n" << host.dump();
    return {};
}

// 80 and 120 characters: about 680 and 1020 points in the test measurer's 17-point text.
const std::string kLongRow(80, 'n');
const std::string kTooLongRow(120, 'w');

// The unlimited frame fills the window so the alignment can push the button into a corner, and the
// padding keeps it 20 points from the edges.
AnyView menuAt(Alignment corner, std::vector<AnyView> rows) {
    return Menu("Options", std::move(rows))
        .padding(20)
        .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = corner});
}

TEST(MenuPlacement, AMenuOpensAtItsButtonInEachCorner) {
    struct Case {
        const char* name;
        Alignment corner;
        bool below;
    };
    // A button in a bottom corner ends at 580, so a menu below it would start at 586 with 2 points
    // left before the margin at 588. It has to open above.
    const Case cases[] = {{"top left", Alignment::topLeading(), true},
                          {"top right", Alignment::topTrailing(), true},
                          {"bottom left", Alignment::bottomLeading(), false},
                          {"bottom right", Alignment::bottomTrailing(), false}};
    for (const auto& c : cases) {
        HeadlessHost host(menuAt(c.corner, {Button("Rename", [] {}), Button("Delete", [] {})}), window({800, 600}));
        // Read before the tap, so the expected position comes from the button as it was when the
        // menu opened.
        const Rect button = host.get("Options").frame();
        host.tap(host.get("Options"));
        const Rect menu = menuCardFrame(host);
        if (c.below)
            EXPECT_EQ(menu.minY(), button.maxY() + MenuMetrics::gap) << c.name;
        else
            EXPECT_EQ(menu.maxY(), button.minY() - MenuMetrics::gap) << c.name;
        EXPECT_GE(menu.minX(), MenuMetrics::margin) << c.name;
        EXPECT_LE(menu.maxX(), 800 - MenuMetrics::margin) << c.name;
        // The leading edges line up only while the menu ends by 788. Otherwise it is shifted left
        // until its right edge rests on the margin.
        if (menu.width() + button.minX() <= 800 - MenuMetrics::margin)
            EXPECT_EQ(menu.minX(), button.minX()) << c.name;
        else
            EXPECT_EQ(menu.maxX(), 800 - MenuMetrics::margin) << c.name;
        EXPECT_EQ(menu.width(), MenuMetrics::minWidth) << c.name;  // two short rows
        // Its rows lie inside the card.
        const Rect row = host.get("Delete").frame();
        EXPECT_GE(row.minY(), menu.minY()) << c.name;
        EXPECT_LE(row.maxY(), menu.maxY()) << c.name;
    }
}

TEST(MenuPlacement, ALongRowWidensTheMenuAndWrapsOnlyPastTheWindow) {
    HeadlessHost host(menuAt(Alignment::topLeading(), {Button("Short", [] {}), Button(kLongRow, [] {})}),
                      window({800, 600}));
    host.tap(host.get("Options"));
    const Rect row = host.get(kLongRow).frame();
    EXPECT_GT(row.width(), 460);
    EXPECT_LE(row.maxX(), menuCardFrame(host).maxX());
    // The short row in the same menu gives the height of one line, so no font measurement is
    // written into the test. The second host below compares against it too.
    const Float lineHeight = host.get("Short").frame().height();
    EXPECT_EQ(row.height(), lineHeight) << "one line";

    HeadlessHost narrow(menuAt(Alignment::topLeading(), {Button("Short", [] {}), Button(kTooLongRow, [] {})}),
                        window({800, 600}));
    narrow.tap(narrow.get("Options"));
    const Rect menu = menuCardFrame(narrow);
    // The text wants more than the 776 points between the margins, so the card takes exactly that
    // width and the row has to grow in height.
    EXPECT_EQ(menu.width(), 800 - 2 * MenuMetrics::margin);
    const Rect wrapped = narrow.get(kTooLongRow).frame();
    EXPECT_GT(wrapped.height(), lineHeight) << "wraps";
    EXPECT_LE(wrapped.maxX(), menu.maxX());
}

TEST(MenuPlacement, AContextMenuOpensAtThePressedView) {
    dispatch::ScopedVirtualClock clock;
    auto poster = [](const char* name) {
        return contextMenu(Text(name).frame(120, 160).accessibilityIdentifier(name), {Button("Remove", [] {})});
    };
    HeadlessHost host(
        HStack(HStackOptions{VerticalAlignment::center, 200.0}, {poster("First"), poster("Second")}).padding(20),
        window({800, 600}));
    const Rect second = host.getById("Second").frame();
    // Two 120 wide posters, the 200 gap and 20 of padding on each side make 480, centred in 800
    // from 160. The second poster starts at 160 + 20 + 120 + 200 = 500, and its 160 height is
    // centred in 600 from 220.
    EXPECT_EQ(second, Rect(500, 220, 120, 160));
    host.longPress(host.getById("Second"), 0.6);
    const Rect menu = menuCardFrame(host);
    EXPECT_EQ(menu.minX(), second.minX());
    EXPECT_EQ(menu.minY(), second.maxY() + MenuMetrics::gap);
}

// Puts the button that asks in the bottom right corner, so an alert placed like a menu would land
// far from the centre.
struct CornerAlert {
    State<bool> asking{false};
    AnyView body() const {
        return alert(Button("Ask", [this] { asking = true; })
                         .frame(FlexFrame{
                             .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottomTrailing()}),
                     "Sure?", asking.binding(), {});
    }
};

TEST(MenuPlacement, AnAlertOpenedInACornerStaysCentred) {
    HeadlessHost host(AnyView(CornerAlert{}), window({800, 600}));
    host.tap(host.get("Ask"));
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::alert));
    // The alert's card is taken from the last presentation; its centre must match that of the 800
    // by 600 window.
    const Rect card = host.presentations().back().content->frame();
    EXPECT_EQ(card.midX(), 400);
    EXPECT_EQ(card.midY(), 300);
}

// A menu taller than the window scrolls its rows; keys walk them and keep the focused one in
// sight; Escape and a tap outside close it as before.
TEST(MenuPlacement, ATallMenuIsCutToTheWindowAndKeepsTheFocusedRowInSight) {
    std::vector<AnyView> rows;
    std::string chosen;
    for (int i = 0; i < 30; ++i) {
        std::string title = "Row " + std::to_string(i);
        // The title is captured by value because it ends with the loop pass, while chosen is
        // captured by reference and outlives the host declared after it.
        rows.push_back(Button(title, [&chosen, title] { chosen = title; }));
    }
    // The spacers hold the button halfway down, so neither side of the 300 high window has room
    // for 30 rows.
    HeadlessHost host(VStack({Spacer(), Menu("Options", rows), Spacer()}), window({600, 300}));
    host.focus(host.get("Options"));
    host.pressKey(Key::returnKey);
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    // Read once and used for the whole walk below: scrolling must move the rows inside the card
    // and not the card itself.
    const Rect menu = menuCardFrame(host);
    EXPECT_GE(menu.minY(), MenuMetrics::margin);
    EXPECT_LE(menu.maxY(), 300 - MenuMetrics::margin);
    // Shorter than 30 rows put together, which shows that the menu was cut and did not merely fit.
    EXPECT_LT(menu.height(), 30 * host.get("Row 0").frame().height());

    host.pressKey(Key::down);
    // The limit of 40 steps is more than the 30 rows need, and ends the loop if the focus never
    // reaches the last one. The assertion after it tells the two endings apart.
    for (int i = 0; i < 40 && !host.get("Row 29").isFocused(); ++i) {
        host.pressKey(Key::down);
        const Rect f = host.focused().frame();
        EXPECT_GE(f.minY(), menu.minY()) << host.focused().text();
        EXPECT_LE(f.maxY(), menu.maxY()) << host.focused().text();
    }
    ASSERT_TRUE(host.get("Row 29").isFocused()) << host.dump();
    // Stepping back one row shows that the keys also work upwards, and makes the chosen row differ
    // from the last one reached.
    host.pressKey(Key::up);
    EXPECT_TRUE(host.get("Row 28").isFocused());
    host.pressKey(Key::returnKey);
    EXPECT_EQ(chosen, "Row 28");
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu)) << "choosing closes the menu";

    host.focus(host.get("Options"));
    host.pressKey(Key::returnKey);
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    host.pressKey(Key::escape);
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu));

    host.tap(host.get("Options"));
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    // Menu cards stay within 12 and 588 across and start at 12 or lower, so this point lies
    // outside the card wherever it opened.
    host.tap(Point{590, 5});  // outside the card
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu));
}

}  // namespace
}  // namespace ui
