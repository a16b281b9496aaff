/*
 * Checks the chip and the CarPlay banner by building them in a headless host, draining it and
 * reading back texts, frames, the dumped tree and the recorded transitions. Each test makes its
 * virtual clock before its host, so the clock is in place for the first build and outlives the
 * host. The last test renders a page of chips under the banner to a picture file.
 */
#include "app/views/design/info_chip.h"

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"

#include <filesystem>
#include <unordered_set>

#include "app/views/design/flow_layout.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

ui::HeadlessHost::Options screen() { return {ui::Size{600, 300}, ui::EdgeInsets{}}; }

TEST(InfoChipTest, AnAbsentSubtitleHasNoLineAnEmptyOneKeepsIts) {
    dispatch::ScopedVirtualClock clock;
    // Checks the exact list of texts as well as returning the height, so an empty second line is
    // noticed even where it adds little height.
    auto heightOf = [](std::optional<std::string> subtitle, std::vector<std::string> texts) {
        ui::HeadlessHost host(InfoChip{{"star.fill", "8.1", subtitle}, false, {}}, screen());
        host.drain();
        EXPECT_EQ(ui::textsIn(host.root()), texts);
        return host.findView("InfoChip").frame().height();
    };
    const double one = heightOf(std::nullopt, {"8.1"});
    const double empty = heightOf("", {"8.1", ""});
    const double two = heightOf("IMDb", {"8.1", "IMDb"});
    EXPECT_DOUBLE_EQ(one, 14 + 24 + 14) << "a 20-point line and the padding";
    // The list of texts already proves that the empty line exists; here the chip must merely not
    // get shorter.
    EXPECT_GE(empty, one);
    EXPECT_GT(two, one);

    InfoChip::Data absent{"clock", "2h 4m", std::nullopt};
    InfoChip::Data blank{"clock", "2h 4m", ""};
    EXPECT_NE(absent, blank);
    // The repeated value must fold into the first, which needs equality and hash to agree: three
    // insertions leave two keys.
    std::unordered_set<InfoChip::Data> keys{absent, blank, absent};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(InfoChipTest, FocusGrowsTheChipAndBrightensTheBorder) {
    dispatch::ScopedVirtualClock clock;
    // The focusable flag is true in both rounds and only the environment value changes, so the
    // difference in drawing comes from the environment.
    for (bool focused : {false, true}) {
        ui::HeadlessHost host(
            ui::AnyView(InfoChip{{"film", "Drama", std::nullopt}, true, {}}).environment<ui::IsFocusedKey>(focused),
            screen());
        host.drain();
        const std::string tree = host.dump();
        EXPECT_NE(tree.find(focused ? "stroke: white@0.3" : "stroke: white@0.15"), std::string::npos) << tree;
        // Compares two booleans, so the enlarged scale must be present when focused and missing
        // when not.
        EXPECT_EQ(tree.find("scaleEffect 1.05") != std::string::npos, focused) << tree;
    }
}

// Drives the flag from false to true and back, draining after each change so that the host
// rebuilds before it is examined.
TEST(CarPlayActiveBannerTest, ShownExactlyWhilePlaybackRunsInTheCar) {
    dispatch::ScopedVirtualClock clock;
    auto coordinator = std::make_shared<CarPlayCoordinator>();
    ui::HeadlessHost host(carPlayActiveBannerOverlay(ui::ColorView(ui::Color::black()), coordinator),
                          {ui::Size{400, 300}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_FALSE(host.find("Playing in your car"));
    coordinator->isCarPlayPlaybackActive = true;
    host.drain();
    auto banner = host.get("Playing in your car");
    EXPECT_NEAR(host.findView("CarPlayActiveBanner").frame().minY(), 24, 0.5) << "24 points below the top";
    coordinator->isCarPlayPlaybackActive = false;
    host.drain();
    EXPECT_FALSE(host.find("Playing in your car"));
    // One insertion and one removal. Both must carry the move from the top edge first and the fade
    // second, the order in which the overlay combines them, and both must run on the spring.
    ASSERT_EQ(host.transitions().size(), 2u);
    for (const auto& t : host.transitions()) {
        SCOPED_TRACE(t.inserted ? "inserted" : "removed");
        ASSERT_EQ(t.transition.kind, ui::Transition::Kind::combined);
        EXPECT_EQ(t.transition.parts[0].kind, ui::Transition::Kind::move);
        EXPECT_EQ(t.transition.parts[0].edge, ui::Edge::top);
        EXPECT_EQ(t.transition.parts[1].kind, ui::Transition::Kind::opacity);
        ASSERT_TRUE(t.animation());
        EXPECT_EQ(t.animation()->curve, ui::Animation::Curve::spring);
    }
}

TEST(InfoChipTest, Picture) {
    // Declared before the host so that it is in place for layout and is destroyed after the host.
    testing::ScopedRealTextMeasurer measurer;
    dispatch::ScopedVirtualClock clock;
    auto coordinator = std::make_shared<CarPlayCoordinator>();
    coordinator->isCarPlayPlaybackActive = true;
    // Only the second chip is given focus through the environment, so the picture shows a focused
    // chip beside unfocused ones, with and without a second line.
    std::vector<ui::AnyView> chips{
        InfoChip{{"star.fill", "8.1", "IMDb"}, true, {}},
        ui::AnyView(InfoChip{{"clock", "2h 4m", std::nullopt}, true, {}}).environment<ui::IsFocusedKey>(true),
        InfoChip{{"film", "Drama", "Genre"}, true, {}},
        InfoChip{{"globe", "English", std::nullopt}, true, {}},
    };
    // The 110-point top inset keeps the chips clear of the banner, which is laid over the page 24
    // points from its top.
    ui::AnyView page = ui::ZStack({ui::Rectangle().fill(ui::LinearGradient{ui::Gradient(std::vector<ui::Color>{
                                       ui::Color::rgb(0.25, 0.1, 0.35), ui::Color::rgb(0.05, 0.08, 0.15)})}),
                                   ui::AnyView(FlowLayoutView{12, 3, chips}).padding(ui::EdgeInsets{110, 24, 24, 24})});
    ui::HeadlessHost host(carPlayActiveBannerOverlay(page, coordinator), {ui::Size{640, 320}, ui::EdgeInsets{}});
    host.drain();
    ASSERT_TRUE(ui::render::renderPicture(host, 2).writePNG(testing::picturePath("info_chips")));
}

}  // namespace
}  // namespace orvane
