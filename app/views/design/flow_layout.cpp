#include "app/views/design/flow_layout.h"

#include <algorithm>
#include <limits>

namespace orvane {

using namespace ui;

FlowLayout::FlowResult FlowLayout::computeFlow(std::optional<Float> proposedWidth,
                                               const std::vector<Size>& idealSizes) const {
    const Float available = proposedWidth.value_or(std::numeric_limits<Float>::infinity());
    std::vector<std::vector<std::size_t>> rows(1);
    Float x = 0;
    for (std::size_t i = 0; i < idealSizes.size(); ++i) {
        const Float w = idealSizes[i].width;
        if (x + w > available && !rows.back().empty()) {
            // The last allowed row is full: this child and the rest are left out.
            if (static_cast<int>(rows.size()) - 1 >= maxRows - 1) break;
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(i);
        x += w + spacing;
    }

    FlowResult result;
    Float y = 0;
    Float widest = 0;
    for (const auto& row : rows) {
        Float rx = 0;
        Float height = 0;
        for (std::size_t index : row) {
            result.positions[index] = Point{rx, y};
            rx += idealSizes[index].width + spacing;
            height = std::max(height, idealSizes[index].height);
        }
        widest = std::max(widest, row.empty() ? Float(0) : rx - spacing);
        y += height + spacing;
    }
    result.size = Size{std::min(available, widest), y - spacing};
    return result;
}

namespace {
std::vector<Size> idealSizes(const LayoutSubviews& subviews) {
    std::vector<Size> sizes;
    sizes.reserve(subviews.size());
    for (const auto& s : subviews) sizes.push_back(s.sizeThatFits(ProposedSize::unspecified()));
    return sizes;
}
}  // namespace

Size FlowLayout::sizeThatFits(const ProposedSize& proposal, const LayoutSubviews& subviews) const {
    return computeFlow(proposal.width, idealSizes(subviews)).size;
}

void FlowLayout::placeSubviews(const Rect& bounds, const ProposedSize& proposal, const LayoutSubviews& subviews) const {
    // The proposal's width, not the bounds', so placing agrees with measuring.
    const auto flow = computeFlow(proposal.width, idealSizes(subviews));
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        auto it = flow.positions.find(i);
        // A child left out by the row limit is not placed at all: proposing it a zero size would
        // still draw a child of fixed size over the first one.
        if (it == flow.positions.end()) continue;
        subviews[i].place(Point{bounds.minX() + it->second.x, bounds.minY() + it->second.y}, UnitPoint::topLeading(),
                          ProposedSize::unspecified());
    }
}

AnyView FlowLayoutView::body() const { return CustomLayout(FlowLayout(spacing, maxRows), content); }

}  // namespace orvane
