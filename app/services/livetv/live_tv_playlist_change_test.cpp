// Following the active playlist: switches, silent reloads, refresh reloads, browsing, and the
// reset to the provider's defaults, against the real hub.

#include <gtest/gtest.h>

#include "app/model/playlist/playlist_editor_preferences.h"
#include "app/services/livetv/live_tv_test_support.h"

namespace orvane {
namespace {

using testing::ListEntry;
using testing::m3u;

// Checks how the model follows the hub's active playlist, from a full switch to a silent reload, a
// refresh or no reaction at all. Each test begins with Home loaded and validated and an empty
// toast list, then changes the hub or calls the model directly. It advances the clock past the
// debounce times and judges the result by channel names, log lines and toasts. Log lines from
// set-up remain, so a log check has to use text that set-up does not write.
std::vector<std::string> names(const std::vector<Channel>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
}

// Home has two channels and Away has one, so the size of the list alone tells which playlist, or
// which edit of Home, is showing.
class PlaylistChangeTest : public ::testing::Test, protected testing::LiveTVHarness {
protected:
    // Both playlists are loaded into the hub before the model exists, so set-up can show Home from
    // its snapshot and a switch to Away has data ready.
    void SetUp() override {
        startHub();
        home = addM3U("Home", "/home.m3u", m3u({{"One", "News", ""}, {"Two", "Sport", ""}}));
        away = addM3U("Away", "/away.m3u", m3u({{"Alpha", "Films", ""}}));
        run(hub->loadPlaylistData(home.id));
        run(hub->loadPlaylistData(away.id));
        run(hub->setActiveLiveTVPlaylist(home.id));
        startAppState();
        model = makeModel();
        model->setup(appState);
        ASSERT_TRUE(settleUntil([&] { return generalLogged("✅ Pre-init snapshot validated"); }));
        // One second outlasts both the 500 ms change debounce and the 300 ms refresh debounce, so
        // nothing from set-up is still pending when a test begins.
        settle(std::chrono::milliseconds(1000));
        liveToasts->lines.clear();
    }
    bool idle() const { return !model->isLoadingChannels.get() && !model->isLoadingData.get(); }
    MultiPlaylistConfiguration home{std::nullopt, "x", MultiPlaylistSourceType::m3u,
                                    PlaylistConnectionDetails::m3u("http://x"), std::nullopt};
    MultiPlaylistConfiguration away = home;
    std::shared_ptr<LiveTVViewModel> model;
};

TEST_F(PlaylistChangeTest, SwitchingToAnotherPlaylistResetsAndLoadsIt) {
    // Recent channels, a refresh time and a selected category are filled in first, so the checks
    // after the switch show that the reset emptied them.
    recent->addRecentChannel(model->channels.get()[0]);
    model->lastProgramRefreshByTrigger[ProgramRefreshTrigger::timer] = foundation::Date();
    model->selectedCategory = model->categories.get()[0];
    run(hub->setActiveLiveTVPlaylist(away.id));
    ASSERT_TRUE(settleUntil([&] { return model->lastLoadedPlaylistId == away.id && idle(); }));
    settle();
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"Alpha"}));
    EXPECT_TRUE(generalLogged("LiveTVViewModel: Detected Live TV playlist change to: Away"));
    EXPECT_TRUE(generalLogged("LiveTVViewModel: Handling playlist change to: Away (samePlaylist=false)"));
    // Exactly these two lines: the loading toast was dismissed and no error toast followed.
    EXPECT_EQ(liveToasts->lines, (std::vector<std::string>{"loading: Loading channels from 'Away'...", "dismiss"}));
    EXPECT_TRUE(recent->recentChannels().empty());
    EXPECT_TRUE(model->lastProgramRefreshByTrigger.empty());
    EXPECT_FALSE(model->selectedCategory.get());
    EXPECT_EQ(model->lastLoadedPlaylistSignature, LiveTVViewModel::playlistSignature(hub->playlists()[1]));
}

TEST_F(PlaylistChangeTest, AnEditOfTheShownPlaylistReloadsSilently) {
    auto edited = hub->playlists()[0];
    // Hiding Sport removes channel Two, so the reload should leave one channel; the id stays the
    // same and only the signature changes.
    edited.editorPreferences.hiddenCategoryKeys = {PlaylistEditorPreferences::categoryKey("Sport")};
    run(hub->updatePlaylist(home.id, edited));
    ASSERT_TRUE(settleUntil([&] { return model->channels.get().size() == 1; }));
    settle(std::chrono::milliseconds(1000));
    EXPECT_TRUE(generalLogged("(samePlaylist=true)"));
    // A reload of the playlist already on screen shows no loading toast, unlike a switch.
    EXPECT_TRUE(liveToasts->lines.empty());
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"One"}));
    // The same change again is a duplicate.
    model->lastLoadedPlaylistSignature = LiveTVViewModel::playlistSignature(hub->playlists()[0]);
    // Called directly, without the debounce. Id and signature both match what is recorded, so it
    // returns before loading.
    run(model->handlePlaylistChange(hub->playlists()[0]));
    EXPECT_TRUE(generalLogged("LiveTVViewModel: Playlist Home already loaded, skipping duplicate refresh"));
}

TEST_F(PlaylistChangeTest, TwoSwitchesAtOnceRunOneAfterTheOther) {
    run(hub->setActiveLiveTVPlaylist(away.id));
    auto target = hub->playlists()[1];
    // Both calls ask for Away. One runs the switch; the other waits for it, then finds Away
    // recorded as loaded and returns without a second reset or toast.
    auto a = dispatch::spawn(dispatch::mainExecutor(), model->handlePlaylistChange(target));
    auto b = dispatch::spawn(dispatch::mainExecutor(), model->handlePlaylistChange(target));
    ASSERT_TRUE(settleUntil([&] { return a.isDone() && b.isDone(); }));
    EXPECT_EQ(generalCount("LiveTVViewModel: Resetting state for playlist change"), 1u);
    EXPECT_EQ(liveToasts->lines, (std::vector<std::string>{"loading: Loading channels from 'Away'...", "dismiss"}));
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"Alpha"}));
}

TEST_F(PlaylistChangeTest, BrowsingAndOtherPlaylistsRefreshesAreNotFollowed) {
    model->browsingPlaylistId = home.id;
    run(hub->setActiveLiveTVPlaylist(away.id));
    // Two seconds is well past the 500 ms debounce, so the change did reach the handler and was
    // turned away because of browsing.
    settle(std::chrono::milliseconds(2000));
    EXPECT_FALSE(generalLogged("Detected Live TV playlist change"));
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"One", "Two"}));
    // With browsing ended, that guard no longer applies; the refresh of Home has to be rejected
    // because the active playlist is now Away.
    model->browsingPlaylistId = std::nullopt;
    hub->playlistDataRefreshed.send(home.id);  // not the current live playlist any more
    settle(std::chrono::milliseconds(1000));
    EXPECT_FALSE(generalLogged("Reloading channels after refresh of"));
}

TEST_F(PlaylistChangeTest, ARefreshOfTheShownPlaylistReloadsIt) {
    // Two refreshes sent back to back fall within one 300 ms window and must produce a single
    // reload.
    hub->playlistDataRefreshed.send(home.id);
    hub->playlistDataRefreshed.send(home.id);
    ASSERT_TRUE(
        settleUntil([&] { return generalLogged("LiveTVViewModel: Reloading channels after refresh of: Home"); }));
    ASSERT_TRUE(settleUntil([&] { return idle(); }));
    EXPECT_EQ(generalCount("Reloading channels after refresh of"), 1u);  // debounced
}

TEST_F(PlaylistChangeTest, ResetToProviderDefaults) {
    auto edited = hub->playlists()[0];
    edited.editorPreferences.hiddenCategoryKeys = {PlaylistEditorPreferences::categoryKey("Sport")};
    run(hub->updatePlaylist(home.id, edited));
    // Lets the silent reload caused by the edit finish first, so that it does not overlap with the
    // load started by the reset.
    settle(std::chrono::milliseconds(1000));
    // Gives the local preferences a value of their own, so the reset is seen to clear them as well
    // as the hub's.
    preferences->categoryOrder = std::vector<std::string>{"Sport"};
    run(model->resetActivePlaylistToProviderDefaults());
    EXPECT_TRUE(hub->playlists()[0].editorPreferences.isEmpty());
    EXPECT_TRUE(preferences->categoryOrder.get().empty());
    EXPECT_EQ(editorSync->cleared, (std::vector<foundation::UUID>{home.id}));
    EXPECT_EQ(liveToasts->lines.back(), "success: Playlist reset to provider defaults 3s");
    EXPECT_TRUE(generalLogged("Reset playlist " + home.id.uuidString() + " to provider defaults"));
    // The reset does not wait for its reload, so the test polls until Sport's channel is back and
    // the count has returned to two.
    ASSERT_TRUE(settleUntil([&] { return model->channels.get().size() == 2 && idle(); }));
}

}  // namespace
}  // namespace orvane
