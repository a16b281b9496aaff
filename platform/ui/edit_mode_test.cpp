/*
 * Drives edit mode through a headless host, checking what the user would see after each tap. One
 * fixture is an editable list inside a NavigationStack without an explicit binding; the other
 * supplies its own binding. The visible order text and the per-row counters show whether the data
 * changed and whether row state survived.
 */
#include <gtest/gtest.h>

#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// The counter lives in the row, so a title such as "a 1" proves that the row's state was kept.
struct FavouriteRow {
    std::string name;
    State<int> plays{0};
    AnyView body() const {
        return Button(name + " " + std::to_string(*plays), [this] { plays = *plays + 1; });
    }
};

struct Favourites {
    State<std::vector<std::string>> items{std::vector<std::string>{"a", "b", "c", "d"}};
    AnyView body() const {
        std::string order;
        // Joins the items into one string, so a single text lookup checks the whole order.
        for (auto& s : *items) order += s;
        AnyView rows = ForEach(
            *items, [](const std::string& s) { return s; },
            [](const std::string& s) {
                return AnyView(FavouriteRow{s, {}});
            });
        rows = onMove(rows, [this](std::vector<std::size_t> from, std::size_t to) {
            items.mutate([&](auto& v) { moveElements(v, from, to); });
        });
        rows = onDelete(rows, [this](std::vector<std::size_t> offsets) {
            items.mutate([&](auto& v) {
                // Erases from the back so earlier erasures don't shift later offsets, which relies
                // on ascending input: {0, 2} on abcd removes c, then a, leaving bd.
                for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
                    v.erase(v.begin() + static_cast<std::ptrdiff_t>(*it));
            });
        });
        return NavigationStack(VStack({EditButton(), Text("order " + order), List({rows})}));
    }
};

TEST(EditMode, EditButtonShowsRowControlsThatDeleteAndReorder) {
    HeadlessHost host{AnyView(Favourites{})};
    host.tap(host.get("a 0"));
    EXPECT_FALSE(host.findById("delete.a"));
    // Must run before Edit is tapped, since the handles exist only while editing.
    EXPECT_THROW(host.moveRows({0}, 2), ElementNotFound);  // no reorder handles outside edit mode
    host.deleteRows({3});                                  // a swipe deletes in any mode
    EXPECT_TRUE(host.find("order abc"));

    host.tap(host.get("Edit"));
    EXPECT_TRUE(host.find("Done"));
    ASSERT_TRUE(host.findById("delete.b")) << host.dump();
    EXPECT_TRUE(host.findById("reorder.b"));
    EXPECT_TRUE(host.find("a 1"));  // rows keep their state as the list starts editing
    // The delete control sits before the row, the handle at the trailing edge.
    EXPECT_LT(host.getById("delete.b").frame().maxX(), host.get("b 0").frame().minX());
    EXPECT_GT(host.getById("reorder.b").frame().minX(), host.get("b 0").frame().maxX());

    // Row b has index 1 in abc, so its action passes {1} to onDelete and leaves ac.
    host.tap(host.getById("delete.b"));
    EXPECT_TRUE(host.find("order ac"));
    // The destination counts positions before the move: in ac, moving index 0 to offset 2 puts a
    // at the end, giving ca.
    host.moveRows({0}, 2);
    EXPECT_TRUE(host.find("order ca"));
    EXPECT_TRUE(host.find("a 1"));

    host.tap(host.get("Done"));
    EXPECT_TRUE(host.find("Edit"));
    EXPECT_FALSE(host.findById("delete.a"));
    EXPECT_TRUE(host.find("a 1"));
}

// Reads the environment value rather than the state, showing that the mode reaches a sibling of
// the button.
struct EditModeReader {
    Environment<EditModeKey> mode;
    AnyView body() const { return Text(isEditing(*mode) ? "editing" : "browsing"); }
};

struct ExplicitMode {
    State<EditMode> mode{EditMode::inactive};
    AnyView body() const {
        return VStack({Text(*mode == EditMode::active ? "state active" : "state inactive"),
                       editMode(VStack({EditButton(), AnyView(EditModeReader{})}), mode.binding())});
    }
};

TEST(EditMode, AnExplicitBindingIsWhatEditButtonToggles) {
    HeadlessHost host{AnyView(ExplicitMode{})};
    EXPECT_TRUE(host.find("browsing"));
    host.tap(host.get("Edit"));
    EXPECT_TRUE(host.find("state active"));
    EXPECT_TRUE(host.find("editing"));
    host.tap(host.get("Done"));
    EXPECT_TRUE(host.find("state inactive"));
}

}  // namespace
}  // namespace ui
