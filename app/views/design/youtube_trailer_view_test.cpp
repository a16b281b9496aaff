/*
 * Runs the trailer view in a headless host on virtual time and drives it by setting the player's
 * state by hand. The fixture swaps the global factory for one that keeps the last player made and
 * counts them, so the tests can reach the object the view is observing. Each state change needs a
 * drain before the tree is read again. The default player and a tap on a transparent part of a
 * button are tested without that fixture.
 */
#include "app/views/design/youtube_trailer_view.h"

#include <gtest/gtest.h>

#include "app/views/design/plain_focusable_button_style.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

foundation::URL trailer() { return *foundation::URL::fromString("https://www.youtube.com/watch?v=abc123"); }

class TrailerViewTest : public ::testing::Test {
protected:
    TrailerViewTest() {
        saved = youTubePlayerFactory();
        // The replacement captures this, so the destructor has to put the saved factory back
        // before the fixture goes away.
        youTubePlayerFactory() = [this](const foundation::URL& url, const YouTubePlayerConfiguration& config) {
            player = std::make_shared<YouTubePlayer>(url, config);
            ++made;
            return player;
        };
    }
    ~TrailerViewTest() override { youTubePlayerFactory() = saved; }

    dispatch::ScopedVirtualClock clock;
    YouTubePlayerFactory saved;
    std::shared_ptr<YouTubePlayer> player;
    int made = 0;
};

TEST_F(TrailerViewTest, OverlayFollowsThePlayersState) {
    int dismissed = 0;
    ui::HeadlessHost host(YouTubeTrailerView(trailer(), [&] { ++dismissed; }));
    host.drain();
    ASSERT_EQ(made, 1);
    EXPECT_EQ(player->source, trailer());
    EXPECT_FALSE(player->configuration.allowsPictureInPicture);
    EXPECT_TRUE(player->configuration.allowsInlineMediaPlayback);
    EXPECT_TRUE(host.findView("ProgressView"));

    // Assigning to the published state stands for the component's own report.
    player->state = YouTubePlayer::State{YouTubePlayer::State::Kind::ready, ""};
    host.drain();
    EXPECT_FALSE(host.findView("ProgressView"));
    EXPECT_FALSE(host.find("Trailer couldn't be loaded"));

    player->state = YouTubePlayer::State{YouTubePlayer::State::Kind::error, "The video is private."};
    host.drain();
    EXPECT_TRUE(host.find("Trailer couldn't be loaded"));
    EXPECT_TRUE(host.find("The video is private."));
    host.tap(host.getByLabel("Close"));
    host.drain();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(made, 1) << "the player lives as long as the view";
}

TEST_F(TrailerViewTest, CloseWithoutADismissActionDoesNothing) {
    // No dismiss action leaves the callback null, so the tap runs through the button's null check.
    ui::HeadlessHost host{ui::AnyView(YouTubeTrailerView(trailer()))};
    host.drain();
    host.tap(host.getByLabel("Close"));
    host.drain();
    EXPECT_TRUE(host.getByLabel("Close"));
}

// A plain TEST, so the fixture's recording factory is not installed and the default one answers.
TEST(DefaultTrailerPlayerTest, SaysWhyItCannotPlay) {
    dispatch::ScopedVirtualClock clock;
    auto p = YouTubeTrailerView::makePlayer(trailer());
    EXPECT_EQ(p->state.get().kind, YouTubePlayer::State::Kind::error);
    EXPECT_FALSE(p->state.get().errorDescription.empty());
}

TEST(PlainFocusableButtonStyleTest, TransparentPartsOfTheLabelTakeTheTap) {
    dispatch::ScopedVirtualClock clock;
    int taps = 0;
    ui::HeadlessHost host(ui::Button([&] { ++taps; }, ui::HStack({ui::Text("Title"), ui::Spacer()}).frame(300, 80))
                              .buttonStyle(PlainFocusableButtonStyle{}),
                          ui::HeadlessHost::Options{ui::Size{300, 80}, ui::EdgeInsets{}});
    host.drain();
    // On a 300 by 80 label this point is 10 from the right and bottom edges, over the Spacer and
    // well away from the title.
    host.tap(ui::Point{290, 70});
    host.drain();
    EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace orvane
