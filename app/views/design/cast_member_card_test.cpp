/*
 * Checks the cast card from its text helpers up to the drawn view. The address and initials are
 * tested as plain values; the card itself is shown in a headless host with a fake image provider
 * that answers by address and records requests. Focus and ring styles are read from the host's
 * text dump, so these checks depend on its exact wording.
 */
#include "app/views/design/cast_member_card.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

TEST(CastMemberCardTest, InitialsAndProfileAddress) {
    struct Case {
        const char* name;
        const char* initials;
    };
    // Covers lower case, a single word, empty and blank names, repeated spaces and a first letter
    // of more than one byte.
    const Case cases[] = {{"anna maria smith", "AM"}, {"Cher", "C"},          {"", ""}, {"   ", ""},
                          {"  jean  luc ", "JL"},     {"élodie bonnet", "ÉB"}};
    for (const auto& c : cases) EXPECT_EQ(castInitials(c.name), c.initials) << c.name;

    CastMember m{1, "A", "B", std::nullopt};
    EXPECT_FALSE(m.profileURL());
    m.profilePath = " \n";
    EXPECT_FALSE(m.profileURL());
    m.profilePath = " /abc.jpg\n";
    ASSERT_TRUE(m.profileURL());
    EXPECT_EQ(m.profileURL()->absoluteString(), "https://image.tmdb.org/t/p/w185/abc.jpg");
}

struct CastCardFixture : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    // Installed with the fixture, so it is in place before a card can ask for a photo.
    std::shared_ptr<ui::images::FakeImageProvider> images = ui::images::FakeImageProvider::install();
    int selected = 0;

    // Each call gives a separate screen, so a test can hold several cards at once. They all count
    // into the same `selected`.
    std::unique_ptr<ui::HeadlessHost> show(CastMember member) {
        auto host = std::make_unique<ui::HeadlessHost>(CastMemberCard(std::move(member), [this] { ++selected; }),
                                                       ui::HeadlessHost::Options{ui::Size{300, 300}, ui::EdgeInsets{}});
        host->drain();
        return host;
    }
};

TEST_F(CastCardFixture, WithoutAPhotoTheCircleShowsTheInitialsAndNoLoadStarts) {
    // The path of two spaces counts as no path, so the provider must receive no request.
    auto host = show({7, "anna maria smith", "Dr. Kovacs", "  "});
    EXPECT_EQ(ui::textsIn(host->root()), (std::vector<std::string>{"AM", "anna maria smith", "Dr. Kovacs"}));
    EXPECT_TRUE(images->requests().empty());
    // The default diameter of 104 times 0.32 is 33.28; the photo size checked below is 104 x 2 =
    // 208.
    EXPECT_NE(host->dump().find("font: 33.28 semibold"), std::string::npos) << "0.32 x the diameter";
    EXPECT_EQ(CastMemberCard({}, {}).photoPixelSize().width, 208);

    auto blankCharacter = show({8, "", " \t", std::nullopt});
    EXPECT_EQ(ui::textsIn(blankCharacter->root()), (std::vector<std::string>{"?", ""}))
        << "no character line; an empty name shows a question mark";
}

TEST_F(CastCardFixture, APhotoReplacesTheInitialsAndAFailureLeavesThem) {
    // The answers are set before the cards are shown, because show() already drains the host and
    // with it the load.
    images->succeed("https://image.tmdb.org/t/p/w185/ok.jpg", {185, 278});
    images->fail("https://image.tmdb.org/t/p/w185/dead.jpg");
    auto ok = show({1, "Ann Lee", "Self", "/ok.jpg"});
    auto photo = ok->findView("Image");
    ASSERT_TRUE(photo);
    EXPECT_FALSE(ok->find("AL"));
    auto failed = show({2, "Bo Ray", "Self", "/dead.jpg"});
    EXPECT_TRUE(failed->find("BR"));
    // One request for each card: neither the success nor the failure led to a second load.
    EXPECT_EQ(images->requests().size(), 2u);
}

TEST_F(CastCardFixture, ATapSelectsOnceAndFocusGrowsAndRingsThePortrait) {
    auto host = show({1, "Ann Lee", "Self", std::nullopt});
    host->tap(host->get("Ann Lee"));
    host->drain();
    EXPECT_EQ(selected, 1);
    const std::string idle = host->dump();
    EXPECT_NE(idle.find("scaleEffect 1 1"), std::string::npos);
    EXPECT_NE(idle.find("Circle stroke: white@0.12"), std::string::npos) << idle;
    host->focus(host->findView("Button"));
    host->drain();
    const std::string focused = host->dump();
    EXPECT_NE(focused.find("scaleEffect 1.06"), std::string::npos) << focused;
    EXPECT_NE(focused.find("Circle stroke: white "), std::string::npos) << focused;
    EXPECT_NE(focused.find("font: 15 bold"), std::string::npos) << "the name turns bold";
    // The key acts on the focused button and runs the same callback as the tap, which brings the
    // count from 1 to 2.
    host->pressKey(ui::Key::select);
    host->drain();
    EXPECT_EQ(selected, 2);
}

}  // namespace
}  // namespace orvane
