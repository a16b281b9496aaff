/*
 * Checks the refresh button against a real manager built by the test harness, reading its state
 * from the headless host. The tests set the manager's flag or tap the button, drain the host, and
 * then look at rotation, enabled state, toasts and frames.
 */
#include "app/views/design/playlist_refresh_button.h"

#include <gtest/gtest.h>

#include "app/services/playlists/multi_playlist_manager_test_support.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

class RefreshButtonTest : public ::testing::Test {
protected:
    // Builds a new host each time, so one test can show both chromes in turn. The spacer takes up
    // the remaining width, leaving the button its own size.
    void show(bool card) {
        host = std::make_unique<ui::HeadlessHost>(
            ui::HStack({ui::AnyView(IOSPlaylistRefreshButton{manager, card}), ui::Spacer()}),
            ui::HeadlessHost::Options{ui::Size{300, 200}, ui::EdgeInsets{}});
        host->drain();
    }
    bool spinning() { return host->dump().find("rotationEffect 360deg") != std::string::npos; }
    ui::Element button() { return host->getByLabel("Refresh Playlists"); }

    // The order of these members matters: the harness must exist before it makes the manager, and
    // the host, declared last, is destroyed first.
    testing::ManagerHarness h;
    std::shared_ptr<MultiPlaylistManager> manager = h.make();
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(RefreshButtonTest, FollowsTheManagersFlagFromTheMomentItIsShown) {
    manager->isManuallyRefreshing = true;  // a refresh started elsewhere
    show(true);
    EXPECT_TRUE(spinning());
    EXPECT_FALSE(host->findView("Button").isEnabled());
    // The last transaction reveals which animation carried the change, which the final angle in
    // the dump cannot show.
    auto spin = host->lastTransaction();
    ASSERT_TRUE(spin && spin->animation);
    EXPECT_EQ(*spin->animation, ui::Animation::linear(1).repeatingForever(false));

    manager->isManuallyRefreshing = false;
    host->drain();
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(host->findView("Button").isEnabled());
    auto settle = host->lastTransaction();
    ASSERT_TRUE(settle && settle->animation);
    EXPECT_EQ(*settle->animation, ui::Animation::easeOut(0.2));
}

TEST_F(RefreshButtonTest, TapWithoutAnActivePlaylistOnlyGetsTheManagersToast) {
    show(false);
    // With no playlist selected the refresh ends at once, so after the drain the button is enabled
    // and still again.
    host->tap(button());
    host->drain();
    EXPECT_EQ(h.toasts->shown, std::vector<std::string>{"error: No Live TV playlist selected"});
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(host->findView("Button").isEnabled());
}

TEST_F(RefreshButtonTest, CardIsAlways44PointsAndTheChipPadsTheSymbol) {
    show(true);
    EXPECT_NEAR(button().frame().width(), 44, 0.01);
    EXPECT_NEAR(button().frame().height(), 44, 0.01);
    show(false);
    auto symbol = host->findView("Image").frame();
    // The chip adds 10 points of padding on each side of the symbol, 20 in each direction.
    EXPECT_NEAR(button().frame().width(), symbol.width() + 20, 0.01);
    EXPECT_NEAR(button().frame().height(), symbol.height() + 20, 0.01);
}

}  // namespace
}  // namespace orvane
