/*
 * Builds the category column and keeps the active category in line with focus and selection. The
 * body turns the category list into rows, puts them in a lazy scroll view, and watches two values:
 * the focused element and the selected title. Changes to these go to two handlers, which look the
 * title up in the list and write the match through the active category binding. Categories are
 * matched by title throughout, for selection, hiding, scrolling and focus alike.
 */
#include "app/views/livetv/modern_categories_view.h"

#include <unordered_set>

#include "app/views/livetv/modern_category_button.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

const Category* ModernCategoriesView::categoryTitled(const std::string& title) const {
    for (const auto& c : categories)
        if (c.title == title) return &c;
    return nullptr;
}

void ModernCategoriesView::focusChanged(const std::optional<FocusableElement>& focus) const {
    if (!focus) return;
    const auto* target = focus->as<FocusableElement::Category>();
    if (!target) return;
    const Category* found = categoryTitled(target->title);
    // With an empty active title, focus on Sport makes Sport active; focus moving on to News then
    // changes nothing, because the title is no longer empty.
    if (found && activeCategory.get().title.empty()) activeCategory.set(*found);
}

void ModernCategoriesView::selectedTitleChanged(const std::optional<std::string>& title) const {
    // An active category that already has this title is left as it is, so its other fields are not
    // overwritten.
    if (!title || *title == activeCategory.get().title) return;
    if (const Category* found = categoryTitled(*title)) activeCategory.set(*found);
}

AnyView ModernCategoriesView::body() const {
    std::vector<AnyView> rows;
    // Reloading a list that already has entries keeps the real buttons on screen. An empty list
    // that is not loading gives no rows at all.
    if (isLoading && categories.empty()) {
        for (int i = 0; i < 8; ++i)
            rows.push_back(AnyView(SkeletonCategoryButton{}).padding(EdgeInsets{8, 0, 8, 0}).id(ID(i)));
    } else {
        const auto& hidden = userPreferences->hiddenCategories.get();
        const std::unordered_set<std::string> hiddenSet(hidden.begin(), hidden.end());
        const auto selected = selectedCategory.get();
        const std::string firstTitle = categories.empty() ? std::string() : categories.front().title;
        for (const auto& c : categories) {
            // The callback and the category are copied into the action, which can run after this
            // body has returned.
            auto select = onCategorySelect;
            ModernCategoryButton button{c.title,
                                        selected && selected->title == c.title,
                                        focusedElement,
                                        [select, c] {
                                            if (select) select(c);
                                        },
                                        isSidebarOpen,
                                        hiddenSet.count(c.title) > 0,
                                        !categories.empty() && c.title == firstTitle,
                                        {},
                                        onOpenSidebar};
            // The row ID is the title, which is what the scroll below looks for. The equality
            // check ignores callbacks, so a new callback alone does not make a button differ.
            rows.push_back(AnyView(button).equatable().padding(EdgeInsets{4, 8, 4, 8}).id(ID(c.title)));
        }
    }
    // The change handlers hold a copy of the view, not a pointer to it; the copy's bindings still
    // write to the same active category.
    auto self = *this;
    const std::string activeTitle = activeCategory.get().title;
    const auto selected = selectedCategory.get();
    const std::optional<std::string> selectedTitle =
        selected ? std::optional<std::string>(selected->title) : std::nullopt;
    const std::optional<FocusableElement> focus =
        focusedElement ? focusedElement->get() : std::optional<FocusableElement>();
    return VStack(VStackOptions{HorizontalAlignment::center, 0.0},
                  {ScrollViewReader([rows, activeTitle](const ScrollViewProxy& proxy) {
                      return ScrollView(LazyVStack(VStackOptions{HorizontalAlignment::leading, 0.0}, rows))
                          .padding(Edges::horizontal(), 8)
                          .onAppear([proxy, activeTitle] {
                              if (!activeTitle.empty()) proxy.scrollTo(ID(activeTitle), UnitPoint::center());
                          });
                  })})
        .padding(Edges::horizontal(), 16)
        .padding(Edges(Edge::top), 24)
        .onChange(focus, [self](const std::optional<FocusableElement>& f) { self.focusChanged(f); })
        .onChange(selectedTitle, [self](const std::optional<std::string>& t) { self.selectedTitleChanged(t); });
}

}  // namespace orvane
