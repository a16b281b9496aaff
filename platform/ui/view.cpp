/*
 * Supplies the default build and layout of view descriptions, the group and condition views, and
 * the thread-local scopes that tie a custom view's copy to its node. Build methods add children to
 * a node under keys, and flatten() decides which nodes a stack lays out. CustomViewImpl::build()
 * copies the view inside a ScopedBinding, so that wrappers find their storage by offset, then runs
 * body() inside a BodyScope, so that closures know which bound view to keep alive. Both scopes
 * must end on the thread that made them, in reverse order.
 */
#include "platform/ui/view.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/dispatch/executor.h"
#include "platform/ui/host_core.h"
#include "platform/ui/modifier.h"
#include "platform/ui/node.h"

namespace ui {

// ---- default description behaviour

void ViewImpl::build(Node& node) const {
    ChildReconciler r(node);
    r.finish();
}

// Width and height are taken separately, so they may come from different children: 30 by 10 and 20
// by 40 give 30 by 40.
Size ViewImpl::sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const {
    auto kids = node.layoutChildren();
    Size out;
    for (auto* k : kids) {
        Size s = k->measure(p, ctx);
        out.width = std::max(out.width, s.width);
        out.height = std::max(out.height, s.height);
    }
    return out;
}

void ViewImpl::place(Node& node, const Rect& frame, const LayoutContext& ctx) const {
    for (auto* k : node.layoutChildren()) {
        // Measured again with the final frame, which may differ from the proposal that
        // sizeThatFits() was given.
        Size s = k->measure(ProposedSize::of(frame.size), ctx);
        Point o = alignOffset(Alignment::center(), frame.size, s);
        k->place(Rect(frame.origin + o, s), ctx);
    }
}

void ViewImpl::flatten(Node& node, std::vector<Node*>& out) const { out.push_back(&node); }

namespace {

class EmptyImpl final : public ViewImpl {
public:
    std::string name() const override { return "EmptyView"; }
    // Appends nothing, not even the node itself, so a parent has nothing to lay out for an empty
    // view.
    void flatten(Node&, std::vector<Node*>&) const override {}
};

class GroupImpl final : public ViewImpl {
public:
    explicit GroupImpl(std::vector<AnyView> c) : children_(std::move(c)) {}
    std::string name() const override { return "Group"; }
    void build(Node& node) const override {
        ChildReconciler r(node);
        // The key is the position, so inserting a view at the front moves each later child to
        // another key.
        for (std::size_t i = 0; i < children_.size(); ++i) r.add(static_cast<std::int64_t>(i), children_[i]);
    }
    void flatten(Node& node, std::vector<Node*>& out) const override { detail::flattenChildren(node, out); }
    const std::vector<AnyView>* groupedChildren() const override { return &children_; }

private:
    std::vector<AnyView> children_;
};

class ConditionalImpl final : public ViewImpl {
public:
    ConditionalImpl(bool c, AnyView a, AnyView b) : condition_(c), then_(std::move(a)), else_(std::move(b)) {}
    std::string name() const override { return "If"; }
    std::string attributes(const Node&) const override { return condition_ ? "true" : "false"; }
    void build(Node& node) const override {
        ChildReconciler r(node);
        // The keys must stay equal to those the closure forms of If() pass to makeBranch(), since
        // both forms promise the same identities.
        r.add(condition_ ? "then" : "else", condition_ ? then_ : else_);
    }
    void flatten(Node& node, std::vector<Node*>& out) const override { detail::flattenChildren(node, out); }

private:
    bool condition_;
    AnyView then_, else_;
};

// Holds a branch the caller has already chosen. The key carries the choice: Switch passes the
// index of the matching case, so going from case 0 to case 1 is a new identity even when both hold
// the same type of view.
class BranchImpl final : public ViewImpl {
public:
    BranchImpl(std::string name, std::string attributes, ID key, AnyView content)
        : name_(std::move(name)),
          attributes_(std::move(attributes)),
          key_(std::move(key)),
          content_(std::move(content)) {}
    std::string name() const override { return name_; }
    std::string attributes(const Node&) const override { return attributes_; }
    void build(Node& node) const override {
        ChildReconciler r(node);
        r.add(key_, content_);
    }
    void flatten(Node& node, std::vector<Node*>& out) const override { detail::flattenChildren(node, out); }

private:
    std::string name_, attributes_;
    ID key_;
    AnyView content_;
};

// One instance shared by all default-made AnyViews, which therefore never hold a null impl_. Being
// a local static, it is made on first use, so views made by other static initialisers can rely on
// it.
const std::shared_ptr<const ViewImpl>& emptyImpl() {
    static const std::shared_ptr<const ViewImpl> e = std::make_shared<EmptyImpl>();
    return e;
}

// The innermost scope on this thread, linked outwards through `outer`. It owns nothing and points
// into live ScopedBinding objects.
thread_local const detail::BindingScope* tScope = nullptr;

}  // namespace

AnyView::AnyView() : impl_(emptyImpl()) {}

AnyView AnyView::modifier(std::shared_ptr<const Modifier> m) const {
    return AnyView(std::make_shared<ModifiedView>(*this, std::move(m)));
}

AnyView EmptyView() { return AnyView(); }
AnyView Group(std::vector<AnyView> children) { return AnyView(std::make_shared<GroupImpl>(std::move(children))); }
AnyView If(bool condition, AnyView then, AnyView otherwise) {
    return AnyView(std::make_shared<ConditionalImpl>(condition, std::move(then), std::move(otherwise)));
}

namespace detail {
AnyView makeBranch(std::string name, std::string attributes, ID key, AnyView content) {
    return AnyView(
        std::make_shared<BranchImpl>(std::move(name), std::move(attributes), std::move(key), std::move(content)));
}
}  // namespace detail

std::string readableTypeName(const std::type_info& t) {
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string s = (status == 0 && d) ? d : t.name();
    // __cxa_demangle allocates with malloc, hence free; on failure the pointer is null, which free
    // accepts.
    std::free(d);
    // Drop template arguments and namespaces: "orvane::ToastView" -> "ToastView".
    std::string out;
    int depth = 0;
    // Arguments go first, because rfind would otherwise stop at a "::" inside them:
    // "ui::Row<ui::Color>" becomes "ui::Row", then "Row".
    for (char c : s) {
        if (c == '<') ++depth;
        if (depth == 0) out += c;
        if (c == '>') --depth;
    }
    auto pos = out.rfind("::");
    if (pos != std::string::npos) out = out.substr(pos + 2);
    return out;
}

namespace detail {

const BindingScope* bindingScopeFor(const void* member) {
    auto* p = static_cast<const char*>(member);
    // Goes from the innermost scope outwards. A wrapper copied to an address outside these ranges,
    // such as a temporary, gets null.
    for (auto* s = tScope; s; s = s->outer) {
        if (p >= s->begin && p < s->begin + s->size) return s;
    }
    return nullptr;
}

ScopedBinding::ScopedBinding(Node* node, const void* begin, std::size_t size) {
    scope_.node = node;
    scope_.begin = static_cast<const char*>(begin);
    scope_.size = size;
    scope_.outer = tScope;
    // Points into this object, so it must not move while the scope is active; copying is deleted
    // for that reason.
    tScope = &scope_;
}

ScopedBinding::~ScopedBinding() { tScope = scope_.outer; }

void buildSingleChild(Node& node, const AnyView& child) {
    ChildReconciler r(node);
    r.add(0, child);
}

void flattenChildren(Node& node, std::vector<Node*>& out) {
    // Each child decides whether to append itself or its own children, so nested groups dissolve:
    // a, Group(b, c) gives a, b, c.
    for (auto& c : node.children()) c->view().flatten(*c, out);
}

BoundViewBase* boundView(Node& node) { return node.bound_.get(); }
void setBoundView(Node& node, std::shared_ptr<BoundViewBase> bound) { node.bound_ = std::move(bound); }
const std::shared_ptr<BoundViewBase>& boundViewPtr(Node& node) { return node.bound_; }
std::shared_ptr<BoundViewBase> enclosingBoundViewAbove(Node& from) {
    // Starts at the parent, so a custom view's own bound copy is not returned as its own `outer`.
    for (Node* node = from.parent(); node; node = node->parent())
        if (auto& b = boundViewPtr(*node)) return b;
    return nullptr;
}

namespace {
thread_local std::shared_ptr<BoundViewBase> tBodyOwner;
}
const std::shared_ptr<BoundViewBase>& currentBodyOwner() { return tBodyOwner; }
// Saves the previous owner for the destructor to restore, so a nested body() hands back to the one
// around it. The owner may be null, as when EnclosingBodyScope finds no custom view.
BodyScope::BodyScope(std::shared_ptr<BoundViewBase> owner) : saved_(std::exchange(tBodyOwner, std::move(owner))) {}
BodyScope::~BodyScope() { tBodyOwner = std::move(saved_); }
EnclosingBodyScope::EnclosingBodyScope(Node& node) {
    if (tBodyOwner) return;  // already inside a body: nested views belong to it
    if (auto& own = boundViewPtr(node))
        scope_.emplace(own);
    else
        scope_.emplace(enclosingBoundViewAbove(node));
}
EnclosingBodyScope::~EnclosingBodyScope() = default;
void countBodyEvaluation(Node& node) { ++node.bodyEvaluations_; }
void noteStateWrite() {}
bool onMainThread() { return dispatch::mainExecutor().isCurrent() || dispatch::mainExecutor().canDrainHere(); }
void runOnMain(std::function<void()> job) { dispatch::mainExecutor().enqueue(std::move(job)); }
void runOnMain(void* data, void (*apply)(void*), void (*destroy)(void*)) {
    // Takes over `data` at once, so `destroy` runs when the last copy of the job goes, whether or
    // not the job ran.
    std::shared_ptr<void> held(data, destroy);
    dispatch::mainExecutor().enqueue([held, apply] { apply(held.get()); });
}

// `member` must lie inside `scope`, as when bindingScopeFor() returned it. The offset depends on
// the view type's layout and not on its address, so each rebind of that type leads to the same
// slot.
std::size_t offsetIn(const BindingScope& scope, const void* member) {
    return static_cast<std::size_t>(static_cast<const char*>(member) - scope.begin);
}

std::shared_ptr<void>& slotOf(Node& node, std::size_t offset) { return node.slot(offset); }
std::weak_ptr<NodeRef> refOf(Node& node) { return node.ref(); }

}  // namespace detail

}  // namespace ui
