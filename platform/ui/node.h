#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/environment_values.h"
#include "platform/ui/geometry.h"
#include "platform/ui/id.h"
#include "platform/ui/view.h"

namespace ui {

class HostCore;
class Node;

// What layout passes down besides the proposal.
struct LayoutContext {
    Rect safeArea;                  // the safe region, in global coordinates
    Rect container;                 // the full region the safe area lies in (what ignoresSafeArea reaches)
    Rect visible;                   // what is on screen, for lazy containers
    std::optional<Axis> stackAxis;  // the axis of the enclosing stack, for spacers and dividers
};

// A weak handle on a node: cleared when the node goes away, so late writes and callbacks are
// safe no-ops.
struct NodeRef {
    Node* node = nullptr;
};

namespace detail {
// Runs the disappear actions of a node that leaves the tree.
void runDisappear(Node& node);
void runAppear(Node& node);
// Per-node storage of a description kind (scroll offset, pressed state, lazy caches...).
struct NodeState {
    virtual ~NodeState() = default;
};
}  // namespace detail

// One view in the retained render tree. Nodes keep identity across updates: a node is reused
// for the description at the same identity (position or explicit key, and view type) and holds
// that view's state; it is rebuilt from the newest description on every update of its parent.
class Node {
public:
    Node(HostCore* host, Node* parent, ID key);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    HostCore& host() const { return *host_; }
    Node* parent() const { return parent_; }
    const ID& key() const { return key_; }
    const ViewImpl& view() const { return *view_; }
    const std::shared_ptr<const ViewImpl>& viewPtr() const { return view_; }
    const EnvironmentValues& environment() const { return env_; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    std::size_t depth() const { return depth_; }
    std::uint64_t serial() const { return serial_; }

    // ---- building
    // Gives the node a new description and environment and rebuilds its subtree.
    void update(std::shared_ptr<const ViewImpl> view, EnvironmentValues env);
    // Rebuilds from the current description (after an invalidation).
    void rebuild();
    bool isDirty() const { return dirty_; }
    // Marks the node for rebuilding at the next update, which is queued on the main executor.
    void invalidate();
    std::weak_ptr<NodeRef> ref() const { return ref_; }

    // Adds or removes one child outside a reconciliation (lazy containers, geometry readers).
    Node& appendChild(const ID& key, const AnyView& view, const EnvironmentValues& env);
    void removeChildren(const std::function<bool(const Node&)>& pred);
    Node* childWithKey(const ID& key) const;

    // ---- layout
    Size measure(const ProposedSize& proposal, const LayoutContext& ctx);
    void place(const Rect& frame, const LayoutContext& ctx);
    // The views laid out as this node's children (groups, ForEach and custom views flattened).
    std::vector<Node*> layoutChildren();
    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& r) { frame_ = r; }
    // Whether the last layout pass placed this node (hidden tabs, unpresented content and rows
    // scrolled away are not placed).
    bool isPlaced() const;
    const LayoutContext& layoutContext() const { return lastContext_; }
    // The proposal under which this node chose the size it was placed at (what a container
    // re-uses to place its children as it measured them).
    const ProposedSize& placementProposal() const { return placeProposal_; }

    // ---- storage
    // A slot of the custom view's property wrappers, by offset in the view value.
    std::shared_ptr<void>& slot(std::size_t offset) { return slots_[offset]; }
    template <class S>
    S& local() {
        if (auto* s = dynamic_cast<S*>(local_.get())) return *s;
        local_ = std::make_unique<S>();
        return static_cast<S&>(*local_);
    }
    template <class S>
    S* findLocal() const {
        return dynamic_cast<S*>(local_.get());
    }
    std::size_t bodyEvaluations() const { return bodyEvaluations_; }

    // ---- tree helpers
    template <class F>
    void forEachDescendant(F&& f) {
        for (auto& c : children_) {
            f(*c);
            c->forEachDescendant(f);
        }
    }
    bool isDescendantOf(const Node* ancestor) const;

private:
    friend class ChildReconciler;
    friend class HostCore;
    friend void detail::setBoundView(Node&, std::shared_ptr<detail::BoundViewBase>);
    friend const std::shared_ptr<detail::BoundViewBase>& detail::boundViewPtr(Node&);
    friend detail::BoundViewBase* detail::boundView(Node&);
    friend void detail::countBodyEvaluation(Node&);

    void willRemove();

    HostCore* host_;
    Node* parent_;
    ID key_;
    std::size_t depth_;
    std::uint64_t serial_;
    std::shared_ptr<const ViewImpl> view_;
    EnvironmentValues env_;
    std::vector<std::unique_ptr<Node>> children_;
    std::shared_ptr<NodeRef> ref_;
    bool dirty_ = false;
    Transaction pendingTransaction_;

    std::shared_ptr<detail::BoundViewBase> bound_;
    std::unordered_map<std::size_t, std::shared_ptr<void>> slots_;
    std::unique_ptr<detail::NodeState> local_;
    std::size_t bodyEvaluations_ = 0;

    Rect frame_;
    std::uint64_t placedPass_ = 0;
    std::uint64_t cachePass_ = 0;
    LayoutContext lastContext_;
    ProposedSize placeProposal_;
    struct CacheEntry {
        ProposedSize proposal;
        Size size;
    };
    std::vector<CacheEntry> cache_;
};

// Matches a node's new children against its old ones: a child is reused when an old child has
// the same key and view type, otherwise it is made anew; old children not matched are removed
// (their disappear actions run) when the reconciler finishes.
class ChildReconciler {
public:
    explicit ChildReconciler(Node& parent);
    ~ChildReconciler();
    ChildReconciler(const ChildReconciler&) = delete;
    ChildReconciler& operator=(const ChildReconciler&) = delete;

    Node& add(const ID& key, const AnyView& view, const EnvironmentValues& env);
    Node& add(const ID& key, const AnyView& view) { return add(key, view, parent_.environment()); }
    // Keeps an old child as it is, without rebuilding (lazy rows, hidden tabs). Returns null when
    // there is no such child.
    Node* keep(const ID& key);
    void finish();

private:
    std::unique_ptr<Node> take(const ID& key, const std::type_info& type);

    Node& parent_;
    std::vector<std::unique_ptr<Node>> old_;
    std::unordered_map<ID, std::size_t> index_;
    std::size_t cursor_ = 0;
    bool finished_ = false;
};

// The first node of the subtree (pre-order, this node included) for which `pred` holds.
Node* findNode(Node& root, const std::function<bool(const Node&)>& pred);

}  // namespace ui
