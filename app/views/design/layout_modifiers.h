#pragma once

#include <vector>

#include "app/views/design/vod_poster_collaborators.h"
#include "platform/ui/shapes.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace orvane {

// Whether the reader's tab is the one shown (the environment's `tabIsActive`). No view sets it, so
// every reader sees true.
struct OrvaneTabIsActiveKey {
    using Value = bool;
    static Value defaultValue() { return true; }
};

// The pager's clip: cuts at the left and right edges only, so what a page draws above or below its
// bounds (shadows, taller previews) stays visible.
ui::Shape HorizontalBand();

// Fills a width x height box with content of a known aspect ratio (width / height), showing the
// content's top part when it is taller than the box.
struct TopAnchoredFill {
    double width = 0;
    double height = 0;
    double aspectRatio = 1;

    ui::AnyView apply(const ui::AnyView& content) const;
};

// An empty placeholder view.
struct TVFocusAnchor {
    ui::AnyView body() const;
};

// The texts joined into one, nothing between them; each piece keeps its own style.
ui::Text joinedText(const std::vector<ui::Text>& texts);

// The titles with repeated ids dropped (the first of each id stays, in order); the list itself
// when nothing repeats.
std::vector<VODContent> uniqueByID(const std::vector<VODContent>& items);

}  // namespace orvane
