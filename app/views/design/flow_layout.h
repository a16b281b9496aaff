#pragma once

#include <map>
#include <vector>

#include "platform/ui/layout.h"

namespace orvane {

// Places children left to right at their ideal sizes and wraps to a new row when the next one
// would pass the offered width, filling at most `maxRows` rows (at least one). Children that do
// not fit in those rows are not shown and take no space. Rows are top-aligned and start at the
// leading edge.
class FlowLayout final : public ui::Layout {
public:
    FlowLayout(ui::Float spacing, int maxRows) : spacing(spacing), maxRows(maxRows) {}

    // The size the container reports and the top-left point of each shown child, by index.
    struct FlowResult {
        ui::Size size;
        std::map<std::size_t, ui::Point> positions;
    };
    // The flow for a proposed width (absent: unbounded) of children of these ideal sizes.
    FlowResult computeFlow(std::optional<ui::Float> proposedWidth, const std::vector<ui::Size>& idealSizes) const;

    ui::Size sizeThatFits(const ui::ProposedSize& proposal, const ui::LayoutSubviews& subviews) const override;
    void placeSubviews(const ui::Rect& bounds, const ui::ProposedSize& proposal,
                       const ui::LayoutSubviews& subviews) const override;
    std::string name() const override { return "FlowLayout"; }

    ui::Float spacing;
    int maxRows;
};

// A view that wraps its content in a FlowLayout.
struct FlowLayoutView {
    ui::Float spacing;
    int maxRows;
    std::vector<ui::AnyView> content;

    ui::AnyView body() const;
};

}  // namespace orvane
