/*
 * Drives the logo view in a headless host against a scripted image provider and a virtual clock. A
 * test tells the provider how an address answers, builds a host over the view, drains it, and then
 * reads texts, frames, transitions, pixels or the number of requests made. The set of failed
 * addresses is shared by the whole process, so what one host records decides whether a later host
 * asks again. The same sharing is why the fixture empties the set around each test.
 */
#include "app/views/design/channel_logo_view.h"

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"

#include <filesystem>
#include <thread>

#include "app/views/design/theme.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// Members are built in order and destroyed in reverse, so the virtual clock is in place before the
// provider and outlives it.
struct ChannelLogoViewTest : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<ui::images::FakeImageProvider> images = ui::images::FakeImageProvider::install();
    void SetUp() override { failedLogoURLs::removeAll(); }
    void TearDown() override { failedLogoURLs::removeAll(); }

    static ui::HeadlessHost::Options screen() { return {ui::Size{300, 200}, ui::EdgeInsets{}}; }
    static std::optional<foundation::URL> address(const std::string& s) { return foundation::URL::fromString(s); }
};

// The expected font is half the shorter side of the box: 40 by 24 gives 12, and 60 by 60 gives 30.
TEST_F(ChannelLogoViewTest, InitialAndItsSizeFollowTheNameAndTheBox) {
    struct Case {
        const char* name;
        ui::Size size;
        std::vector<std::string> texts;
        // Null skips the font check, for the case that has no letter to draw.
        const char* font;
    };
    const Case cases[] = {
        {"lowercase first letter, several words", {40, 24}, {"B"}, "12"},
        {"square box", {60, 60}, {"Ü"}, "30"},
        {"empty name: the rectangle alone", {40, 40}, {""}, nullptr},
    };
    // Matched to the cases by index, so both arrays must keep the same order and length. The "ü"
    // takes two bytes in UTF-8, so this name fails if the initial is cut or upper-cased by byte.
    const char* names[] = {"bbc one hd", "ünal tv", ""};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        ui::HeadlessHost host(ChannelLogoView{std::nullopt, names[i], c.size}, screen());
        host.drain();
        EXPECT_EQ(ui::textsIn(host.root()), c.texts);
        auto frame = host.findView("ChannelLogoView").frame();
        EXPECT_DOUBLE_EQ(frame.width(), c.size.width);
        EXPECT_DOUBLE_EQ(frame.height(), c.size.height);
        if (c.font) {
            EXPECT_NE(host.dump().find(std::string("font: ") + c.font + " bold"), std::string::npos) << host.dump();
        }
    }
    EXPECT_TRUE(images->requests().empty()) << "no address, no load";
}

TEST_F(ChannelLogoViewTest, AFailureIsRememberedForEveryLaterViewOfThatAddressUntilItExpires) {
    const std::string dead = "http://logos.test/dead.png";
    images->fail(dead);
    {
        // The inner scope destroys this host before the next one is built, so only the shared set
        // can carry the failure over.
        ui::HeadlessHost host(ChannelLogoView{address(dead), "News", {40, 40}}, screen());
        host.drain();
        EXPECT_EQ(ui::textsIn(host.root()), std::vector<std::string>{"N"}) << "the tile stays after the failure";
    }
    ASSERT_EQ(images->requests().size(), 1u);
    EXPECT_TRUE(failedLogoURLs::contains(dead));
    EXPECT_FALSE(failedLogoURLs::contains(dead + "/")) << "another spelling is another entry";

    // Another size and another name: the tile at once, no second request.
    ui::HeadlessHost again(ChannelLogoView{address(dead), "Sport", {80, 50}}, screen());
    again.drain();
    EXPECT_EQ(ui::textsIn(again.root()), std::vector<std::string>{"S"});
    EXPECT_EQ(images->requests().size(), 1u);

    // A passing fault does not hide the logo for the rest of the run.
    clock.advance(failedLogoURLs::lifetime + std::chrono::seconds(1));
    // The provider would now deliver, so a request count still at 1 below would mean that the
    // entry had not expired.
    images->succeed(dead, {64, 64}, ui::Color::red());
    ui::HeadlessHost later(ChannelLogoView{address(dead), "Sport", {80, 50}}, screen());
    later.drain();
    EXPECT_EQ(images->requests().size(), 2u);
    EXPECT_TRUE(later.findView("Image"));
    EXPECT_FALSE(failedLogoURLs::contains(dead));
}

// The threads write separate ranges (0 to 49, 100 to 149, 200 to 249, 300 to 349), so a lost
// insert shows up as a missing address.
TEST_F(ChannelLogoViewTest, FailuresMayBeRecordedFromAnyThread) {
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t)
        loaders.emplace_back([t] {
            for (int i = 0; i < 50; ++i) failedLogoURLs::insert("http://logos.test/" + std::to_string(t * 100 + i));
        });
    // Reads overlap the ranges of the first two threads while they write. The answers depend on
    // timing and are dropped; the final check waits for the joins.
    for (int i = 0; i < 200; ++i) (void)failedLogoURLs::contains("http://logos.test/" + std::to_string(i));
    for (auto& t : loaders) t.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(failedLogoURLs::contains("http://logos.test/" + std::to_string(t * 100 + i)));
}

TEST_F(ChannelLogoViewTest, ALoadingLogoShowsTheTileThenFadesInOverIt) {
    const std::string live = "http://logos.test/live.png";
    images->hold(live);
    ui::HeadlessHost host(ChannelLogoView{address(live), "Arte", {40, 40}}, screen());
    host.drain();
    EXPECT_EQ(ui::textsIn(host.root()), std::vector<std::string>{"A"});
    EXPECT_FALSE(host.findView("Image"));
    // The answer is set before the hold is released, so the waiting load finds it.
    images->succeed(live, {100, 50}, ui::Color::blue());
    images->release(live);
    // Drops the changes of the first drain, leaving only the transitions of the logo's arrival to
    // be searched.
    host.clearChanges();
    host.drain();
    auto image = host.findView("Image");
    ASSERT_TRUE(image);
    // A 100 by 50 picture in a 40 by 40 box is scaled by 0.4, the smaller of 40/100 and 40/50,
    // which gives 40 by 20.
    EXPECT_DOUBLE_EQ(image.frame().width(), 40) << "fitted: the whole logo, aspect kept";
    EXPECT_DOUBLE_EQ(image.frame().height(), 20);
    bool faded = false;
    for (const auto& t : host.transitions())
        if (t.inserted && t.animation() && t.animation()->duration == 0.15) faded = true;
    EXPECT_TRUE(faded) << "inserted in a 0.15 s animation";
    EXPECT_FALSE(failedLogoURLs::contains(live));
}

TEST_F(ChannelLogoViewTest, Picture) {
    testing::ScopedRealTextMeasurer measurer;
    const std::string ok = "http://logos.test/ok.png";
    images->succeed(ok, {120, 60}, ui::Color::rgb(0.9, 0.6, 0.1));
    // The row is 220 wide plus three gaps of 12 and 32 of padding, 288 in all, so it fits the 320
    // by 100 screen.
    ui::AnyView row =
        ui::HStack(ui::HStackOptions{ui::VerticalAlignment::center, 12.0},
                   {ChannelLogoView{std::nullopt, "bbc one", {60, 60}}, ChannelLogoView{std::nullopt, "Zdf", {40, 24}},
                    ChannelLogoView{address(ok), "Loaded", {80, 60}}, ChannelLogoView{std::nullopt, "", {40, 40}}})
            .padding(16)
            .background(ui::Color::rgb(0.05, 0.06, 0.09));
    ui::HeadlessHost host(row, {ui::Size{320, 100}, ui::EdgeInsets{}});
    host.drain();
    auto picture = ui::render::renderPicture(host, 2);
    ASSERT_TRUE(picture.writePNG(testing::picturePath("channel_logo_view")));
    auto tile = host.findView("ChannelLogoView").frame();
    // The picture has two pixels per point, so frame positions are doubled. Four pixels in from
    // the corner is two points, clear of the centred letter.
    auto c = picture.at(static_cast<int>(tile.minX() * 2 + 4), static_cast<int>(tile.minY() * 2 + 4));
    const auto primary = OrvaneThemePalette::current().primary;
    // Only red is compared: the background's 0.05 shows through the remaining 0.2 and adds 0.01.
    EXPECT_NEAR(c.r / 255.0, primary.r * 0.8 + 0.05 * 0.2, 0.03) << "primary at 0.8 over the background";
}

}  // namespace
}  // namespace orvane
