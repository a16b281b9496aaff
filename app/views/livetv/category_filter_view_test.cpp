/*
 * Checks how the category order is rebuilt, what the sheet's edit state writes and reports, and
 * the sheet itself driven by taps. The fixture tests open a state from preferences and a
 * four-category playlist, edit it and save. They then compare two records: the writes the
 * preferences saw, and the order and hidden pairs the owner's callback got. These can differ,
 * because a reset reaches the owner without a new write.
 */
#include "app/views/livetv/category_filter_view.h"

#include <gtest/gtest.h>

#include "app/views/livetv/livetv_test_support.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::categories;
using testing::RecordingPreferences;
using Titles = std::vector<std::string>;

Titles titlesOf(const std::vector<Category>& list) {
    Titles out;
    for (const auto& c : list) out.push_back(c.title);
    return out;
}

TEST(CategoryOrder, TheSavedOrderIsRebuiltAgainstThePlaylist) {
    struct Case {
        const char* name;
        Titles playlist, saved, expected;
    };
    // The row with New tells two readings apart: B and C both follow New in the playlist, and C
    // stands first in the saved order, so New goes before C. Going by the nearest follower, B,
    // would give C, New, B, A. In the N1, N2 row both land before B, which follows each of them
    // and leads the saved order.
    const Case cases[] = {
        {"no saved order: the playlist's", {"A", "B", "C"}, {}, {"A", "B", "C"}},
        {"saved order wins", {"A", "B", "C"}, {"C", "A", "B"}, {"C", "A", "B"}},
        {"gone titles are skipped", {"A", "C"}, {"C", "Gone", "A"}, {"C", "A"}},
        {"a repeated saved title counts once, at its first place", {"A", "B"}, {"B", "A", "B"}, {"B", "A"}},
        {"a new category goes before the first saved one that follows it",
         {"A", "New", "B", "C"},
         {"C", "B", "A"},
         {"New", "C", "B", "A"}},
        {"a new last category goes to the end", {"A", "B", "New"}, {"B", "A"}, {"B", "A", "New"}},
        {"two new ones keep their playlist order", {"N1", "A", "N2", "B"}, {"B", "A"}, {"N1", "N2", "B", "A"}},
        {"a repeated playlist title is taken once in the saved part", {"A", "B", "A"}, {"A", "B"}, {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titlesOf(orderedCategoriesFor(categories(c.playlist), c.saved)), c.expected);
    }
}

struct CategorySheetTest : ::testing::Test {
    RecordingPreferences prefs;
    std::vector<Category> playlist = categories({"News", "Sport", "Kids", "Movies"});
    std::vector<std::pair<Titles, Titles>> saved;
    std::function<void(Titles, Titles)> onSave = [this](Titles o, Titles h) { saved.emplace_back(o, h); };

    // Loads a fresh state from the preferences as they are now, so a second call sees what an
    // earlier save or reset stored.
    CategoryFilterState opened() {
        CategoryFilterState s;
        s.loadInitialState(playlist, prefs);
        return s;
    }
};

TEST_F(CategorySheetTest, DoneWithoutChangesWritesNothing) {
    prefs.categoryOrder = Titles{"Kids", "News"};
    prefs.hiddenCategories = Titles{"Sport"};
    ::testing::internal::CaptureStdout();
    // The two stored titles grow to four on opening: Sport goes before Kids, which follows it in
    // the playlist, and Movies goes to the end, giving Sport, Kids, News, Movies. That full list
    // is the baseline, so filling in titles is no change by itself. The capture must already be
    // running, because opening logs the first expected line.
    auto s = opened();
    s.toggleHidden("Kids");
    s.toggleHidden("Kids");
    // The target counts positions before the moved row is taken out: 0 to 3 gives Kids, News,
    // Sport, Movies, and 2 to 0 puts Sport back in front.
    s.move({0}, 3);
    s.move({2}, 0);
    EXPECT_FALSE(s.save(prefs, onSave));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[dash-sync] CategoryFilter opened. order=4 hidden=1\n"
              "[dash-sync] CategoryFilter save: orderChanged=false hiddenChanged=false order=4 hidden=1\n"
              "[dash-sync] CategoryFilter: no change from initial state — skipping save\n");
    EXPECT_TRUE(prefs.writes.empty());
    EXPECT_TRUE(saved.empty());
}

TEST_F(CategorySheetTest, OnlyWhatChangedIsWrittenAndTheOwnerHearsBoth) {
    auto s = opened();
    s.toggleHidden("Sport");
    EXPECT_TRUE(s.save(prefs, onSave));
    ASSERT_EQ(prefs.writes.size(), 1u);
    EXPECT_EQ(prefs.writes[0], (std::pair<std::string, Titles>{"HiddenCategories", {"Sport"}}));
    EXPECT_TRUE(prefs.categoryOrder.get().empty()) << "the order was not touched";
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, (Titles{"News", "Sport", "Kids", "Movies"}));
    EXPECT_EQ(saved[0].second, Titles{"Sport"});

    prefs.writes.clear();
    saved.clear();
    // Opened again so that the baseline holds the hidden Sport just saved and only the order
    // differs.
    auto again = opened();
    again.move({3}, 0);
    EXPECT_TRUE(again.save(prefs, onSave));
    ASSERT_EQ(prefs.writes.size(), 1u);
    EXPECT_EQ(prefs.writes[0], (std::pair<std::string, Titles>{"CategoryOrder", {"Movies", "News", "Sport", "Kids"}}));
    EXPECT_EQ(prefs.categoryOrder.get(), (Titles{"Movies", "News", "Sport", "Kids"}));
    EXPECT_EQ(saved.at(0).second, Titles{"Sport"}) << "the hidden set is reported though unchanged";
}

TEST_F(CategorySheetTest, AResetIsReportedToTheOwnerSoSyncCannotBringTheOldOrderBack) {
    prefs.categoryOrder = Titles{"Movies", "Kids", "Sport", "News"};
    prefs.hiddenCategories = Titles{"Kids"};
    auto s = opened();
    s.toggleHidden("News");  // unsaved edits survive the reset
    s.resetToPlaylistDefault(playlist, prefs);
    EXPECT_EQ(prefs.removals, Titles{"CategoryOrder"});
    EXPECT_TRUE(prefs.categoryOrder.get().empty());
    EXPECT_EQ(titlesOf(s.orderedCategories), (Titles{"News", "Sport", "Kids", "Movies"}));
    EXPECT_EQ(s.pendingHidden, (std::set<std::string>{"Kids", "News"}));
    // Showing News again brings the hidden set back to Kids, as opened, so only the order can make
    // the save return true. It equals the baseline the reset gave, so nothing is written, but not
    // the order the sheet opened with, so the owner is still told.
    s.toggleHidden("News");

    EXPECT_TRUE(s.save(prefs, onSave));
    EXPECT_TRUE(prefs.writes.empty()) << "the reset already cleared the stored order";
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, (Titles{"News", "Sport", "Kids", "Movies"}));
    EXPECT_EQ(saved[0].second, Titles{"Kids"});

    // An order edited after the reset is written as usual.
    saved.clear();
    auto edited = opened();
    edited.resetToPlaylistDefault(playlist, prefs);
    edited.move({0}, 2);
    EXPECT_TRUE(edited.save(prefs, onSave));
    ASSERT_EQ(prefs.writes.size(), 1u);
    EXPECT_EQ(prefs.writes[0].second, (Titles{"Sport", "News", "Kids", "Movies"}));
}

TEST_F(CategorySheetTest, ShowAllAndHideAllTouchOnlyListedTitles) {
    // Gone is not in the playlist, so its mark must outlast both showing all and hiding all.
    prefs.hiddenCategories = Titles{"Gone", "Kids"};
    auto s = opened();
    s.showAll();
    EXPECT_EQ(s.pendingHidden, std::set<std::string>{"Gone"});
    s.hideAll();
    EXPECT_EQ(s.pendingHidden, (std::set<std::string>{"Gone", "Kids", "Movies", "News", "Sport"}));
}

TEST(CategoryPreferences, HiddenCategoriesAreDeduplicatedAndWrittenOnlyWhenTheSetChanges) {
    RecordingPreferences prefs;
    prefs.setHiddenCategories({"A", "B", "A"});
    prefs.setHiddenCategories({"B", "A"});
    EXPECT_EQ(prefs.hiddenCategories.get(), (Titles{"A", "B"}));
    ASSERT_EQ(prefs.writes.size(), 1u);
    // Two letters times a quarter of the limit make only half of it, so the value is skipped only
    // if the size counts more than the letters.
    Titles huge(LiveTVListPreferences::maximumValueBytes / 4, "xx");
    prefs.safeSet(huge, "CategoryOrder");
    EXPECT_EQ(prefs.writes.size(), 1u) << "too large a value is skipped";
}

// The sheet itself: toggles, Done and the reset dialog in the headless host.
TEST_F(CategorySheetTest, TheSheetSavesOnDoneAndResetsFromItsDialog) {
    auto shared = std::make_shared<RecordingPreferences>();
    shared->categoryOrder = Titles{"Kids", "News", "Sport", "Movies"};
    int dismissed = 0;
    // The view's dismiss field is left empty and the environment supplies an action that counts,
    // so closing can be checked without a real sheet.
    ui::HeadlessHost host(
        ui::AnyView(IOSLiveTVCategoryFilterView{playlist, onSave, {}, std::shared_ptr<LiveTVListPreferences>(shared)})
            .environment<ui::DismissKey>(ui::DismissAction{[&] { ++dismissed; }}),
        {ui::Size{600, 1000}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_TRUE(host.find("Filter & Reorder"));
    EXPECT_TRUE(host.find("4 channels")) << "the count is the stored one";
    host.tap(host.getById("toggle.Sport"));
    host.drain();
    // This tap brings up the dialog; the dialog's own button then clears the stored order at once,
    // before Done.
    host.tap(host.getById("resetCategoryOrder"));
    host.drain();
    host.tap(host.get("Reset to Playlist Default"));
    host.drain();
    EXPECT_TRUE(shared->categoryOrder.get().empty());
    host.tap(host.get("Done"));
    host.drain();
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, (Titles{"News", "Sport", "Kids", "Movies"}));
    EXPECT_EQ(saved[0].second, Titles{"Sport"});
    EXPECT_EQ(shared->hiddenCategories.get(), Titles{"Sport"});
}

}  // namespace
}  // namespace orvane
