/*
 * Keeps the retained tree in step with the view descriptions. An update stores a description and
 * calls its build, which can add children that are updated in turn, so building runs down the
 * tree; an invalidation only marks the node and tells the host, and the rebuild comes later.
 * Measured sizes and placements are tied to the host's layout pass number and go stale when it
 * changes. ChildReconciler takes over the parent's old children and hands back those that match,
 * and the rest are removed when it finishes.
 */
#include "platform/ui/node.h"

#include <algorithm>

#include "platform/ui/host_core.h"
#include "platform/ui/modifier.h"

namespace ui {

namespace {
// Raised before use, so the first node gets 1. It is a plain integer, so nodes must not be created
// on two threads at once.
std::uint64_t gSerial = 0;
}

Node::Node(HostCore* host, Node* parent, ID key)
    : host_(host),
      parent_(parent),
      key_(std::move(key)),
      depth_(parent ? parent->depth_ + 1 : 0),
      serial_(++gSerial),
      ref_(std::make_shared<NodeRef>(NodeRef{this})) {}

// The ref is cleared first, so callbacks that fire while the children and the bound view go away
// find no node. A node that went through willRemove reports nodeRemoved a second time here, which
// the host has to accept.
Node::~Node() {
    ref_->node = nullptr;
    children_.clear();
    bound_.reset();
    if (host_) host_->nodeRemoved(*this);
}

void Node::update(std::shared_ptr<const ViewImpl> view, EnvironmentValues env) {
    bool fresh = !view_;
    view_ = std::move(view);
    env_ = std::move(env);
    // Cleared before build, so that an invalidation made during the build marks the node again
    // instead of being wiped out.
    dirty_ = false;
    pendingTransaction_ = {};
    if (fresh) host_->nodeCreated(*this);
    view_->build(*this);
}

// Reuses the view and environment of the last update, so one must have run before.
void Node::rebuild() {
    dirty_ = false;
    detail::EnclosingBodyScope scope(*this);
    view_->build(*this);
}

void Node::invalidate() {
    // Comes before the dirty check, so the host hears of each write, while markDirty below runs
    // just for the first one until the flag is cleared.
    host_->recordChange(*this);
    // Of several writes before the rebuild, an animated one decides its transaction.
    const Transaction& now = Transaction::current();
    if (!dirty_ || now.animation || now.disablesAnimations) pendingTransaction_ = now;
    if (dirty_) return;
    dirty_ = true;
    host_->markDirty(*this);
}

// placedPass_ starts at 0; the second test keeps a node that was never placed from counting as
// placed while the pass number is still 0.
bool Node::isPlaced() const { return placedPass_ == host_->layoutPass() && placedPass_ != 0; }

Size Node::measure(const ProposedSize& proposal, const LayoutContext& ctx) {
    std::uint64_t pass = host_->layoutPass();
    // Sizes hold for one pass only. Within it the proposal alone is the key, so the context of the
    // first call with a given proposal decides the size.
    if (cachePass_ != pass) {
        cache_.clear();
        cachePass_ = pass;
    }
    for (auto& e : cache_)
        if (e.proposal == proposal) return e.size;
    Size s = view_->sizeThatFits(*this, proposal, ctx);
    cache_.push_back({proposal, s});
    return s;
}

void Node::place(const Rect& frame, const LayoutContext& ctx) {
    frame_ = frame;
    placeProposal_ = ProposedSize::of(frame.size);
    if (cachePass_ == host_->layoutPass()) {
        // The newest proposal that gave this size wins over the size itself. A view that answered
        // 120x20 to a proposal 300 wide and is placed at 120x20 gets the 300 wide proposal back.
        for (auto it = cache_.rbegin(); it != cache_.rend(); ++it)
            if (it->size == frame.size) {
                placeProposal_ = it->proposal;
                break;
            }
    }
    placedPass_ = host_->layoutPass();
    lastContext_ = ctx;
    view_->place(*this, frame, ctx);
}

std::vector<Node*> Node::layoutChildren() {
    std::vector<Node*> out;
    for (auto& c : children_) c->view().flatten(*c, out);
    return out;
}

Node& Node::appendChild(const ID& key, const AnyView& view, const EnvironmentValues& env) {
    // The child joins the tree before its update, so its build can already reach it through the
    // parent. Keys are not checked for duplicates here.
    children_.push_back(std::make_unique<Node>(host_, this, key));
    Node& n = *children_.back();
    n.update(view.implPtr(), env);
    return n;
}

void Node::removeChildren(const std::function<bool(const Node&)>& pred) {
    std::vector<std::unique_ptr<Node>> keep;
    std::vector<std::unique_ptr<Node>> gone;
    for (auto& c : children_) (pred(*c) ? gone : keep).push_back(std::move(c));
    // The survivors, in their old order, are put back before any disappear action runs, so those
    // actions no longer see the removed children in the tree.
    children_ = std::move(keep);
    for (auto& g : gone) g->willRemove();
}

Node* Node::childWithKey(const ID& key) const {
    for (auto& c : children_)
        if (c->key() == key) return c.get();
    return nullptr;
}

// A node counts as its own descendant.
bool Node::isDescendantOf(const Node* ancestor) const {
    for (const Node* n = this; n; n = n->parent_)
        if (n == ancestor) return true;
    return false;
}

void Node::willRemove() {
    // Children first: a row's disappear runs before its list's.
    for (auto& c : children_) c->willRemove();
    host_->nodeRemoved(*this);
    detail::runDisappear(*this);
}

// ---- reconciliation

ChildReconciler::ChildReconciler(Node& parent) : parent_(parent), old_(std::move(parent.children_)) {
    // From here the children come back only through add and keep, so the order of those calls
    // becomes the new child order.
    parent_.children_.clear();
    if (old_.size() > 8) {
        index_.reserve(old_.size());
        // With equal keys, emplace keeps the first position, so the index leads to the first such
        // child only.
        for (std::size_t i = 0; i < old_.size(); ++i) index_.emplace(old_[i]->key(), i);
    }
}

ChildReconciler::~ChildReconciler() { finish(); }

std::unique_ptr<Node> ChildReconciler::take(const ID& key, const std::type_info& type) {
    auto matches = [&](std::size_t i) {
        // A child already taken leaves a null slot, so no old node is matched twice.
        return old_[i] && old_[i]->key() == key && old_[i]->viewPtr() && old_[i]->view().viewType() == type;
    };
    if (!index_.empty()) {
        auto it = index_.find(key);
        if (it != index_.end() && matches(it->second)) return std::move(old_[it->second]);
        return nullptr;
    }
    for (std::size_t n = 0; n < old_.size(); ++n) {
        // Starts after the last match, so children in unchanged order match at the first try. With
        // 4 old children and a match at 1, the next search goes 2, 3, 0, 1.
        std::size_t i = (cursor_ + n) % old_.size();
        if (matches(i)) {
            cursor_ = i + 1;
            return std::move(old_[i]);
        }
    }
    return nullptr;
}

Node& ChildReconciler::add(const ID& key, const AnyView& view, const EnvironmentValues& env) {
    auto node = take(key, view.impl().viewType());
    Node* raw;
    if (node) {
        raw = node.get();
        parent_.children_.push_back(std::move(node));
        // A view that compares equal to its last description keeps its subtree, unless its own
        // state or its environment changed (EquatableView).
        if (!raw->isDirty() && raw->view().equals(view.impl()) && raw->env_.isEquivalent(env)) {
            // The subtree is not rebuilt, but the newest environment is stored all the same.
            raw->env_ = env;
            return *raw;
        }
        raw->update(view.implPtr(), env);
        return *raw;
    }
    parent_.children_.push_back(std::make_unique<Node>(&parent_.host(), &parent_, key));
    raw = parent_.children_.back().get();
    raw->update(view.implPtr(), env);
    return *raw;
}

// Unlike add, this matches by key alone, without looking at the view type.
Node* ChildReconciler::keep(const ID& key) {
    for (auto& o : old_) {
        if (o && o->key() == key) {
            parent_.children_.push_back(std::move(o));
            return parent_.children_.back().get();
        }
    }
    return nullptr;
}

// Runs once, from an explicit call or the destructor. Call add and keep before it, as it empties
// old_, which index_ points into. The nodes are destroyed only after all disappear actions have
// run.
void ChildReconciler::finish() {
    if (finished_) return;
    finished_ = true;
    for (auto& o : old_) {
        if (o) o->willRemove();
    }
    old_.clear();
}

Node* findNode(Node& root, const std::function<bool(const Node&)>& pred) {
    if (pred(root)) return &root;
    for (auto& c : root.children()) {
        if (auto* n = findNode(*c, pred)) return n;
    }
    return nullptr;
}

}  // namespace ui
