// The channel list's view of the live-TV state: what the adapter mirrors and hands on, and the
// list preferences in a profile's store.

#include "app/views/livescreen/live_tv_browsing_adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {
namespace {

// Each call makes a new id, so two channels with the same name still count as different. The guide
// id is left unset for tests that need one to fill in.
Channel namedChannel(const std::string& name) {
    Channel c;
    c.id = foundation::UUID();
    c.name = name;
    c.category = "News";
    c.streamUrl = "http://127.0.0.1/" + name + ".ts";
    return c;
}

Category titled(const std::string& title) {
    Category c;
    c.title = title;
    return c;
}

// Member order matters: the path is made before the root that redirects files to it, and both
// exist before the model is created. The random suffix keeps runs from sharing a directory.
struct BrowsingAdapterTest : ::testing::Test {
    dispatch::TestClock clock;
    std::filesystem::path rootPath =
        std::filesystem::temp_directory_path() / ("orvane-browsing-" + foundation::UUID().uuidString());
    foundation::ScopedFileRoot root{rootPath};
    std::shared_ptr<LiveTVViewModel> model = LiveTVViewModel::create();

    // The model goes first, then the clock runs whatever work is still queued while the redirected
    // file root is in place, and only then is the directory deleted.
    ~BrowsingAdapterTest() override {
        model.reset();
        clock.runUntilIdle();
        // With an error code a failed removal is ignored; the throwing form would end the program
        // from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(rootPath, ec);
    }
};

TEST_F(BrowsingAdapterTest, MirrorsTheSelectionChannelsAndLoadingFlagFromTheStartAndOnEveryChange) {
    const auto a = namedChannel("Orvane News");
    const auto b = namedChannel("Orvane Sport");
    // Set before the adapter exists, so the first checks cover the values delivered on
    // subscription and not later changes.
    model->selectedCategory = titled("News");
    model->selectedCategoryChannels = std::vector<Channel>{a};
    LiveTVBrowsingAdapter adapter(model);
    ASSERT_TRUE(adapter.selectedCategory.get());
    EXPECT_EQ(adapter.selectedCategory.get()->title, "News");
    ASSERT_EQ(adapter.selectedCategoryChannels.get().size(), 1u);

    int changes = 0;
    // The returned subscription has to be kept in a variable, or it would end at once and count
    // nothing.
    auto watch = adapter.objectWillChange.sink([&](combine::Void) { ++changes; });
    model->selectedCategoryChannels = std::vector<Channel>{a, b};
    model->isLoadingChannels = true;
    model->selectedChannel = b;
    model->miniPlayerChannel = a;
    // Four properties were assigned, so at least four notices are due; a lower bound leaves room
    // for extra ones.
    EXPECT_GE(changes, 4) << "the list re-renders on each change";
    ASSERT_EQ(adapter.selectedCategoryChannels.get().size(), 2u);
    EXPECT_EQ(adapter.selectedCategoryChannels.get()[1].id, b.id);
    EXPECT_TRUE(adapter.isLoadingChannels.get());
    EXPECT_EQ(adapter.selectedChannel.get()->id, b.id);
    EXPECT_EQ(adapter.miniPlayerChannel.get()->id, a.id);

    // Closing the player clears the selection; the adapter still knows what played.
    model->selectedChannel = std::nullopt;
    EXPECT_FALSE(adapter.selectedChannel.get());
    EXPECT_EQ(adapter.lastPlayedChannelId(), b.id);
}

TEST_F(BrowsingAdapterTest, RequestsReachTheViewModel) {
    LiveTVBrowsingAdapter adapter(model);
    adapter.selectCategory(titled("Sport"));
    ASSERT_TRUE(model->selectedCategory.get());
    EXPECT_EQ(model->selectedCategory.get()->title, "Sport");
    // The adapter does not set its own selection in selectCategory(), so this value can only have
    // come back from the model.
    EXPECT_EQ(adapter.selectedCategory.get()->title, "Sport");

    // A visible row with a guide id and no programmes is queued for a guide read.
    auto c = namedChannel("Orvane News");
    c.epgId = "news.orvane";
    // The model is given the same channel in its own list before the row reports itself visible.
    model->channels = std::vector<Channel>{c};
    adapter.channelDidAppear(c);
    EXPECT_EQ(model->pendingVisibleChannelIds.count(c.id), 1u);
}

// Follows a playlist switch as the list performs it: write the id on the adapter, then ask for the
// reset.
TEST_F(BrowsingAdapterTest, SwitchingThePlaylistHandsTheBrowsedIdToTheViewModelBeforeTheReset) {
    LiveTVBrowsingAdapter adapter(model);
    model->selectedCategory = titled("News");
    model->selectedChannel = namedChannel("Orvane News");
    const foundation::UUID other;
    // This changes the adapter alone; the model learns of the id only when the reset pushes it.
    adapter.browsingPlaylistId = other;
    adapter.resetStateForPlaylistChange();
    EXPECT_EQ(model->browsingPlaylistId.get(), other);
    EXPECT_FALSE(model->selectedCategory.get());
    EXPECT_FALSE(model->selectedChannel.get());
    EXPECT_FALSE(adapter.selectedCategory.get()) << "the reset comes back through the mirror";

    // The view model's own change of the browsed playlist reaches the list too.
    model->browsingPlaylistId = std::nullopt;
    EXPECT_FALSE(adapter.browsingPlaylistId.get());
}

// Checks both halves of the cache: the same adapter for the same model, and its release once the
// model is gone.
TEST_F(BrowsingAdapterTest, OneAdapterPerViewModelWhileItLives) {
    auto first = LiveTVBrowsingAdapter::forModel(model);
    EXPECT_EQ(LiveTVBrowsingAdapter::forModel(model), first);
    auto other = LiveTVViewModel::create();
    EXPECT_NE(LiveTVBrowsingAdapter::forModel(other), first);
    // A weak reference watches the adapter without keeping it alive. After first is reset the
    // cache is still an owner, so dropping the model is not enough; the following forModel() call
    // for the other model does the sweep that frees it.
    std::weak_ptr<LiveTVBrowsingAdapter> weak = first;
    first.reset();
    model.reset();
    LiveTVBrowsingAdapter::forModel(other);  // drops the entries of view models that are gone
    EXPECT_TRUE(weak.expired());
}

TEST_F(BrowsingAdapterTest, ListPreferencesLiveInTheProfileStore) {
    // A random profile name makes sure that the store starts without either list.
    ProfileDefaults profile("guide-list-" + foundation::UUID().uuidString());
    ASSERT_TRUE(profile.store);
    // One hidden channel is set before the preferences are built, so finding it there proves that
    // the current value arrives on subscription.
    model->userPreferences().hiddenChannelIds = std::unordered_set<foundation::UUID>{foundation::UUID()};
    {
        ProfileLiveTVListPreferences prefs(profile, &model->userPreferences());
        EXPECT_TRUE(prefs.categoryOrder.get().empty());
        EXPECT_EQ(prefs.hiddenChannelIds.get().size(), 1u) << "hidden channels follow the live-TV preferences";
        // The repeated "Kids" checks duplicate removal: the first occurrence keeps its place,
        // giving "Kids", "Adult".
        prefs.setHiddenCategories({"Kids", "Adult", "Kids"});
        prefs.safeSet({"Sport", "News"}, LiveTVListPreferences::categoryOrderKey);
        model->userPreferences().hiddenChannelIds = std::unordered_set<foundation::UUID>{};
        EXPECT_TRUE(prefs.hiddenChannelIds.get().empty());
    }
    // The preferences object is gone by now, so these checks see what reached the store and not
    // what it held in memory.
    EXPECT_EQ(profile.store->stringArray(profile.key("HiddenCategories")), (std::vector<std::string>{"Kids", "Adult"}));
    EXPECT_EQ(profile.store->stringArray(profile.key("CategoryOrder")), (std::vector<std::string>{"Sport", "News"}));

    // A second object over the same profile stands for the next start of the list. It gets no
    // live-TV preferences, so only the two stored lists are involved.
    ProfileLiveTVListPreferences reread(profile);
    EXPECT_EQ(reread.hiddenCategories.get(), (std::vector<std::string>{"Kids", "Adult"}));
    EXPECT_EQ(reread.categoryOrder.get(), (std::vector<std::string>{"Sport", "News"}));
    // Resetting the order must delete its key, not store an empty list, and must leave the hidden
    // categories as they were.
    reread.resetCategoryOrder();
    EXPECT_FALSE(profile.store->stringArray(profile.key("CategoryOrder")));
    EXPECT_TRUE(profile.store->stringArray(profile.key("HiddenCategories")));

    // Another profile sees none of it.
    ProfileLiveTVListPreferences stranger(ProfileDefaults("guide-list-" + foundation::UUID().uuidString()));
    EXPECT_TRUE(stranger.hiddenCategories.get().empty());
}

}  // namespace
}  // namespace orvane
