/*
 * Exercises the prompt in a headless host: taps must reach the right callback, and the card must
 * follow its width caps on a wide and a narrow screen. The prompt keeps no state, so the answers
 * are counted by the callbacks themselves. A final test writes a PNG for viewing and checks only
 * that writing succeeded.
 */
#include "app/views/design/orvanix_player_opt_in_prompt.h"

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"

#include <filesystem>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// Counts instead of flags, so that a callback that runs twice is noticed.
struct Answers {
    int adopt = 0;
    int decline = 0;
};

TEST(OrvanixPlayerOptInPromptTest, EachButtonCallsItsCallbackOnceAndTheBackdropDoesNothing) {
    dispatch::ScopedVirtualClock clock;
    Answers answers;
    ui::HeadlessHost host(OrvanixPlayerOptInPrompt{[&] { ++answers.adopt; }, [&] { ++answers.decline; }},
                          {ui::Size{1024, 768}, ui::EdgeInsets{20, 0, 20, 0}});
    host.drain();
    // Both points miss the card: it is at most 480 wide and centred on 1024, so it spans x from
    // 272 to 752 at most.
    host.tap(ui::Point{20, 20});
    host.tap(ui::Point{1000, 740});
    host.drain();
    EXPECT_EQ(answers.adopt + answers.decline, 0);
    host.tap(host.get("Switch to Orvanix Player"));
    host.drain();
    EXPECT_EQ(answers.adopt, 1);
    EXPECT_EQ(answers.decline, 0);
    EXPECT_TRUE(host.find("Try the new Orvanix player?")) << "the presenter removes it, not the prompt";
    // The second button can be tapped in the same host because the first answer left the prompt on
    // screen. The adopt count must still be 1 afterwards.
    host.tap(host.get("Keep Current Player"));
    host.drain();
    EXPECT_EQ(answers.adopt, 1);
    EXPECT_EQ(answers.decline, 1);
}

TEST(OrvanixPlayerOptInPromptTest, CardAndButtonsAreCappedOnWideScreensAndShrinkOnNarrowOnes) {
    struct Case {
        const char* name;
        ui::Size screen;
        // Expected widths of the card and of the button stack. On the narrow screen the card takes
        // all 320 points, and its padding of 24 on both sides leaves 272 for the buttons.
        double card, buttons;
        bool wraps;
    };
    const Case cases[] = {
        {"wide", {1280, 800}, 480, 360, true},
        {"narrow", {320, 800}, 320, 320 - 48, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ScopedVirtualClock clock;
        ui::HeadlessHost host(OrvanixPlayerOptInPrompt{[] {}, [] {}}, {c.screen, ui::EdgeInsets{}});
        host.drain();
        auto backdrop = host.findView("ZStack").frame();
        // The backdrop must cover the full width even where the card is capped.
        EXPECT_DOUBLE_EQ(backdrop.width(), c.screen.width);
        auto adopt = host.get("Switch to Orvanix Player");
        auto decline = host.get("Keep Current Player");
        // The primary capsule fills the button stack's width.
        ui::Element adoptButton;
        // Looking up the title yields the text, not the capsule, so this climbs through the
        // parents to the nearest enclosing button and measures that.
        for (ui::Node* n = adopt.node(); n; n = n->parent())
            if (n->view().name() == "Button") {
                adoptButton = ui::Element(&host, n);
                break;
            }
        ASSERT_TRUE(adoptButton);
        EXPECT_NEAR(adoptButton.frame().width(), c.buttons, 0.5);
        EXPECT_NEAR(adoptButton.frame().midX(), c.screen.width / 2, 0.5);
        // The buttons are stacked with the adopting one on top, on wide screens too.
        EXPECT_LT(adoptButton.frame().maxY(), decline.frame().minY());
        const auto* note =
            ui::textLayoutOf(*host.get("You can change this at any time in Settings \u2192 Player.").node());
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->truncated);
        auto description = host.find(
            "Orvanix's in-house engine \u2014 fastest channel start, with Dolby Vision and Dolby Atmos passed "
            "through untouched");
        ASSERT_TRUE(description);
        // The text may use the card's width less its padding: 480 - 48 = 432 on the wide screen
        // and 272 on the narrow one, with half a point of tolerance.
        EXPECT_LE(description.frame().width(), c.card - 48 + 0.5);
        // More than one line shows that the long description wraps even at the card's full width.
        EXPECT_GT(ui::textLayoutOf(*description.node())->lines.size(), 1u);
    }
}

TEST(OrvanixPlayerOptInPromptTest, Picture) {
    testing::ScopedRealTextMeasurer measurer;
    dispatch::ScopedVirtualClock clock;
    // Bright colours and large text lie behind the prompt so that the picture shows how the
    // backdrop dims them and the card's material covers them.
    ui::AnyView screen = ui::ZStack(
        {ui::ColorView(ui::LinearGradient{
             ui::Gradient(std::vector<ui::Color>{ui::Color::rgb(0.1, 0.3, 0.5), ui::Color::rgb(0.6, 0.2, 0.3)})}),
         ui::Text("Live TV").font(ui::Font::system(60, ui::FontWeight::bold)).foregroundStyle(ui::Color::white()),
         OrvanixPlayerOptInPrompt{[] {}, [] {}}});
    ASSERT_TRUE(
        ui::render::writePNG(screen, ui::Size{900, 640}, 1.5, testing::picturePath("orvanix_player_opt_in_prompt")));
}

}  // namespace
}  // namespace orvane
