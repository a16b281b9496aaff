/*
 * Declares the view modifiers that steer measuring, placing and identity. Layout runs through
 * hooks inherited from Modifier: build sets up nodes, sizeThatFits answers a size proposal for the
 * content, and place hands the content its frame. A class overrides just the hooks it changes, and
 * the rest keep the base behaviour. Traits such as priority and z-order travel through separate
 * optional getters. The hooks are const, so parameters are stored at construction and layout works
 * from them without changing the modifier.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/modifier.h"

namespace ui {

// Grows the content's size by the insets and places it inside them. EdgeInsets run top, leading,
// bottom, trailing: {1, 2, 3, 4} around a 10 x 10 box gives 10 + 2 + 4 = 16 wide and 10 + 1 + 3 =
// 14 high.
class PaddingModifier final : public Modifier {
public:
    explicit PaddingModifier(EdgeInsets insets) : insets(insets) {}
    std::string name() const override { return "padding"; }
    std::string attributes() const override;
    Size sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    // The cast is unchecked, so the caller must already know that o is a PaddingModifier.
    bool equals(const Modifier& o) const override { return static_cast<const PaddingModifier&>(o).insets == insets; }
    EdgeInsets insets;
};

class FixedFrameModifier final : public Modifier {
public:
    FixedFrameModifier(std::optional<Float> w, std::optional<Float> h, Alignment a)
        : width(w), height(h), alignment(a) {}
    std::string name() const override { return "frame"; }
    std::string attributes() const override;
    Size sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    // An axis without a value is not fixed: frame(nullopt, 40) sets the height and leaves the
    // width to the proposal.
    std::optional<Float> width, height;
    Alignment alignment;
};

class FlexFrameModifier final : public Modifier {
public:
    explicit FlexFrameModifier(FlexFrame f) : frame(f) {}
    // Same string as FixedFrameModifier::name(), so the name alone cannot tell the two classes
    // apart.
    std::string name() const override { return "frame"; }
    std::string attributes() const override;
    Size sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    FlexFrame frame;

private:
    ProposedSize childProposal(const ProposedSize& p) const;
};

class FixedSizeModifier final : public Modifier {
public:
    FixedSizeModifier(bool h, bool v) : horizontal(h), vertical(v) {}
    std::string name() const override { return "fixedSize"; }
    Size sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    // Independent flags, one per axis. With both set, a text 93.5 wide keeps that width inside a
    // 30-point frame and overflows it.
    bool horizontal, vertical;
};

class LayoutPriorityModifier final : public Modifier {
public:
    explicit LayoutPriorityModifier(double p) : priority(p) {}
    std::string name() const override { return "layoutPriority"; }
    std::string attributes() const override;
    // Always engaged, so a priority of 0 is still reported as a set value rather than as an absent
    // one.
    std::optional<double> layoutPriority() const override { return priority; }
    double priority;
};

class ZIndexModifier final : public Modifier {
public:
    explicit ZIndexModifier(double z) : z(z) {}
    std::string name() const override { return "zIndex"; }
    std::string attributes() const override;
    std::optional<double> zIndex() const override { return z; }
    double z;
};

// Moves the content at placement and leaves sizeThatFits alone, so the space taken in the parent
// does not change and neighbours stay where they are.
class OffsetModifier final : public Modifier {
public:
    OffsetModifier(Float x, Float y) : x(x), y(y) {}
    std::string name() const override { return "offset"; }
    std::string attributes() const override;
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    Float x, y;
};

// Overrides measuring as well as placing, so unlike OffsetModifier it also has a say in the size
// reported to the parent.
class PositionModifier final : public Modifier {
public:
    PositionModifier(Float x, Float y) : x(x), y(y) {}
    std::string name() const override { return "position"; }
    Size sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    Float x, y;
};

// Acts at placement alone: the measured size is the base one, and the content's frame is extended
// when it is placed.
class IgnoresSafeAreaModifier final : public Modifier {
public:
    explicit IgnoresSafeAreaModifier(Edges e) : edges(e) {}
    std::string name() const override { return "ignoresSafeArea"; }
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    Edges edges;
};

// Overlay and background: a secondary view proposed the content's size and aligned on it.
class DecorationModifier final : public Modifier {
public:
    DecorationModifier(AnyView v, Alignment a, bool isBackground)
        : view(std::move(v)), alignment(a), background(isBackground) {}
    // One class serves both directions; the flag picks the name here.
    std::string name() const override { return background ? "background" : "overlay"; }
    void build(Node& node, const AnyView& content) const override;
    void place(Node& node, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    AnyView view;
    Alignment alignment;
    bool background;
};

class AspectRatioModifier final : public Modifier {
public:
    AspectRatioModifier(std::optional<Float> r, ContentMode m) : ratio(r), mode(m) {}
    std::string name() const override { return "aspectRatio"; }
    Size sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    std::optional<Float> ratio;
    ContentMode mode;
};

// Has no state and no layout override, so hidden content is still measured and placed like any
// other.
class HiddenModifier final : public Modifier {
public:
    std::string name() const override { return "hidden"; }
};

class IdModifier final : public Modifier {
public:
    explicit IdModifier(ID id) : identity(std::move(id)) {}
    std::string name() const override { return "id"; }
    std::string attributes() const override { return identity.description(); }
    void build(Node& node, const AnyView& content) const override;
    // Compares identities after an unchecked cast; o must be an IdModifier.
    bool equals(const Modifier& o) const override { return static_cast<const IdModifier&>(o).identity == identity; }
    ID identity;
};

class EquatableModifier final : public Modifier {
public:
    std::string name() const override { return "equatable"; }
    // Two of these are equal whatever they wrap, as there are no parameters to differ.
    bool equals(const Modifier&) const override { return true; }
};

// Unlike DecorationModifier, this overrides sizeThatFits too, so the second view takes part in
// measuring and not just in placing.
class SafeAreaInsetModifier final : public Modifier {
public:
    SafeAreaInsetModifier(Edge e, AnyView v, Float s) : edge(e), view(std::move(v)), spacing(s) {}
    std::string name() const override { return "safeAreaInset"; }
    void build(Node& node, const AnyView& content) const override;
    Size sizeThatFits(Node& node, Node& content, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node& node, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
    Edge edge;
    AnyView view;
    Float spacing;
};

}  // namespace ui
