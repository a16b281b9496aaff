#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/modifier.h"

namespace ui {

// alignmentGuide(_:computeValue:): where this view's guide for an alignment lies, in its own
// coordinates. Stacks line their children up on these guides; a stack passes the first explicit
// guide among its children on to its own parent, so views in different stacks can share a
// custom alignment.
class AlignmentGuideModifier final : public Modifier {
public:
    using Compute = std::function<Float(const ViewDimensions&)>;
    AlignmentGuideModifier(std::variant<HorizontalAlignment, VerticalAlignment> a, Compute c)
        : alignment(a), compute(std::move(c)) {}
    std::string name() const override { return "alignmentGuide"; }
    void build(Node& node, const AnyView& content) const override;
    void disappear(Node& node) const override;
    std::variant<HorizontalAlignment, VerticalAlignment> alignment;
    Compute compute;
};

AnyView alignmentGuide(const AnyView& v, HorizontalAlignment alignment, AlignmentGuideModifier::Compute computeValue);
AnyView alignmentGuide(const AnyView& v, VerticalAlignment alignment, AlignmentGuideModifier::Compute computeValue);

namespace detail {
// A laid-out child's guide for an alignment at a size: its explicit guide, else the default.
Float guideValue(Node& child, const HorizontalAlignment& a, Size size, const LayoutContext& ctx);
Float guideValue(Node& child, const VerticalAlignment& a, Size size, const LayoutContext& ctx);
std::optional<Float> explicitGuide(Node& node, const HorizontalAlignment& a, Size size, const LayoutContext& ctx);
std::optional<Float> explicitGuide(Node& node, const VerticalAlignment& a, Size size, const LayoutContext& ctx);
// Whether any view of the tree sets a guide (else stacks skip the lookups).
bool hasExplicitGuides(const Node& node);

// Where a stack puts its children for a size, relative to its origin (nullopt: not a stack).
struct StackChildRects {
    std::vector<Node*> children;
    std::vector<Rect> rects;
};
std::optional<StackChildRects> stackChildRects(Node& stack, Size size, const LayoutContext& ctx);
}  // namespace detail

}  // namespace ui
