/*
 * Checks the mini player's geometry as plain numbers, then its chrome in a headless host. The
 * geometry tests call the model directly with areas that are normal, too narrow or unknown. The
 * chrome tests build one screen in which picture and controls share a model, send it taps and
 * drags, and read back callback counts, the chosen corner and the picture's frame. Most expected
 * places come from a 1024 by 768 area, whose window is 338 by 190.
 */
#include "app/views/player/mini_player_support.h"

#include <gtest/gtest.h>

#include "platform/dispatch/test_clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using C = MiniPlayerCorner;
using M = MiniPlayerWindowModel;
using ui::Point;
using ui::Size;

// Covers both limits and the unknown width. 1272 gives 419.76, still under the upper limit, and
// only rounding makes it 420; 0 and -5 take the default 420, while a real width of 250 takes the
// minimum of 260.
TEST(MiniPlayerGeometry, WindowSizeFromTheAreasWidth) {
    struct Case {
        double width;
        Size expected;
    } cases[] = {
        {375, {260, 146}},  {1024, {338, 190}}, {1194, {394, 222}}, {1272, {420, 236}},
        {3000, {420, 236}}, {0, {420, 236}},    {-5, {420, 236}},   {250, {260, 146}},
    };
    for (const auto& c : cases) {
        // The area's height plays no part in the window's size.
        Size s = M::windowSize({c.width, 768});
        EXPECT_EQ(s.width, c.expected.width) << c.width;
        EXPECT_EQ(s.height, c.expected.height) << c.width;
    }
}

TEST(MiniPlayerGeometry, CornerOriginsAndClamping) {
    const Size area{1024, 768};
    // With the margin of 20, trailing x is 1024 - 20 - 338 = 666 and bottom y is 768 - 20 - 190 =
    // 558.
    struct Case {
        C corner;
        Point expected;
    } cases[] = {{C::bottomTrailing, {666, 558}},
                 {C::topLeading, {20, 20}},
                 {C::topTrailing, {666, 20}},
                 {C::bottomLeading, {20, 558}}};
    for (const auto& c : cases) {
        Point p = M::cornerOrigin(c.corner, area);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
    // Narrower than the window plus margins: the trailing corner rests outside; a drag is held in.
    EXPECT_EQ(M::cornerOrigin(C::topTrailing, {250, 768}).x, -30);
    M model;
    model.corner = C::topTrailing;
    model.dragChanged({-5, 0});
    // The drag asks for -30 - 5 = -35; the window is wider than the area, so it is held at 0.
    EXPECT_EQ(model.origin({250, 768}).x, 0);
    // Size not known yet: trailing x from a width of 0, and no clamp during a drag.
    EXPECT_EQ(M::cornerOrigin(C::topTrailing, {0, 0}).x, -440);
    M unknown;
    unknown.dragChanged({-100, -100});
    // The default width of 420 still counts when the area is unknown: 0 - 20 - 420 = -440, then
    // the drag's -100.
    EXPECT_EQ(unknown.origin({0, 0}).x, -440 - 100);
    unknown.dragEnded({-2000, -2000}, {0, 0});
    EXPECT_EQ(unknown.corner.get(), C::bottomTrailing) << "a release keeps the corner";
    // Past the edge: held at the edge while dragging.
    M edge;
    // Bottom trailing plus 500 would be 1166, 1058; the clamp stops at the edge, inside the margin
    // of 20 that a resting window keeps.
    edge.dragChanged({500, 500});
    EXPECT_EQ(edge.origin(area).x, 1024 - 338);
    EXPECT_EQ(edge.origin(area).y, 768 - 190);
}

// From bottom trailing the window's centre is 835, 653 and the area's middle is 512, 384, so -323
// across or -269 up lands exactly on a dividing line.
TEST(MiniPlayerGeometry, AReleaseChoosesTheQuadrantOfThePredictedCentre) {
    const Size area{1024, 768};
    struct Case {
        Size predicted;
        C expected;
    } cases[] = {
        {{-400, 0}, C::bottomLeading},   {{-300, 0}, C::bottomTrailing},
        {{0, -300}, C::topTrailing},     {{-323, 0}, C::bottomTrailing},  // centre x exactly 512: trailing
        {{0, -269}, C::bottomTrailing},                                   // centre y exactly 384: bottom
        {{-2000, -2000}, C::topLeading}, {{0, 0}, C::bottomTrailing},
    };
    for (const auto& c : cases) {
        dispatch::TestClock clock;
        M model;
        // The finger stops halfway to the prediction, so the cases show which value counts. For
        // -400 the finger alone would stay trailing at 635; for -300, adding both movements would
        // give 385 and wrongly turn leading.
        model.dragChanged({c.predicted.width / 2, c.predicted.height / 2});
        EXPECT_TRUE(model.isDragging.get());
        model.dragEnded(c.predicted, area);
        EXPECT_EQ(model.corner.get(), c.expected) << c.predicted.width << "," << c.predicted.height;
        EXPECT_FALSE(model.isDragging.get());
        EXPECT_EQ(model.translation.get().width, 0);
        EXPECT_EQ(model.translation.get().height, 0);
    }
}

TEST(MiniPlayerGeometry, FloatingNeedsRegularSizeClassesAndSixHundredPoints) {
    using S = ui::UserInterfaceSizeClass;
    EXPECT_TRUE(supportsFloatingMiniPlayer(S::regular, S::regular, 600));
    EXPECT_FALSE(supportsFloatingMiniPlayer(S::regular, S::regular, 599.5));
    // An absent size class counts as not regular, however wide the container is.
    EXPECT_FALSE(supportsFloatingMiniPlayer(S::regular, std::nullopt, 1000));
    EXPECT_FALSE(supportsFloatingMiniPlayer(S::compact, S::regular, 1000));
}

// Puts picture and chrome through the same placement with one model, so they should cover each
// other. The chrome stays mini even when isMini is false; that flag changes the picture alone.
struct ChromeScreen {
    std::shared_ptr<M> model;
    bool isMini = true;
    bool pip = false;
    std::function<void()> expand, close, back;
    ui::AnyView body() const {
        Channel channel;
        channel.name = "Orvane Sports";
        const Size area{1024, 768};
        MiniPlayerWindowChrome chrome{channel, expand, close, model, area, pip, back};
        return ui::ZStack(
                   {MiniPlayerPlacementModifier(
                        ui::Rectangle().fill(ui::Color::blue()).accessibilityIdentifier("video"), isMini, area, model),
                    MiniPlayerPlacementModifier(ui::AnyView(chrome), true, area, model)})
            .frame(1024, 768);
    }
};

TEST(MiniPlayerChrome, ATapExpandsADragMovesAndTheButtonsAct) {
    dispatch::TestClock clock;
    auto model = std::make_shared<M>();
    int expands = 0, closes = 0;
    ui::HeadlessHost host(ui::AnyView(ChromeScreen{model, true, false, [&] { ++expands; }, [&] { ++closes; }, [] {}}),
                          ui::HeadlessHost::Options{{1024, 768}, {}});
    // Lets the first layout finish before any frame is read.
    host.drain();
    auto video = host.findById("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video.frame().minX(), 666);
    EXPECT_EQ(video.frame().minY(), 558);
    EXPECT_EQ(video.frame().width(), 338);
    EXPECT_TRUE(host.find("Orvane Sports"));

    host.tap(host.findById("mini.tapLayer"));
    EXPECT_EQ(expands, 1);
    // A tap must not leave the model in a drag.
    EXPECT_FALSE(model->isDragging.get());
    host.tap(host.getByLabel("Close mini player"));
    EXPECT_EQ(closes, 1);
    host.tap(host.getByLabel("Full screen"));
    EXPECT_EQ(expands, 2);

    // A throw to the left lands in the bottom-leading corner.
    host.drag(Point{800, 600}, Size{-300, 0}, Size{-2000, 0});
    // Gives the spring time to finish, so the frame read below is the resting one: x is the margin
    // of 20. The finger's own -300 would have left the centre at 535, still trailing; the
    // prediction of -2000 makes it leading.
    host.advanceSeconds(1);
    EXPECT_EQ(model->corner.get(), C::bottomLeading);
    EXPECT_EQ(host.findById("video").frame().minX(), 20);
    EXPECT_EQ(expands, 2) << "a drag is no tap";
}

TEST(MiniPlayerChrome, PictureInPictureSwapsTheTapLayerAndTheExpandButton) {
    dispatch::TestClock clock;
    auto model = std::make_shared<M>();
    int backs = 0;
    ui::HeadlessHost host(ui::AnyView(ChromeScreen{model, true, true, [] {}, [] {}, [&] { ++backs; }}),
                          ui::HeadlessHost::Options{{1024, 768}, {}});
    host.drain();
    EXPECT_FALSE(host.findById("mini.tapLayer"));
    EXPECT_FALSE(host.findByLabel("Full screen"));
    EXPECT_TRUE(host.find("Playing in Picture in Picture"));
    // The first label belongs to the bar's button and the second to the placeholder behind it;
    // both must call the same return callback, hence a count of 2.
    host.tap(host.getByLabel("Bring the picture back"));
    host.tap(host.getByLabel("Bring the picture back from Picture in Picture"));
    EXPECT_EQ(backs, 2);
}

TEST(MiniPlayerChrome, NotMiniFillsTheArea) {
    dispatch::TestClock clock;
    auto model = std::make_shared<M>();
    // A corner other than the default, whose mini origin would be 666, 20, shows that full-size
    // content takes no notice of the model.
    model->corner = C::topTrailing;
    ui::HeadlessHost host(ui::AnyView(ChromeScreen{model, false, false, [] {}, [] {}, [] {}}),
                          ui::HeadlessHost::Options{{1024, 768}, {}});
    host.drain();
    auto video = host.findById("video");
    EXPECT_EQ(video.frame().minX(), 0);
    EXPECT_EQ(video.frame().minY(), 0);
    EXPECT_EQ(video.frame().width(), 1024);
    EXPECT_EQ(video.frame().height(), 768);
}

}  // namespace
}  // namespace orvane
