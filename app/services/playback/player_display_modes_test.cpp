/*
 * Tests three small pieces of player state: the remembered display modes, the flag that tells
 * whether a player is on screen, and the overlay's menu visibility. The display mode tests write
 * to the standard defaults and the profile suites directly to show which store answers. The
 * activity test drives its object only through posted notifications and a test clock, because
 * changes arrive on a later turn of the run loop.
 */
#include "app/services/playback/player_display_modes.h"

#include "app/services/playback/playback_activity.h"
#include "app/services/playback/playback_test_support.h"
#include "platform/dispatch/test_clock.h"

namespace orvane {
namespace {

class PlayerDisplayModesTest : public testing::ProfileFixture {};

TEST_F(PlayerDisplayModesTest, EarlierLiveKeysAnswerOnlyForLiveUntilAProfileStoresItsOwn) {
    auto& standard = foundation::UserDefaults::standard();
    EXPECT_FALSE(playerDisplayZoomMode(PlayerDisplayKind::live));
    standard.set("liveTVPlayer.zoomMode", "fill");
    standard.set("liveTVPlayer.aspectMode", "16:9");
    EXPECT_EQ(playerDisplayZoomMode(PlayerDisplayKind::live), "fill");
    EXPECT_EQ(playerDisplayAspectMode(PlayerDisplayKind::live), "16:9");
    EXPECT_FALSE(playerDisplayZoomMode(PlayerDisplayKind::vod));

    // Storing an aspect mode for this profile hides the app-wide "16:9" but must not overwrite it,
    // since the next profile still depends on it.
    setPlayerDisplayAspectMode("4:3", PlayerDisplayKind::live);
    EXPECT_EQ(playerDisplayAspectMode(PlayerDisplayKind::live), "4:3");
    EXPECT_EQ(suite("default")->string("playerDisplay.live.aspect"), "4:3");
    EXPECT_EQ(standard.string("liveTVPlayer.aspectMode"), "16:9");

    profiles->setStorageProfileId("kid");
    // "kid" has no aspect mode of its own, so the app-wide value answers again and not the "4:3"
    // stored by the default profile.
    EXPECT_EQ(playerDisplayAspectMode(PlayerDisplayKind::live), "16:9");
    setPlayerDisplayZoomMode("fit", PlayerDisplayKind::vod);
    EXPECT_EQ(suite("kid")->string("playerDisplay.vod.zoom"), "fit");
    // Saving the vod zoom leaves the live zoom of "kid" unset, so the app-wide "fill" would still
    // answer for it.
    EXPECT_FALSE(suite("kid")->object("playerDisplay.live.zoom"));
}

TEST_F(PlayerDisplayModesTest, UnopenableSuiteUsesPrefixedStandardKeys) {
    // From here no suite opens, so both the write and the read go through the standard defaults
    // with the prefix "profile.default." before the usual key.
    foundation::UserDefaults::setOpenFaultHook([](std::string_view) { return true; });
    setPlayerDisplayZoomMode("fill", PlayerDisplayKind::vod);
    EXPECT_EQ(foundation::UserDefaults::standard().string("profile.default.playerDisplay.vod.zoom"), "fill");
    EXPECT_EQ(playerDisplayZoomMode(PlayerDisplayKind::vod), "fill");
}

// Activity is a plain flag and not a count of players: two starts followed by a single end leave
// it inactive. A log line appears only when the flag changes, so the whole sequence gives two
// lines.
TEST(PlaybackActivityTest, FollowsStartAndEndWithoutCounting) {
    dispatch::TestClock clock;
    oslog::CaptureScope capture;
    auto activity = PlaybackActivity::make();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto lines = [&] { return capture.lines("com.Orvane.iptv", "General").size(); };

    center.post(PlaybackActivity::didEndNotification);  // before any start: nothing
    clock.runUntilIdle();
    EXPECT_FALSE(activity->isActive().get());
    EXPECT_EQ(lines(), 0u);

    center.post(PlaybackActivity::didStartNotification);
    EXPECT_FALSE(activity->isActive().get());  // applied on the main run loop
    clock.runUntilIdle();
    EXPECT_TRUE(activity->isActive().get());
    center.post(PlaybackActivity::didStartNotification);
    clock.runUntilIdle();
    // The second start finds the flag already set and logs nothing.
    EXPECT_EQ(lines(), 1u);
    center.post(PlaybackActivity::didEndNotification);
    clock.runUntilIdle();
    EXPECT_FALSE(activity->isActive().get());
    EXPECT_TRUE(capture.contains("PlaybackActivity: a player is on screen"));
    EXPECT_TRUE(capture.contains("PlaybackActivity: a player is gone"));
    EXPECT_EQ(lines(), 2u);

    // A notification that arrives after the object is gone does nothing.
    center.post(PlaybackActivity::didStartNotification);
    // The start is posted but not yet delivered when the object goes, so running the loop next
    // exercises delivery to a released object.
    activity.reset();
    clock.runUntilIdle();
}

TEST(OverlayStateTest, MenuVisibilityPublishes) {
    OverlayState state;
    int changes = 0;
    auto sub = state.objectWillChange.sink([&](combine::Void) { ++changes; });
    EXPECT_FALSE(state.isMenuVisible.get());
    state.isMenuVisible = true;
    EXPECT_TRUE(state.isMenuVisible.get());
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace orvane
