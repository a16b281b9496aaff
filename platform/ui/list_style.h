#pragma once

#include <vector>

#include "platform/ui/view.h"

namespace ui {

enum class HorizontalEdge : std::uint8_t { leading, trailing };

// How a List draws its rows: automatic and plain rows fill the width; grouped rows sit on a
// grouped background; inset styles also keep a margin from the screen's edges.
enum class ListStyle : std::uint8_t { automatic, plain, grouped, insetGrouped, inset, sidebar };
struct ListStyleKey {
    using Value = ListStyle;
    static Value defaultValue() { return ListStyle::automatic; }
};
AnyView listStyle(const AnyView& v, ListStyle style);

// A Form: a grouped list of controls (automatic, grouped), or one column of them (columns).
enum class FormStyle : std::uint8_t { automatic, grouped, columns };
struct FormStyleKey {
    using Value = FormStyle;
    static Value defaultValue() { return FormStyle::automatic; }
};
AnyView Form(std::vector<AnyView> content);
AnyView formStyle(const AnyView& v, FormStyle style);

// swipeActions(edge:allowsFullSwipe:) { buttons }: a swipe on the row towards the edge's
// opposite side shows the buttons at that edge; a long swipe with allowsFullSwipe runs the first
// button. A shown button closes the actions after running.
AnyView swipeActions(const AnyView& row, HorizontalEdge edge, bool allowsFullSwipe, std::vector<AnyView> actions);
inline AnyView swipeActions(const AnyView& row, std::vector<AnyView> actions) {
    return swipeActions(row, HorizontalEdge::trailing, true, std::move(actions));
}

// How far a swipe must go to show the actions, and to run the first one at once.
inline constexpr Float kSwipeRevealDistance = 40;
inline constexpr Float kFullSwipeDistance = 220;

}  // namespace ui
