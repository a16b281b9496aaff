// The channel menu's store over the live screen's view model: the menu's entries read and write the
// view model's own favourite and hidden channels.

#include "app/views/livescreen/live_tv_channel_preferences_bridge.h"

#include <gtest/gtest.h>

#include "app/services/livetv/live_tv_view_model.h"
#include "app/views/livetv/channel_context_menu.h"
#include "platform/dispatch/test_clock.h"

namespace orvane {
namespace {

// Installs the bridge as the store the channel menu uses, so the tests act through the menu's
// entries and then look at the view model's preferences directly.
struct ChannelPreferencesBridgeTest : ::testing::Test {
    void SetUp() override { previous = ChannelPreferencesStore::install(bridge); }
    void TearDown() override {
        // The earlier store goes back first, so the menu no longer reaches the bridge when it is
        // dropped. The last run on the clock carries out what is still queued once both objects
        // are released.
        ChannelPreferencesStore::install(previous);
        bridge.reset();
        model.reset();
        clock.runUntilIdle();
    }
    void choose(const Channel& c, const std::string& title) {
        // The entries are built afresh on each call, so a title is found only if the store's
        // present state offers it. FAIL is reached when no title matched.
        for (auto& e : channelContextMenuEntries(c))
            if (e.title == title) return e.action();
        FAIL() << "no entry " << title;
    }
    std::vector<std::string> titles(const Channel& c) {
        std::vector<std::string> out;
        for (auto& e : channelContextMenuEntries(c)) out.push_back(e.title);
        return out;
    }

    // Order matters here: the clock is declared first, so it exists before the model and is
    // destroyed after it, and the bridge's initialiser needs the model above it.
    dispatch::TestClock clock;
    std::shared_ptr<LiveTVViewModel> model = LiveTVViewModel::create();
    std::shared_ptr<LiveTVViewModelChannelPreferences> bridge = LiveTVViewModelChannelPreferences::over(model);
    std::shared_ptr<ChannelPreferencesStore> previous;
};

TEST_F(ChannelPreferencesBridgeTest, TheMenuActsOnTheViewModelsPreferencesAndReadsThemBack) {
    Channel news;
    news.name = "Orvane News";
    news.streamUrl = "http://127.0.0.1/news.ts";
    int changes = 0;
    // The subscription lasts as long as this variable, so it has to be kept in a local for the
    // whole test.
    auto watch = bridge->objectWillChange.sink([&](combine::Void) { ++changes; });

    choose(news, "Add to Favourites");
    choose(news, "Hide Channel");
    auto& prefs = model->userPreferences();
    EXPECT_EQ(prefs.favouriteChannelIds.get(), std::vector<foundation::UUID>{news.id});
    EXPECT_EQ(prefs.hiddenChannelIds.get().count(news.id), 1u);
    // Two edits were made, so at least two changes must be heard; the exact number is left open
    // because one edit may be announced more than once.
    EXPECT_GE(changes, 2) << "observers of the store hear the view model's changes";
    EXPECT_EQ(titles(news), (std::vector<std::string>{"Remove from Favourites", "Add to Recents", "Show Channel"}));

    // Set elsewhere (another screen), read here; the entries toggle what is there now.
    prefs.favouriteChannelIds = std::vector<foundation::UUID>{};
    // The entry is offered because the channel is still hidden. The favourites were emptied
    // without going through the bridge, so the titles checked next show that it keeps no copy.
    choose(news, "Show Channel");
    EXPECT_TRUE(prefs.hiddenChannelIds.get().empty());
    EXPECT_EQ(titles(news), (std::vector<std::string>{"Add to Favourites", "Add to Recents", "Hide Channel"}));

    // The fresh id makes this channel neither hidden nor a favourite, and only its name marks it
    // as adult: of the three entries above, two are left.
    Channel adult = news;
    adult.id = foundation::UUID();
    adult.name = "XXX Nights";
    EXPECT_EQ(titles(adult).size(), 2u) << "the view model's adult names leave out the recents entry";

    // Once the view model has gone the store is empty and writes nothing.
    std::weak_ptr<LiveTVViewModel> gone = model;
    model.reset();
    clock.runUntilIdle();
    // The fixture held the last strong pointer. If the model were still alive, the empty reads
    // below would prove nothing, so the test stops here.
    ASSERT_TRUE(gone.expired());
    bridge->hideChannel(news.id);
    bridge->addFavourite(news.id);
    EXPECT_TRUE(bridge->hiddenChannelIds().empty());
    EXPECT_TRUE(bridge->favouriteChannelIds().empty());
}

// The recents entries act on the view model's own recent channels, which its Recent category shows.
TEST(ChannelRecentsBridgeTest, TheMenuAddsToAndRemovesFromTheViewModelsRecents) {
    dispatch::TestClock clock;
    auto model = LiveTVViewModel::create();
    auto bridge = LiveTVViewModelRecentChannels::over(model);
    auto previous = RecentChannelsStore::install(bridge);
    auto choose = [](const Channel& c, const std::string& title) {
        for (auto& e : channelContextMenuEntries(c))
            if (e.title == title) return e.action();
        FAIL() << "no entry " << title;
    };
    int changes = 0;
    auto watch = bridge->objectWillChange.sink([&](combine::Void) { ++changes; });

    Channel news;
    news.name = "Orvane News";
    news.streamUrl = "http://127.0.0.1/news.ts";
    news.epgId = "news.orvane";
    choose(news, "Add to Recents");
    clock.runUntilIdle();
    ASSERT_EQ(model->recentChannelsManager().recentChannels().size(), 1u);
    EXPECT_GE(changes, 1) << "observers of the store hear the change";

    // The same channel by another id (a reloaded playlist) is found by its address or guide id.
    struct Case {
        const char* name;
        bool sameAddress;
        bool sameGuideId;
        bool recent;
    };
    // The name is the same in all three cases, so the last one also shows that an equal name does
    // not make two channels the same.
    for (const Case c : {Case{"address", true, false, true}, Case{"guide id", false, true, true},
                         Case{"neither", false, false, false}}) {
        Channel other;
        other.name = news.name;
        other.streamUrl = c.sameAddress ? news.streamUrl : "http://127.0.0.1/other.ts";
        // The other guide id is a real value and not an empty optional, so the comparison is
        // between two different ids.
        other.epgId = c.sameGuideId ? news.epgId : std::optional<std::string>("other.orvane");
        EXPECT_EQ(bridge->contains(other), c.recent) << c.name;
    }
    // A new id with the same address and guide id, as after a reload. The menu must offer removal
    // for it, and that removal must take out the entry stored under the old id.
    Channel reloaded = news;
    reloaded.id = foundation::UUID();
    choose(reloaded, "Remove from Recents");
    clock.runUntilIdle();
    EXPECT_TRUE(model->recentChannelsManager().recentChannels().empty());

    Channel adult = news;
    adult.id = foundation::UUID();
    adult.name = "XXX Nights";
    // Calls the store directly, because the menu has no recents entry for an adult name. The list
    // was found empty just above, so staying empty means the channel was refused.
    bridge->addChannel(adult);
    EXPECT_TRUE(model->recentChannelsManager().recentChannels().empty()) << "adult channels stay out of Recent";

    RecentChannelsStore::install(previous);
    watch.cancel();
    bridge.reset();
    model.reset();
    clock.runUntilIdle();
}

}  // namespace
}  // namespace orvane
