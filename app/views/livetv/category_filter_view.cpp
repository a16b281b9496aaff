/*
 * Lets the viewer reorder and hide live TV categories on a sheet that works on a pending copy.
 * Opening the sheet merges the saved order with the playlist's categories and records baselines;
 * toggles and drags then change only the pending state. Done compares that state with the
 * baselines, writes what differs to the preferences and informs the owner. A reset is the
 * exception, as it clears the stored order at once, and this is why two baselines of the order are
 * kept.
 */
#include "app/views/livetv/category_filter_view.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "app/views/design/theme.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
// The newline is joined on first so the line goes out in one write, and the flush makes it appear
// at once even when stdout is buffered.
void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}
const char* flag(bool b) { return b ? "true" : "false"; }
}  // namespace

// Saved titles come first in their saved order, then categories the saved order does not know are
// slotted in by playlist position. With playlist A, B, C, D and saved C, A the positions start as
// 2, 0. B (1) goes before C, the first entry with a higher position, and D (3) finds none higher
// and goes last, giving B, C, A, D.
std::vector<Category> orderedCategoriesFor(const std::vector<Category>& categories,
                                           const std::vector<std::string>& savedOrder) {
    // With nothing saved the playlist's own order stands.
    if (savedOrder.empty()) return categories;
    std::unordered_map<std::string, std::size_t> firstPosition;
    firstPosition.reserve(categories.size());
    // emplace does not overwrite, so a title that occurs twice keeps its first position.
    for (std::size_t i = 0; i < categories.size(); ++i) firstPosition.emplace(categories[i].title, i);

    std::unordered_set<std::string> saved(savedOrder.begin(), savedOrder.end());
    std::vector<std::size_t> result;  // positions in `categories`
    result.reserve(categories.size());
    std::unordered_set<std::string> taken;
    for (const auto& title : savedOrder) {
        // A title repeated in the saved order counts once, at its first place.
        if (!taken.insert(title).second) continue;
        auto it = firstPosition.find(title);
        // Saved titles that the playlist no longer has are dropped from the result.
        if (it != firstPosition.end()) result.push_back(it->second);
    }
    // New categories, in playlist order, each before the first entry that comes later in the
    // playlist. Entries' playlist positions are known, so the scan compares numbers only.
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const auto& title = categories[i].title;
        // Tests against the whole saved order, so a second category with a saved title is skipped
        // as well and that title appears once.
        if (saved.count(title)) continue;
        // The lookup cannot add an entry, because the loop above has stored the title of every
        // category.
        const std::size_t p = firstPosition[title];
        // The saved part need not be in ascending order, so this is a linear search and not a
        // binary one.
        auto at = std::find_if(result.begin(), result.end(), [p](std::size_t q) { return q > p; });
        result.insert(at, i);
    }
    std::vector<Category> out;
    out.reserve(result.size());
    for (std::size_t i : result) out.push_back(categories[i]);
    return out;
}

std::vector<std::string> CategoryFilterState::titles() const {
    std::vector<std::string> out;
    out.reserve(orderedCategories.size());
    for (const auto& c : orderedCategories) out.push_back(c.title);
    return out;
}

// Starts the sheet afresh from the preferences, replacing any pending edits. Hidden titles that
// this playlist does not contain are loaded too, so saving does not lose them.
void CategoryFilterState::loadInitialState(const std::vector<Category>& categories,
                                           const LiveTVListPreferences& preferences) {
    orderedCategories = orderedCategoriesFor(categories, preferences.categoryOrder.get());
    const auto& hidden = preferences.hiddenCategories.get();
    // A set, so that comparing it with its baseline ignores the order in which titles were hidden.
    pendingHidden = std::set<std::string>(hidden.begin(), hidden.end());
    initialOrderedTitles = titles();
    // Equal to the other baseline for now. A reset moves initialOrderedTitles but leaves this one,
    // which is how save can still tell that the order differs from what the owner last saw.
    openedOrderedTitles = initialOrderedTitles;
    initialHiddenCategories = pendingHidden;
    loaded = true;
    printLine("[dash-sync] CategoryFilter opened. order=" + std::to_string(initialOrderedTitles.size()) +
              " hidden=" + std::to_string(initialHiddenCategories.size()));
}

void CategoryFilterState::toggleHidden(const std::string& title) {
    // erase returns the number removed, so zero means the title was visible and is now to be
    // hidden.
    if (!pendingHidden.erase(title)) pendingHidden.insert(title);
}

// Works through the listed categories instead of emptying the set, so hidden titles from outside
// this playlist stay hidden.
void CategoryFilterState::showAll() {
    for (const auto& c : orderedCategories) pendingHidden.erase(c.title);
}

void CategoryFilterState::hideAll() {
    for (const auto& c : orderedCategories) pendingHidden.insert(c.title);
}

// Example: with A, B, C, D, moving row 0 to 2 takes A out and leaves B, C, D. One kept row, B, lay
// before position 2, so A goes in at 1, giving B, A, C, D.
void CategoryFilterState::move(const std::vector<std::size_t>& from, std::size_t to) {
    // As a list's drag reorder: the moved rows, in their order, go before the row that was at `to`.
    std::vector<std::size_t> sorted = from;
    // binary_search below needs sorted input. Rows are collected in list order, so the order of
    // the indices in from has no effect, and an index past the end matches no row.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<Category> moved, rest;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < orderedCategories.size(); ++i) {
        if (std::binary_search(sorted.begin(), sorted.end(), i)) {
            moved.push_back(orderedCategories[i]);
        } else {
            // The target position counts rows as they were before the move. Counting only the kept
            // rows ahead of it corrects for moved rows that lay above; a target past the end
            // counts them all and appends.
            if (i < to) ++insertAt;
            rest.push_back(orderedCategories[i]);
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, rest.size())), moved.begin(),
                moved.end());
    orderedCategories = std::move(rest);
}

// Returns false when nothing differs from the opening state, with neither a write nor a callback.
// Otherwise the owner receives the full order and the full hidden list, even if just one of them
// changed. The pending state itself is left as it is.
bool CategoryFilterState::save(
    LiveTVListPreferences& preferences,
    const std::function<void(std::vector<std::string>, std::vector<std::string>)>& onSave) const {
    const auto current = titles();
    // Against the order the sheet opened with, so that a reset counts as a change for the owner.
    const bool orderChanged = current != openedOrderedTitles;
    const bool hiddenChanged = pendingHidden != initialHiddenCategories;
    printLine(std::string("[dash-sync] CategoryFilter save: orderChanged=") + flag(orderChanged) +
              " hiddenChanged=" + flag(hiddenChanged) + " order=" + std::to_string(current.size()) +
              " hidden=" + std::to_string(pendingHidden.size()));
    if (!orderChanged && !hiddenChanged) {
        printLine("[dash-sync] CategoryFilter: no change from initial state — skipping save");
        return false;
    }
    // A reset already cleared the stored order; only edits made after it are written.
    if (orderChanged && current != initialOrderedTitles) {
        preferences.categoryOrder = current;
        preferences.safeSet(current, LiveTVListPreferences::categoryOrderKey);
    }
    // Taken from a set, so the list comes out sorted by title and without duplicates.
    const std::vector<std::string> hidden(pendingHidden.begin(), pendingHidden.end());
    if (hiddenChanged) preferences.setHiddenCategories(hidden);
    if (onSave) onSave(current, hidden);
    return true;
}

// Takes effect on the stored order right away, without waiting for Done. Hidden choices, stored or
// pending, are not touched.
void CategoryFilterState::resetToPlaylistDefault(const std::vector<Category>& categories,
                                                 LiveTVListPreferences& preferences) {
    // Must come first, because the next line reads the order back from the preferences and would
    // otherwise rebuild the old custom one.
    preferences.resetCategoryOrder();
    orderedCategories = orderedCategoriesFor(categories, preferences.categoryOrder.get());
    // Moves just this baseline. The opening order stays put so that save still reports the reset
    // to the owner.
    initialOrderedTitles = titles();
}

void IOSLiveTVCategoryFilterView::saveAndDismiss() const {
    // The result is not needed: the sheet closes whether or not there was anything to save.
    state->save(*userPreferences, onSave);
    dismiss.get()();
}

AnyView IOSLiveTVCategoryFilterView::body() const {
    // The button and row closures run after body() has returned, so they hold a copy of the view.
    // Its state handle still reaches the same stored state, and edits go through mutate.
    auto self = *this;
    const CategoryFilterState& s = state.get();
    constexpr Float infinity = std::numeric_limits<Float>::infinity();

    // The unbounded width lets Show All and Hide All share the row evenly.
    auto toolbarButton = [](const std::string& title, const std::string& symbol, Color tint,
                            std::function<void()> action) {
        return Button(std::move(action), Label(title, symbol)
                                             .font(Font::system(15, FontWeight::medium))
                                             .frame(FlexFrame{.maxWidth = infinity}))
            .buttonStyle(borderedProminentButtonStyle())
            .tint(tint);
    };
    AnyView showHide =
        HStack(HStackOptions{VerticalAlignment::center, 16.0},
               {toolbarButton("Show All", "eye.fill", Color::green().opacity(0.8),
                              [self] {
                                  // The change is made inside withAnimation so that the rows it
                                  // affects are animated along with it.
                                  withAnimation(Animation::easeInOut(0.25),
                                                [&] { self.state.mutate([](auto& st) { st.showAll(); }); });
                              }),
                toolbarButton("Hide All", "eye.slash", Color::white().opacity(0.1),
                              [self] {
                                  withAnimation(Animation::easeInOut(0.25),
                                                [&] { self.state.mutate([](auto& st) { st.hideAll(); }); });
                              })})
            .padding(EdgeInsets{8, 0, 8, 0});

    // Rows are identified by title, so a row keeps its identity when it is dragged elsewhere. The
    // closure holds a copy of the state as it was at this build, which keeps the rows consistent
    // with each other until the next build.
    AnyView rows = ForEach(
        s.orderedCategories, [](const Category& c) { return ID(c.title); },
        [self, s, infinity](const Category& c) {
            const bool visible = s.isVisible(c.title);
            // Copied because the toggle's closure outlives the category reference passed to this
            // row.
            const std::string title = c.title;
            AnyView toggle =
                Button(
                    [self, title] {
                        withAnimation(Animation::easeInOut(0.15),
                                      [&] { self.state.mutate([&](auto& st) { st.toggleHidden(title); }); });
                    },
                    ZStack({Circle().fill(visible ? Color::green().opacity(0.15) : Color::white().opacity(0.06)),
                            Image::system(visible ? "checkmark.circle.fill" : "circle")
                                .font(Font::system(22, FontWeight::medium))
                                .foregroundStyle(visible ? Color::green() : Color::white().opacity(0.5))})
                        .frame(38, 38)
                        .contentShape(Circle()))
                    .buttonStyle(plainButtonStyle())
                    .accessibilityIdentifier("toggle." + title);
            return HStack(HStackOptions{VerticalAlignment::center, 16.0},
                          {toggle,
                           VStack(VStackOptions{HorizontalAlignment::leading, 2.0},
                                  {Text(c.title)
                                       .font(Font::system(17, FontWeight::medium))
                                       .foregroundStyle(Color::white().opacity(visible ? 0.92 : 0.5))
                                       .lineLimit(1),
                                   Text(std::to_string(c.channelCount) + " channels")
                                       .font(Font::system(13, FontWeight::regular))
                                       .lineLimit(1)
                                       .foregroundStyle(Color::white().opacity(0.5))}),
                           Spacer()})
                .padding(EdgeInsets{6, 12, 6, 12})
                .frame(FlexFrame{.maxWidth = infinity, .minHeight = 52, .alignment = Alignment::leading()})
                .layoutPriority(1)
                .background(RoundedRectangle(12, RoundedCornerStyle::continuous)
                                .fill(Color::white().opacity(visible ? 0.1 : 0.04))
                                .padding(Edges::vertical(), 2));
        });
    // The indices refer to the rows as displayed, which are the pending order, so they can be
    // passed to move unchanged.
    rows = rows.onMove([self](std::vector<std::size_t> from, std::size_t to) {
        self.state.mutate([&](auto& st) { st.move(from, to); });
    });

    AnyView header = HStack(
        {Text("CATEGORIES").font(Font::system(12, FontWeight::medium)).foregroundStyle(Color::white().opacity(0.7)),
         Spacer(),
         Text("Drag to reorder")
             .font(Font::system(12, FontWeight::medium))
             .foregroundStyle(Color::white().opacity(0.5))});
    AnyView footer = Text("Changes are saved when you press Done.")
                         .font(Font::system(12, FontWeight::medium))
                         .foregroundStyle(Color::white().opacity(0.5));

    // Edit mode is held constantly active, so rows can be dragged without first pressing an edit
    // button.
    AnyView list = List({Section({showHide}), Section(header, {rows}, footer)})
                       .listStyle(ListStyle::insetGrouped)
                       .editMode(Binding<EditMode>::constant(EditMode::active));

    // The toolbar button merely raises this flag. The reset itself runs from the dialog's
    // destructive button, since it changes the stored order immediately and pressing Done is not
    // required.
    auto confirm = self.showResetConfirmation;
    AnyView screen =
        ZStack({Rectangle().fill(Color::black()).ignoresSafeArea(), list})
            .navigationTitle("Filter & Reorder")
            .toolbar(std::vector<ToolbarItem>{
                // The inline title: the bar draws it as its principal item.
                ToolbarItem{ToolbarItemPlacement::principal, Text("Filter & Reorder")
                                                                 .font(Font::system(17, FontWeight::semibold))
                                                                 .foregroundStyle(Color::white())},
                ToolbarItem{ToolbarItemPlacement::cancellationAction,
                            Button([confirm] { confirm = true; },
                                   Image::system("arrow.counterclockwise").foregroundStyle(Color::red()))
                                .accessibilityIdentifier("resetCategoryOrder")},
                ToolbarItem{ToolbarItemPlacement::confirmationAction,
                            Button([self] { self.saveAndDismiss(); }, Text("Done")
                                                                          .fontWeight(FontWeight::semibold)
                                                                          .foregroundStyle(
                                                                              OrvaneThemePalette::current().primary))}})
            .confirmationDialog(
                "Reset Category Order", confirm.binding(),
                {Button("Reset to Playlist Default", ButtonRole::destructive,
                        [self] {
                            // Run through mutate because it replaces the pending order that the
                            // rows are built from, besides changing the preferences.
                            self.state.mutate(
                                [&](auto& st) { st.resetToPlaylistDefault(self.categories, *self.userPreferences); });
                        }),
                 Button("Cancel", ButtonRole::cancel, [] {})},
                std::string("This will reset to the original playlist order. Any custom ordering will be lost."))
            .colorScheme(ColorScheme::dark);
    return NavigationStack(screen)
        .presentationDetents({PresentationDetent::medium(), PresentationDetent::large()})
        .presentationDragIndicator(Visibility::visible)
        .onAppear([self] {
            // Loads when the sheet appears, so the baselines reflect the preferences at that
            // moment and not those at the time the view value was made.
            self.state.mutate([&](auto& st) { st.loadInitialState(self.categories, *self.userPreferences); });
        });
}

}  // namespace orvane
