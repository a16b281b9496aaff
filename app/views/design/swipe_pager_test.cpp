/*
 * Checks the pager in two layers: first the plain rules that turn a drag's distance and speed into
 * a page choice, then the built view driven through a headless host. The view tests share one
 * three-page screen of 300 x 200 points and run on a virtual clock, so time has to be advanced
 * after a drag before positions are read. The last test stands apart and measures where a filled
 * picture lands inside its box.
 */
#include "app/views/design/swipe_pager.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/foundation/url.h"
#include "platform/ui/host.h"

namespace orvane {
namespace {

// The table uses a width of 300, so the distance limit is 300 x 0.3 = 90, and a drag has to go
// past it, not just reach it. Speed can commit a shorter drag: -20 points at -600 moves on. At -80
// points and +900 the two disagree in direction, and the page stays.
TEST(SwipePagerRulesTest, SettleTarget) {
    struct Case {
        const char* name;
        double dx, vx;
        bool hasPrevious, hasNext;
        std::optional<bool> target;  // true: previous, false: next
    };
    const Case cases[] = {
        {"long pan left goes to the next page", -100, 0, true, true, false},
        {"long pan right goes to the previous page", 100, 0, true, true, true},
        {"exactly 0.3 of the width springs back", -90, 0, true, true, std::nullopt},
        {"short fast flick commits", -20, -600, true, true, false},
        {"flick against the drag springs back", -80, 900, true, true, std::nullopt},
        {"500 points a second is not fast enough", -20, -500, true, true, std::nullopt},
        {"no translation, fast to the right: previous", 0, 700, true, true, true},
        {"first page, pan right springs back however far", 280, 2000, false, true, std::nullopt},
        {"last page, pan left springs back", -280, -2000, true, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(swipe::settleTarget(c.dx, c.vx, 300, c.hasPrevious, c.hasNext), c.target) << c.name;
    EXPECT_EQ(swipe::settleTarget(-200, -900, 0, true, true), std::nullopt) << "no width yet: nothing commits";
    EXPECT_DOUBLE_EQ(swipe::dragOffset(-90, true), -90);
    // With no page on that side the content follows at a third of the drag: -90 becomes -30.
    EXPECT_DOUBLE_EQ(swipe::dragOffset(-90, false), -30);
}

TEST(SwipePagerRulesTest, NeighbourPage) {
    // The value 2 sits at positions 1 and 3. The first one decides, so the page after 2 is 3;
    // counting from the last one would give no next page.
    const std::vector<int> pages{1, 2, 3, 2};
    EXPECT_EQ(neighbourPage(2, true, pages), 1) << "around the first occurrence";
    EXPECT_EQ(neighbourPage(2, false, pages), 3);
    EXPECT_EQ(neighbourPage(1, true, pages), std::nullopt);
    EXPECT_EQ(neighbourPage(3, false, pages), 2);
    EXPECT_EQ(neighbourPage(9, false, pages), std::nullopt);
    EXPECT_EQ(neighbourPage(1, false, std::vector<int>{}), std::nullopt);
}

// The page lives in ui::State, so a committed swipe can write it through the binding and body is
// built again around the new page.
struct PagerScreen {
    ui::State<int> page{1};
    bool ready = true;
    ui::AnyView body() const {
        return ui::AnyView(
                   SwipePager<int>{
                       {1, 2, 3},
                       page.binding(),
                       ready,
                       NeighbourSizing::matchPage,
                       [](const int& p) { return ui::AnyView(ui::Text("Page " + std::to_string(p)).frame(300, 200)); }})
            .frame(300, 200);
    }
};

TEST(SwipePagerTest, APanSlidesToTheNeighbourAndTheEndsResist) {
    dispatch::ScopedVirtualClock clock;
    ui::HeadlessHost host(ui::AnyView(PagerScreen{}), ui::HeadlessHost::Options{ui::Size{300, 200}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_TRUE(host.find("Page 2")) << "the next page is previewed beside the current one";
    const double restingX = host.get("Page 1").frame().minX();
    // One page step is the 300-point width plus a 32-point gap, 332 in all.
    EXPECT_NEAR(host.get("Page 2").frame().minX(), restingX + 300 + 32, 0.5);

    // 200 points is well past the limit of 90, so only the missing neighbour holds page 1 in
    // place.
    host.drag(host.get("Page 1"), ui::Size{200, 0});  // toward the missing previous page
    host.advanceSeconds(1);
    EXPECT_TRUE(host.find("Page 1"));
    EXPECT_FALSE(host.find("Page 3"));

    host.drag(host.get("Page 1"), ui::Size{-200, 0});
    host.advanceSeconds(0.5);
    // Page 3 is built only as a direct neighbour, so finding it shows that page 2 has become the
    // current one.
    EXPECT_TRUE(host.find("Page 3")) << host.dump();
    EXPECT_NEAR(host.get("Page 2").frame().minX(), restingX, 0.5) << "the new page rests in place";
    EXPECT_NEAR(host.get("Page 1").frame().minX(), restingX - 332, 0.5) << "the old one is now the previous";
}

TEST(SwipePagerTest, WithoutNeighboursReadyNothingIsPreviewedButASwipeStillCommits) {
    dispatch::ScopedVirtualClock clock;
    PagerScreen screen;
    screen.ready = false;
    ui::HeadlessHost host(ui::AnyView(screen), ui::HeadlessHost::Options{ui::Size{300, 200}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_FALSE(host.find("Page 2"));
    // 40 points is below the limit of 90, so the second size has to bring about the commit.
    host.drag(host.get("Page 1"), ui::Size{-40, 0}, ui::Size{-800, 0});
    host.advanceSeconds(0.5);
    EXPECT_TRUE(host.find("Page 2"));
    // ready is still false after the commit, so the page just left is not kept as a preview.
    EXPECT_FALSE(host.find("Page 1"));
}

TEST(TopAnchoredFillTest, FillsTheBoxAndShowsTheTop) {
    dispatch::ScopedVirtualClock clock;
    struct Case {
        double aspect;
        double innerHeight;
    };
    // A 200 x 100 box: a square picture is 200 tall inside (cut at the bottom); one of aspect 4 is
    // exactly the box.
    for (const auto& c : {Case{1, 200}, Case{4, 100}}) {
        auto picture =
            ui::Image::url(*foundation::URL::fromString("https://art.test/p.png"), ui::Size{100 * c.aspect, 100})
                .resizable()
                .accessibilityIdentifier("art");
        ui::HeadlessHost host(ui::HStack({TopAnchoredFill{200, 100, c.aspect}.apply(picture), ui::Spacer()}),
                              ui::HeadlessHost::Options{ui::Size{400, 300}, ui::EdgeInsets{}});
        host.drain();
        auto frame = host.getById("art").frame();
        // The height is the larger of the box's 100 and 200 / aspect. Aspect 1 gives 200; aspect 4
        // would give 50 and leave half the box empty, so it stays at 100.
        EXPECT_NEAR(frame.height(), c.innerHeight, 0.5) << c.aspect;
        // The box starts at (300 - 100) / 2 = 100. A picture 200 tall that was centred in it would
        // start at 50 instead.
        EXPECT_NEAR(frame.minY(), 100, 0.5) << "top-anchored in the 300-point screen's centred box";
    }
}

}  // namespace
}  // namespace orvane
