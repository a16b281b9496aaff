/*
 * Builds a clip shape and a top-aligned fill, joins styled texts and drops repeated titles, each
 * on its own and without shared state.
 */
#include "app/views/design/layout_modifiers.h"

#include <algorithm>
#include <unordered_set>

#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

Shape HorizontalBand() {
    return CustomShape("HorizontalBand", [](const Rect& r) {
        return Path(Rect(r.minX(), r.minY() - 100000, r.width(), r.height() + 200000));
    });
}

AnyView TopAnchoredFill::apply(const AnyView& content) const {
    // A 160 x 90 box with ratio 0.5 gives max(90, 320) = 320, of which the top 90 show; ratio 2
    // gives 80, so 90 wins. A ratio of zero or less skips the division.
    const double innerHeight = aspectRatio > 0 ? std::max(height, width / aspectRatio) : height;
    return content.aspectRatio(std::nullopt, ContentMode::fill)
        .frame(width, innerHeight, Alignment::center())
        .clipped()
        .frame(width, height, Alignment::top())
        .clipped();
}

AnyView TVFocusAnchor::body() const { return EmptyView(); }

Text joinedText(const std::vector<Text>& texts) {
    std::vector<StyledRun> runs;
    for (const auto& t : texts) runs.insert(runs.end(), t.runs().begin(), t.runs().end());
    return Text(std::move(runs));
}

std::vector<VODContent> uniqueByID(const std::vector<VODContent>& items) {
    std::unordered_set<foundation::UUID> seen;
    seen.reserve(items.size());
    bool repeats = false;
    for (const auto& item : items) {
        if (!seen.insert(item.id).second) {
            repeats = true;
            break;
        }
    }
    if (!repeats) return items;
    // The first pass left ids in the set; if they stayed, the first copies would look like repeats
    // and be dropped.
    seen.clear();
    std::vector<VODContent> out;
    out.reserve(items.size());
    for (const auto& item : items)
        if (seen.insert(item.id).second) out.push_back(item);
    return out;
}

}  // namespace orvane
