/*
 * Drives the pan recogniser by hand over small fake view trees. The tests set velocity, state and
 * translation themselves and call the delegate check and the action in the order a real drag
 * would, then compare the reported events and the calls made on the scroll view. The neighbour
 * lookup for vectors is tested at the end.
 */
#include "app/views/design/horizontal_pan_recognizer.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct FakeView : PanTouchView {
    FakeView* parent = nullptr;
    PanTouchView* hit = nullptr;  // what a hit test inside answers (self when null)
    PanTouchView* superview() const override { return parent; }
    PanTouchView* hitTest(ui::Point) override { return hit ? hit : this; }
};

struct FakeScroll : PanScrollView {
    FakeView* parent = nullptr;
    ui::Float content = 300, bounds = 300;
    GestureRecognizerState state = GestureRecognizerState::possible;
    // Keeps the calls in order, so a test can tell off-then-on from the reverse.
    std::vector<bool> enabledChanges;
    PanTouchView* superview() const override { return parent; }
    PanTouchView* hitTest(ui::Point) override { return this; }
    ui::Float contentWidth() const override { return content; }
    ui::Float boundsWidth() const override { return bounds; }
    GestureRecognizerState panState() const override { return state; }
    void setPanEnabled(bool e) override { enabledChanges.push_back(e); }
};

// The touch lands on a row inside a scroll view inside the recogniser's view.
struct RowInScroll : FakeView {
    // A scroll view is not a FakeView and cannot go into the inherited parent pointer, so the row
    // keeps its own link and overrides the way up.
    FakeScroll* scroll = nullptr;
    PanTouchView* superview() const override { return scroll; }
};

TEST(HorizontalPanRecognizerTest, ClaimsOnlyClearlyHorizontalDragsOutsideHorizontalScrollers) {
    struct Case {
        const char* name;
        ui::Size velocity;
        ui::Float content;  // of the scroll view the touch starts in
        bool begins;
    };
    // With a vertical speed of 300 the limit is 1.5 × 300 = 450, which 450 does not exceed and 460
    // does. The scroll view is 300 wide and one point of excess is tolerated, so content of 301
    // lets the drag begin and 302 refuses it.
    const Case cases[] = {
        {"45 degrees", {300, 300}, 300, false},
        {"exactly 1.5 times", {450, 300}, 300, false},
        {"clearly horizontal in a vertical list", {460, 300}, 300, true},
        {"leftwards counts the same", {-800, 100}, 300, true},
        {"inside a horizontally scrollable list", {800, 10}, 302, false},
        {"a content one point wider still counts as fitting", {800, 10}, 301, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeView root;
        FakeScroll scroll;
        scroll.parent = &root;
        scroll.content = c.content;
        RowInScroll row;
        row.scroll = &scroll;
        // The hit test on the root now answers the row, and the walk upwards goes from the row to
        // the scroll view and stops at the root.
        root.hit = &row;
        HorizontalPanRecognizer pan;
        auto coordinator = pan.makeCoordinator();
        auto made = pan.makeRecognizer(coordinator);
        made.recognizer->view = &root;
        made.recognizer->velocity = c.velocity;
        EXPECT_EQ(coordinator->gestureRecognizerShouldBegin(*made.recognizer), c.begins);
        // Only the scroll view is collected, not the row or the root. The coordinator is new in
        // each round, so a refusal leaves the list empty.
        EXPECT_EQ(coordinator->verticalScrollViews.size(), c.begins ? 1u : 0u);
        EXPECT_TRUE(coordinator->shouldRecognizeSimultaneously(*made.recognizer, *made.recognizer));
    }
    // This one has a view, so it can only be refused for not being a pan recogniser.
    GestureRecognizer notPan;
    FakeView v;
    notPan.view = &v;
    EXPECT_FALSE(HorizontalPanRecognizer::Coordinator().gestureRecognizerShouldBegin(notPan));
    PanGestureRecognizer detached;
    // The speed alone would qualify, which leaves the missing view as the reason for the refusal.
    detached.velocity = {900, 0};
    EXPECT_FALSE(HorizontalPanRecognizer::Coordinator().gestureRecognizerShouldBegin(detached)) << "no view";
}

TEST(HorizontalPanRecognizerTest, BeginningCancelsTheListsScrollingAndReportsTranslations) {
    FakeView root;
    FakeScroll scroll;
    scroll.parent = &root;
    RowInScroll row;
    row.scroll = &scroll;
    root.hit = &row;
    std::vector<std::string> events;
    HorizontalPanRecognizer pan{[&](ui::Float x) { events.push_back("changed " + std::to_string(int(x))); },
                                [&](ui::Float x, ui::Float v) {
                                    events.push_back("ended " + std::to_string(int(x)) + " " + std::to_string(int(v)));
                                }};
    auto coordinator = pan.makeCoordinator();
    auto r = pan.makeRecognizer(coordinator).recognizer;
    r->view = &root;
    r->velocity = {900, 20};
    ASSERT_TRUE(coordinator->gestureRecognizerShouldBegin(*r));
    // Set after the check on purpose: the scroll view's state is read when the began state is
    // handled, not when the views are collected.
    scroll.state = GestureRecognizerState::began;  // the list had started scrolling
    r->state = GestureRecognizerState::began;
    r->translation = {12, 3};
    pan.handle(*r, *coordinator);
    // The order matters, since the reverse would leave the list's own pan switched off.
    EXPECT_EQ(scroll.enabledChanges, (std::vector<bool>{false, true}));
    EXPECT_TRUE(coordinator->verticalScrollViews.empty());
    r->state = GestureRecognizerState::changed;
    r->translation = {-40, 9};
    pan.handle(*r, *coordinator);
    r->state = GestureRecognizerState::ended;
    r->translation = {-90, 0};
    r->velocity = {-650, 30};
    pan.handle(*r, *coordinator);
    // Translation and velocity still hold -90 and -650 from the step before, yet the expected
    // event is "ended 0 0".
    r->state = GestureRecognizerState::cancelled;
    pan.handle(*r, *coordinator);
    r->state = GestureRecognizerState::possible;
    pan.handle(*r, *coordinator);
    // Five calls give four events, because the possible state reports nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"changed 12", "changed -40", "ended -90 -650", "ended 0 0"}));

    // A list that was not scrolling is left alone.
    FakeScroll idle;
    // The list is filled by hand in place of the delegate check. The events were compared earlier
    // because this began state reports a translation too.
    coordinator->verticalScrollViews = {&idle};
    r->state = GestureRecognizerState::began;
    pan.handle(*r, *coordinator);
    EXPECT_TRUE(idle.enabledChanges.empty());
}

TEST(HorizontalPanRecognizerTest, AdjacentElement) {
    // The value 2 stands at index 1 and index 3. Using the first gives 3 after it and 1 before it;
    // the last would have nothing after it.
    const std::vector<int> pages{1, 2, 3, 2};
    EXPECT_EQ(adjacentElement(1, pages, true), std::nullopt);
    EXPECT_EQ(adjacentElement(1, pages, false), 2);
    EXPECT_EQ(adjacentElement(2, pages, false), 3) << "the first occurrence counts";
    EXPECT_EQ(adjacentElement(2, pages, true), 1);
    EXPECT_EQ(adjacentElement(9, pages, false), std::nullopt);
    const std::vector<std::string> last{"a", "b"};
    // The literals are wrapped in std::string because the element and the vector must deduce the
    // same type.
    EXPECT_EQ(adjacentElement(std::string("b"), last, false), std::nullopt);
    EXPECT_EQ(adjacentElement(std::string("x"), std::vector<std::string>{}, true), std::nullopt);
}

}  // namespace
}  // namespace orvane
