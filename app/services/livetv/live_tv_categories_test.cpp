// The displayed category list, its pseudo categories, the filters every channel list passes
// through, and category selection.

#include <gtest/gtest.h>

#include "app/services/livetv/live_tv_test_support.h"

namespace orvane {
namespace {

using testing::dataOf;
using testing::makeChannel;

// Keeps the list order, so one EXPECT_EQ checks content and sequence together and a failure prints
// readable titles instead of whole Category values.
std::vector<std::string> titles(const std::vector<Category>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.title);
    return out;
}
std::vector<std::string> names(const std::vector<Channel>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
}

class CategoriesTest : public ::testing::Test, protected testing::LiveTVHarness {
protected:
    // Categories appear in the order News, Sport, XXX Night, Movies, which is the playlist order
    // the expectations rely on. Adult content comes in two forms: "Late" is adult through its
    // category name, "Flagged" only through isAdult inside the ordinary Movies category. Under the
    // lock XXX Night therefore vanishes, while Movies stays with just "Film".
    void SetUp() override {
        news1 = makeChannel("News One", "News");
        sport1 = makeChannel("Sport One", "Sport");
        news2 = makeChannel("News Two", "News");
        adult = makeChannel("Late", "XXX Night");
        flagged = makeChannel("Flagged", "Movies");
        flagged.isAdult = true;
        movie = makeChannel("Film", "Movies");
        model = makeModel();
    }
    // Calling this again with the same channels takes the unchanged-content shortcut in
    // applyLoadedChannels. User preferences are not part of that signature, so in later calls a
    // new order or filter shows up through what the changes trigger and settle() runs, not through
    // a rebuild here.
    void load() {
        model->applyLoadedChannels({news1, sport1, news2, adult, flagged, movie},
                                   dataOf({news1, sport1, news2, adult, flagged, movie}));
        settle();
    }
    // Tests refer to these members by id for favourites, hidden channels and tuning, so each must
    // be the same object that load() passes in.
    Channel news1, sport1, news2, adult, flagged, movie;
    std::shared_ptr<LiveTVViewModel> model;
};

TEST_F(CategoriesTest, DisplayedListFollowsTheUserOrderAndPlacesThePseudoCategories) {
    struct Case {
        const char* what;
        // Both lists hold titles. In "order" a pseudo category is named like any other entry, and
        // titles left out of it keep their playlist order behind the listed ones.
        std::vector<std::string> order, hidden;
        bool recent, favourite, showRecents, showFavourites;
        std::vector<std::string> expected;
    };
    // For a repeated title the last place counts: {"Movies", "News", "Movies"} gives News, Movies,
    // then the unlisted Sport and XXX Night. The playlist editor's order keys work the other way
    // round, since keyPositions keeps the first place.
    const std::vector<Case> cases = {
        {"playlist order", {}, {}, false, false, true, true, {"News", "Sport", "XXX Night", "Movies"}},
        {"recent then favourites first",
         {},
         {},
         true,
         true,
         true,
         true,
         {"Recent", "Favourites", "News", "Sport", "XXX Night", "Movies"}},
        {"listed first, later duplicate wins",
         {"Movies", "News", "Movies"},
         {},
         false,
         false,
         true,
         true,
         {"News", "Movies", "Sport", "XXX Night"}},
        {"pseudo entries at their listed places",
         {"Sport", "Favourites", "Recent"},
         {},
         true,
         true,
         true,
         true,
         {"Sport", "Favourites", "Recent", "News", "XXX Night", "Movies"}},
        {"unlisted pseudo entries lead a user order",
         {"Movies"},
         {},
         true,
         true,
         true,
         true,
         {"Recent", "Favourites", "Movies", "News", "Sport", "XXX Night"}},
        {"hidden titles and hidden pseudo entries",
         {},
         {"Sport", "Recent", "Favourites"},
         true,
         true,
         true,
         true,
         {"News", "XXX Night", "Movies"}},
        {"switches off", {}, {}, true, true, false, false, {"News", "Sport", "XXX Night", "Movies"}},
    };
    // Each case assigns every input again, including the empty ones, so nothing carries over from
    // the case before it.
    for (const auto& c : cases) {
        preferences->categoryOrder = c.order;
        preferences->hiddenCategories = c.hidden;
        preferences->showRecents = c.showRecents;
        preferences->showFavourites = c.showFavourites;
        // The recent and the favourite channel are both part of the loaded playlist. A channel
        // missing from it would be dropped and the pseudo category would not appear.
        recent->list = c.recent ? std::vector<Channel>{sport1} : std::vector<Channel>{};
        preferences->favouriteChannelIds =
            c.favourite ? std::vector<foundation::UUID>{movie.id} : std::vector<foundation::UUID>{};
        load();
        EXPECT_EQ(titles(model->categoriesWithRecent.get()), c.expected) << c.what;
    }
}

TEST_F(CategoriesTest, PseudoCategoriesListLoadedCopiesAndDropWhatThePlaylistLacks) {
    // Belongs to a category that exists but is not among the channels load() passes in, so it is
    // dropped for being absent itself, not for its category.
    Channel gone = makeChannel("Gone", "News");
    recent->list = std::vector<Channel>{gone, sport1};
    preferences->favouriteChannelIds = std::vector<foundation::UUID>{gone.id};
    settle();
    // Before any load the stored recent channels show as they are.
    EXPECT_EQ(titles(model->categoriesWithRecent.get()), (std::vector<std::string>{"Recent"}));
    EXPECT_EQ(names(model->recentChannelsForDisplay()), (std::vector<std::string>{"Gone", "Sport One"}));
    load();
    // The stored recent list still holds both channels; only the one the playlist contains is
    // shown after the load.
    EXPECT_EQ(names(model->recentChannelsForDisplay()), (std::vector<std::string>{"Sport One"}));
    // A favourite that is not in the playlist gives no Favourites entry.
    EXPECT_FALSE(model->favouritesCategory());
    // A playlist category named like a pseudo category lists the pseudo category's channels.
    EXPECT_EQ(names(model->channelsForCategory("Recent")), (std::vector<std::string>{"Sport One"}));
}

// The playlist is loaded once and then only the restrictions change, so the lists must follow them
// without a new load.
TEST_F(CategoriesTest, HiddenAndAdultFilters) {
    load();
    struct Case {
        const char* what;
        bool locked, kids, showHidden, hideNews1;
        // Movies shows the effect of the isAdult flag, News that of the hidden channel, and the
        // displayed titles that of an adult category name.
        std::vector<std::string> movies, news;
        std::vector<std::string> displayed;
    };
    // In the last case News One is hidden by id yet listed, because showing hidden channels is on,
    // while Flagged stays out because the lock is on. The two filters are independent of each
    // other.
    const std::vector<Case> cases = {
        {"nothing to hide",
         false,
         false,
         false,
         false,
         {"Flagged", "Film"},
         {"News One", "News Two"},
         {"News", "Sport", "XXX Night", "Movies"}},
        {"lock hides adult names, flags and categories",
         true,
         false,
         false,
         false,
         {"Film"},
         {"News One", "News Two"},
         {"News", "Sport", "Movies"}},
        {"a kids profile restricts like the lock",
         false,
         true,
         false,
         false,
         {"Film"},
         {"News One", "News Two"},
         {"News", "Sport", "Movies"}},
        {"hidden channel",
         false,
         false,
         false,
         true,
         {"Flagged", "Film"},
         {"News Two"},
         {"News", "Sport", "XXX Night", "Movies"}},
        {"show hidden keeps the adult filter",
         true,
         false,
         true,
         true,
         {"Film"},
         {"News One", "News Two"},
         {"News", "Sport", "Movies"}},
    };
    for (const auto& c : cases) {
        lock->isKidsProfile = c.kids;
        lock->isLocked = c.locked;
        preferences->showHiddenChannels = c.showHidden;
        preferences->hiddenChannelIds =
            c.hideNews1 ? std::unordered_set<foundation::UUID>{news1.id} : std::unordered_set<foundation::UUID>{};
        // Requested outright, so a case does not depend on which of the four changed inputs notify
        // the model by themselves.
        model->handleContentRestrictionChange();
        settle();
        EXPECT_EQ(names(model->channelsForCategory("Movies")), c.movies) << c.what;
        EXPECT_EQ(names(model->channelsForCategory("News")), c.news) << c.what;
        EXPECT_EQ(titles(model->categoriesWithRecent.get()), c.displayed) << c.what;
    }
}

TEST_F(CategoriesTest, AdultNameTest) {
    // Letter case does not matter, and an ordinary name containing "Adult" counts as well. Two
    // x's, as in "Maxx", are not enough, and a word broken by a space does not match.
    const std::pair<const char*, bool> cases[] = {
        {"", false},          {"News", false},  {"xXx Hits", true}, {"PORNO", true},
        {"Adult Swim", true}, {"Late 🔞", true}, {"Maxx", false},    {"ad ult", false},
    };
    for (const auto& [text, adultNamed] : cases) EXPECT_EQ(LiveTVViewModel::isAdultNamed(text), adultNamed) << text;
}

TEST_F(CategoriesTest, EngagingTheLockMovesTheSelectionOffAVanishedCategory) {
    load();
    // The category is built with an empty channel list, yet "Late" is expected below: the channels
    // are found by title, not taken from the assigned value.
    model->selectedCategory = Category{"XXX Night", {}, 1};
    EXPECT_EQ(names(model->selectedCategoryChannels.get()), (std::vector<std::string>{"Late"}));
    lock->isLocked = true;
    settle();
    // Stops the test here if nothing is selected, because the next line dereferences the optional.
    ASSERT_TRUE(model->selectedCategory.get());
    // News is the first category left once XXX Night is gone.
    EXPECT_EQ(model->selectedCategory.get()->title, "News");
    EXPECT_EQ(names(model->selectedCategoryChannels.get()), (std::vector<std::string>{"News One", "News Two"}));
    // Setting the lock to the state it has changes nothing.
    model->selectedCategory = Category{"Sport", {}, 1};
    lock->isLocked = true;
    // Sport is not the first category, so a reaction that simply picked the first one again would
    // be noticed.
    settle();
    EXPECT_EQ(model->selectedCategory.get()->title, "Sport");
}

TEST_F(CategoriesTest, PreferenceChangesRebuildTheListsButNotAtInstallation) {
    auto before = model->categoriesWithRecent.get();
    settle();
    EXPECT_TRUE(before.empty());
    load();
    // No load() follows the change, so the new order can only come from the reaction to the
    // preference itself.
    preferences->categoryOrder = std::vector<std::string>{"Sport"};
    settle();
    EXPECT_EQ(titles(model->categories.get()), (std::vector<std::string>{"Sport", "News", "XXX Night", "Movies"}));
    // The order set above still applies: Sport leads, News drops out and the rest keep their
    // playlist order.
    preferences->hiddenCategories = std::vector<std::string>{"News"};
    settle();
    EXPECT_EQ(titles(model->categories.get()), (std::vector<std::string>{"Sport", "XXX Night", "Movies"}));
}

TEST_F(CategoriesTest, SportMatchLeadsTheListUntilAChannelOutsideItIsTuned) {
    load();
    SportEvent event{"e1", "Home", "Away", std::nullopt};
    // Keeps the id of sport1 but carries another name, so the name on display tells whether the
    // matcher's object or the loaded channel was used.
    Channel fromMatcher = sport1;
    fromMatcher.name = "matcher copy";
    model->currentSportEvent = event;
    model->currentSportMatchedChannels = std::vector<MatchedChannel>{{fromMatcher}};
    // The entry's title is built from the two team names of the event.
    ASSERT_EQ(model->categoriesWithRecent.get().front().title, "Home v Away");
    // The loaded copy is shown.
    EXPECT_EQ(names(model->categoriesWithRecent.get().front().channels), (std::vector<std::string>{"Sport One"}));
    // Tuning a matched channel keeps it; tuning another removes it.
    model->selectedChannel = sport1;
    EXPECT_TRUE(model->currentSportEvent.get());
    model->selectedChannel = news1;
    EXPECT_FALSE(model->currentSportEvent.get());
    EXPECT_EQ(titles(model->categoriesWithRecent.get()),
              (std::vector<std::string>{"News", "Sport", "XXX Night", "Movies"}));
    // Unless Live TV returns to the sports hub.
    model->currentSportEvent = event;
    model->currentSportMatchedChannels = std::vector<MatchedChannel>{{sport1}};
    model->returnsToSportsHub = true;
    // The film is not among the matched channels, so without the flag set above this would remove
    // the event just as tuning news1 did.
    model->selectedChannel = movie;
    EXPECT_TRUE(model->currentSportEvent.get());
}

TEST_F(CategoriesTest, DebouncedFocusMarksOnlyTheLastCategoryAndLogsEachCancelledOne) {
    load();
    auto cats = model->categories.get();
    // Loading already marks categories as loaded, so the set is emptied to leave only what the
    // focus calls add.
    model->loadedCategories.clear();
    // The three calls focus Sport, XXX Night and Movies in turn. The 100 ms steps are too short
    // for a focus to take effect, so each new call replaces the pending one.
    model->focusCategoryDebounced(cats[1]);
    clock.advance(std::chrono::milliseconds(100));
    settle();
    model->focusCategoryDebounced(cats[2]);
    clock.advance(std::chrono::milliseconds(100));
    settle();
    model->focusCategoryDebounced(cats[3]);
    // Long enough for the last focus to go through, as no further call replaces it.
    settle(std::chrono::milliseconds(300));
    EXPECT_EQ(model->loadedCategories, (std::unordered_set<std::string>{"Movies"}));
    std::size_t cancelled = 0;
    for (const auto& line : capture.texts())
        if (line.find("❌ focusCategory debounce cancelled for: ") != std::string::npos) ++cancelled;
    // Sport and XXX Night were replaced while waiting; Movies ran to its end and logs no
    // cancellation.
    EXPECT_EQ(cancelled, 2u);
    EXPECT_EQ(model->selectedCategory.get()->title, "Movies");
}

TEST_F(CategoriesTest, FilterEditorListsHiddenCategoriesWithTheirCounts) {
    preferences->hiddenCategories = std::vector<std::string>{"News"};
    load();
    auto list = model->categoriesForFilterEditor();
    // News is hidden from the viewer but must stay listed here, or it could not be switched on
    // again.
    ASSERT_EQ(titles(list), (std::vector<std::string>{"News", "Sport", "XXX Night", "Movies"}));
    EXPECT_EQ(list[0].channelCount, 2);
    lock->isLocked = true;
    settle();
    // The lock still applies to the editor: XXX Night goes, while News stays although it is
    // hidden.
    EXPECT_EQ(titles(model->categoriesForFilterEditor()), (std::vector<std::string>{"News", "Sport", "Movies"}));
}

}  // namespace
}  // namespace orvane
