#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "platform/ui/node.h"
#include "platform/ui/view.h"

namespace ui {

// What a modifier adds to the view it wraps. The wrapped view is the node's child 0; a modifier
// may build more children (overlays, backgrounds, presented content) with other keys. Every hook
// defaults to passing the content through unchanged.
class Modifier {
public:
    virtual ~Modifier() = default;
    virtual std::string name() const = 0;
    virtual std::string attributes() const { return {}; }

    // The environment the content sees.
    virtual void adjustEnvironment(EnvironmentValues&, Node&) const {}
    // Builds the content (as child 0) and any extra children.
    virtual void build(Node& node, const AnyView& content) const;

    virtual Size sizeThatFits(Node& node, Node& content, const ProposedSize& p, const LayoutContext& ctx) const;
    virtual void place(Node& node, Node& content, const Rect& frame, const LayoutContext& ctx) const;

    // Lifecycle: the node was first laid out on screen / is leaving the tree.
    virtual void appear(Node&) const {}
    virtual void disappear(Node&) const {}

    // Layout hints that pass through other modifiers to the enclosing stack.
    virtual std::optional<double> layoutPriority() const { return std::nullopt; }
    virtual std::optional<double> zIndex() const { return std::nullopt; }

    // Whether a modifier of the same type is equal (EquatableView compares modifier chains).
    virtual bool equals(const Modifier&) const { return false; }
};

class ModifiedView final : public ViewImpl {
public:
    ModifiedView(AnyView content, std::shared_ptr<const Modifier> modifier)
        : content_(std::move(content)), modifier_(std::move(modifier)) {}

    const std::type_info& viewType() const override { return typeid(*modifier_); }
    std::string name() const override { return modifier_->name(); }
    std::string attributes(const Node&) const override { return modifier_->attributes(); }
    void build(Node& node) const override { modifier_->build(node, content_); }
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override;
    bool equals(const ViewImpl& other) const override;

    const AnyView& content() const { return content_; }
    const Modifier& modifier() const { return *modifier_; }

private:
    AnyView content_;
    std::shared_ptr<const Modifier> modifier_;
};

// The modifier of type M on this node, if the node is a modified view with one.
template <class M>
const M* modifierOf(const Node& node) {
    if (auto* mv = dynamic_cast<const ModifiedView*>(&node.view())) return dynamic_cast<const M*>(&mv->modifier());
    return nullptr;
}

// The content child (child 0) of a modified view's node, if built.
Node* contentChild(Node& node);
namespace detail {
// The view a modifier lays out: its content, seen through groups and custom views that hold
// exactly one view.
Node* modifierLayoutContent(Node& node);
}  // namespace detail

// Walks a modifier chain's descriptions (outermost first) looking for a modifier of type M,
// without building anything (TabView reads tags and tab items this way).
template <class M>
const M* findModifier(const AnyView& view) {
    const ViewImpl* v = &view.impl();
    while (auto* mv = dynamic_cast<const ModifiedView*>(v)) {
        if (auto* m = dynamic_cast<const M*>(&mv->modifier())) return m;
        v = &mv->content().impl();
    }
    return nullptr;
}

// Layout priority and z-index of a laid-out child, looked up through its modifiers.
double layoutPriorityOf(Node& node);
double zIndexOf(Node& node);

// A modifier that only changes the environment.
template <class F>
class EnvironmentModifier final : public Modifier {
public:
    EnvironmentModifier(std::string name, F f, std::string attrs = {})
        : name_(std::move(name)), f_(std::move(f)), attrs_(std::move(attrs)) {}
    std::string name() const override { return name_; }
    std::string attributes() const override { return attrs_; }
    void adjustEnvironment(EnvironmentValues& env, Node&) const override { f_(env); }

private:
    std::string name_;
    F f_;
    std::string attrs_;
};

template <class F>
AnyView withEnvironment(const AnyView& v, std::string name, F f, std::string attrs = {}) {
    return v.modifier(std::make_shared<EnvironmentModifier<F>>(std::move(name), std::move(f), std::move(attrs)));
}

}  // namespace ui
