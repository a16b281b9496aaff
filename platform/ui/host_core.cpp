/*
 * Turns scattered invalidations into batched updates of one render tree. Changes mark nodes dirty
 * and queue a single job on the main executor; that job rebuilds dirty nodes from the root
 * downwards, lays out the tree and whatever is presented above it, then runs deferred actions,
 * appear callbacks and focus work, going round again when these ask for more. The queues hold weak
 * references, so work for a node that has gone by then is dropped. The updating_ flag keeps the
 * process from re-entering itself.
 */
#include "platform/ui/host_core.h"

#include <algorithm>

#include "platform/dispatch/executor.h"
#include "platform/ui/focus.h"
#include "platform/ui/gestures.h"
#include "platform/ui/menu_placement.h"
#include "platform/ui/modifier.h"
#include "platform/ui/observation.h"

namespace ui {

HostCore::HostCore(Options options) : options_(options) {}

// Built on first use, so a host that gets no input has no router.
InputRouter& HostCore::input() {
    if (!input_) input_ = std::make_unique<InputRouter>(*this);
    return *input_;
}

// The router holds a reference to this host, so it goes first. The tree is taken down by hand
// because members die in reverse order of declaration: left alone, root_ would outlive the maps
// and queues that nodeRemoved works on.
HostCore::~HostCore() {
    input_.reset();
    if (root_) {
        root_->willRemove();
        root_.reset();
    }
}

void HostCore::setRoot(AnyView root, EnvironmentValues environment) {
    if (root_) {
        root_->willRemove();
        root_.reset();
    }
    root_ = std::make_unique<Node>(this, nullptr, ID(0));
    bool was = updating_;
    // With updating_ set, nodes that mark themselves dirty during the first build queue no job;
    // the updateNow below handles them at once. The old value is put back, not false, in case an
    // update is already running.
    updating_ = true;
    root_->update(root.implPtr(), std::move(environment));
    updating_ = was;
    layoutNeeded_ = true;
    updateNow();
}

void HostCore::resize(Size size, EdgeInsets safeArea) {
    options_.size = size;
    options_.safeArea = safeArea;
    setNeedsLayout();
}

void HostCore::setNeedsLayout() {
    layoutNeeded_ = true;
    schedule();
}

void HostCore::schedule() {
    // One queued job serves every request made before it runs. During an update none is queued,
    // since the rounds of updateNow look at dirty_, after_ and focusRequests_ themselves.
    if (scheduled_ || updating_) return;
    scheduled_ = true;
    // The job may outlive the host, so it holds a weak reference and does nothing once the host
    // has gone.
    std::weak_ptr<HostCore> weak = weak_from_this();
    dispatch::mainExecutor().enqueue([weak] {
        if (auto h = weak.lock()) {
            h->scheduled_ = false;
            h->updateNow();
        }
    });
}

void HostCore::markDirty(Node& node) {
    // Depth fills the high bits and the serial the low 40, so the map sorts shallow nodes first:
    // depth 2 with serial 5 gives 2199023255557, after every depth 1 key while serials stay below
    // 2^40. A node marked twice keeps its one entry.
    dirty_.emplace((static_cast<std::uint64_t>(node.depth()) << 40) | node.serial(), node.ref());
    schedule();
}

void HostCore::nodeCreated(Node& node) { created_.push_back(node.ref()); }

void HostCore::nodeRemoved(Node& node) {
    // A node can be a presenter, which is the map's key, or the content of another's presentation,
    // which takes a search of the values. Both must go, or layout would follow a dangling pointer.
    presentations_.erase(&node);
    for (auto it = presentations_.begin(); it != presentations_.end();) {
        if (it->second.content == &node)
            it = presentations_.erase(it);
        else
            ++it;
    }
    // The focus states bound to this node are not written here; the flag leaves that to the next
    // updateNow.
    if (auto f = focused_.lock(); f && f->node == &node) {
        focused_.reset();
        focusSyncNeeded_ = true;
    }
}

void HostCore::afterUpdate(std::weak_ptr<NodeRef> node, std::function<void()> action) {
    after_.emplace_back(std::move(node), std::move(action));
    schedule();
}

void HostCore::recordChange(const Node& node) { recordChange(node.view().name(), Transaction::current()); }

void HostCore::recordChange(std::string view, const Transaction& transaction) {
    changes_.push_back({std::move(view), transaction});
    // The 1001st record drops the oldest 500 and leaves 501, so memory is bounded and the costly
    // shift happens once in about 500 records.
    if (changes_.size() > 1000) changes_.erase(changes_.begin(), changes_.begin() + 500);
}

void HostCore::recordTransition(TransitionRecord record) {
    transitions_.push_back(std::move(record));
    if (transitions_.size() > 1000) transitions_.erase(transitions_.begin(), transitions_.begin() + 500);
}

void HostCore::build() {
    while (!dirty_.empty()) {
        auto it = dirty_.begin();
        auto ref = it->second.lock();
        // Erased before the rebuild, which may mark more nodes and so change the map. Taking the
        // first entry afresh each time keeps the order right for those too.
        dirty_.erase(it);
        // A parent's rebuild comes earlier and may have removed this node or already brought it up
        // to date; the entry is then stale and is skipped.
        if (ref && ref->node && ref->node->isDirty()) {
            // The rebuild runs in the transaction of the write that asked for it, so what it
            // inserts and removes carries that animation.
            Node* n = ref->node;
            Transaction t = std::move(n->pendingTransaction_);
            // A moved-from transaction has no state to rely on, so it is reset; the next write
            // then starts from an empty one.
            n->pendingTransaction_ = {};
            withTransaction(t, [n] { n->rebuild(); });
        }
    }
}

void HostCore::updateNow() {
    // Actions run below may call back into this function; the flag makes that a no-op, and the
    // current rounds pick up the work. Layout also needs a root to dereference.
    if (updating_ || !root_) return;
    updating_ = true;
    // The limit ends a cycle such as an onChange action that changes its own value every time,
    // which would otherwise hang the main executor.
    for (int round = 0; round < 16; ++round) {
        // Read before build, which empties dirty_.
        bool rebuilt = !dirty_.empty();
        build();
        if (rebuilt || layoutNeeded_) layout();
        layoutNeeded_ = false;

        // The queue is moved out first, because an action may add to after_ while the loop walks
        // it; such additions run in the next round.
        auto after = std::move(after_);
        after_.clear();
        for (auto& [ref, action] : after) {
            auto r = ref.lock();
            if (r && r->node) action();
        }

        std::vector<std::weak_ptr<NodeRef>> pending;
        auto created = std::move(created_);
        created_.clear();
        for (auto& w : created) {
            auto r = w.lock();
            if (!r || !r->node) continue;
            // Appear waits for a frame. A node without one goes back to the front of created_,
            // ahead of nodes created meanwhile, and is tried again in a later round or update. It
            // does not count as work in the exit test below, so it cannot keep the loop turning.
            if (r->node->isPlaced())
                detail::runAppear(*r->node);
            else
                pending.push_back(w);
        }
        created_.insert(created_.begin(), pending.begin(), pending.end());

        // Focus comes last, when the nodes it may go to have been built and laid out.
        auto requests = std::move(focusRequests_);
        focusRequests_.clear();
        for (auto& req : requests) req();
        applyDefaultFocus();
        if (focusSyncNeeded_) syncFocusStates();

        if (dirty_.empty() && after_.empty() && focusRequests_.empty()) break;
    }
    ++updateCount_;
    updating_ = false;
}

std::vector<Node*> HostCore::layoutRoots() {
    std::vector<Node*> roots;
    if (root_) roots.push_back(root_.get());
    for (auto& p : presentations()) roots.push_back(p.content);
    return roots;
}

std::vector<PresentationInfo> HostCore::presentations() const {
    std::vector<PresentationInfo> out;
    for (auto& [k, v] : presentations_)
        if (v.content) out.push_back(v);
    // The map is ordered by node address, which says nothing about stacking. The order number
    // restores the sequence of opening, so the latest comes last.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.order < b.order; });
    return out;
}

void HostCore::setPresentation(Node& presenter, PresentationInfo::Kind kind, Node* content) {
    auto it = presentations_.find(&presenter);
    // Showing the same content again keeps its place in the stack. New content gets a higher
    // number and moves to the top.
    if (it != presentations_.end() && it->second.content == content) return;
    presentations_[&presenter] = PresentationInfo{kind, &presenter, content, ++presentationCounter_};
    layoutNeeded_ = true;
}

void HostCore::clearPresentation(Node& presenter) {
    if (presentations_.erase(&presenter)) layoutNeeded_ = true;
    auto back = focusReturns_.find(&presenter);
    if (back == focusReturns_.end()) return;
    // Copied out because the erase destroys the entry.
    auto weak = back->second;
    focusReturns_.erase(back);
    // Once the presented content has gone (and its focus with it).
    focusRequests_.push_back([this, weak] {
        auto r = weak.lock();
        Node* current = focusedNode();
        // The old holder gets focus back when it still exists and no focusable node has it now.
        if (r && r->node && (!current || !isFocusableNode(*current))) focus(r->node);
    });
    layoutNeeded_ = true;
}

void HostCore::returnFocusOnDismiss(Node& presenter, Node& focus) { focusReturns_[&presenter] = focus.ref(); }

void HostCore::layout() {
    ++layoutPass_;
    Rect container(0, 0, options_.size.width, options_.size.height);
    const auto& in = options_.safeArea;
    // Insets larger than the screen give an empty area, not a negative one. With the default
    // options the safe area starts at y 47 and is 844 - 47 - 34 = 763 high.
    Rect safe(in.leading, in.top, std::max(0.0, container.width() - in.horizontal()),
              std::max(0.0, container.height() - in.vertical()));
    LayoutContext ctx{safe, container, container, std::nullopt};
    auto placeRoot = [&](Node& n, const Rect& region, const Rect& safeRegion) {
        LayoutContext c{safeRegion, region, region, std::nullopt};
        Size s = n.measure(ProposedSize::of(safeRegion.size), c);
        Point o = alignOffset(Alignment::center(), safeRegion.size, s);
        n.place(Rect(safeRegion.origin + o, s), c);
    };
    // Lazy containers learn row heights while placing; a second pass settles positions that
    // depended on estimates.
    for (int pass = 0; pass < 3; ++pass) {
        // The first pass uses the number taken above; each repeat needs its own, so that frames
        // from the pass before do not count as current.
        if (pass > 0) ++layoutPass_;
        unsettled_ = false;
        placeRoot(*root_, container, safe);
        for (auto& p : presentations()) {
            if (p.kind == PresentationInfo::Kind::menu && placeMenu(p, container, safe)) continue;
            Rect region = container;
            Rect safeRegion = safe;
            if (p.kind == PresentationInfo::Kind::sheet) {
                // Half of an 844 point screen gives a region from y 422 to 844. The safe bottom is
                // at 810, so the content gets 388 points. With no fraction, or one of 1 or more,
                // the sheet has the whole screen.
                if (auto f = detail::sheetHeightFraction(*p.presenter); f && *f < 1) {
                    Float h = container.height() * *f;
                    region = Rect(0, container.height() - h, container.width(), h);
                    safeRegion =
                        Rect(safe.minX(), region.minY(), safe.width(), std::max(0.0, safe.maxY() - region.minY()));
                }
            }
            placeRoot(*p.content, region, safeRegion);
        }
        // Runs after placing, because it derives frames from those the children were given.
        fixTransparentFrames(*root_);
        for (auto& p : presentations()) fixTransparentFrames(*p.content);
        if (!unsettled_) break;
    }
    (void)ctx;
}

bool HostCore::placeMenu(const PresentationInfo& p, const Rect& container, const Rect& safe) {
    // The control that opened the menu; without a frame of its own yet, the menu is centred.
    Node* source = p.presenter;
    // The presenter may be a modifier node that gets its frame from fixTransparentFrames at the
    // end of the pass, too late for this. Its first layout child stands in for it.
    if (!source->isPlaced()) {
        auto kids = source->layoutChildren();
        source = kids.empty() ? nullptr : kids.front();
    }
    if (!source || !source->isPlaced()) return false;
    const Rect bounds = safe.insetBy(MenuMetrics::margin, MenuMetrics::margin);
    LayoutContext c{safe, container, container, std::nullopt};
    Node& menu = *p.content;
    // Measured three times: freely for the ideal width, at the chosen width for the height it
    // needs, and at the final size, which is known only after menuFrame, so that the contents
    // match the frame they are placed in.
    const Size ideal = menu.measure(ProposedSize::unspecified(), c);
    const Float width = menuWidth(ideal.width, bounds.width());
    const Size needed = menu.measure(ProposedSize{width, std::nullopt}, c);
    const Rect frame = menuFrame(source->frame(), {width, needed.height}, bounds);
    menu.measure(ProposedSize::of(frame.size), c);
    menu.place(frame, c);
    return true;
}

// Gives a node that layout passed over the union of its placed children's frames: (0,0,10,10) and
// (20,5,10,10) make (0,0,30,15). Children are handled first, so nested nodes of this sort resolve
// from the inside out. With no placed child the node stays unplaced.
void HostCore::fixTransparentFrames(Node& n) {
    bool any = false;
    Rect u;
    for (auto& c : n.children()) {
        fixTransparentFrames(*c);
        if (c->isPlaced()) {
            const Rect& f = c->frame();
            if (!any)
                u = f;
            else {
                Float x0 = std::min(u.minX(), f.minX()), y0 = std::min(u.minY(), f.minY());
                Float x1 = std::max(u.maxX(), f.maxX()), y1 = std::max(u.maxY(), f.maxY());
                u = Rect(x0, y0, x1 - x0, y1 - y0);
            }
            any = true;
        }
    }
    if (!n.isPlaced() && any) {
        n.frame_ = u;
        n.placedPass_ = layoutPass_;
    }
}

// A parent is visited before its children. The callback must not add or remove nodes, since the
// walk is iterating over the child lists.
void HostCore::forEachNode(const std::function<void(Node&)>& f) {
    if (!root_) return;
    std::function<void(Node&)> walk = [&](Node& n) {
        f(n);
        for (auto& c : n.children()) walk(*c);
    };
    walk(*root_);
}

namespace detail {
void invalidateRef(const std::weak_ptr<NodeRef>& ref) {
    // Nodes are touched directly only where the main executor runs or can be drained. From
    // elsewhere the call is queued, and the reference is locked again when it runs, as the node
    // may be gone by then.
    if (dispatch::mainExecutor().isCurrent() || dispatch::mainExecutor().canDrainHere()) {
        if (auto r = ref.lock(); r && r->node) r->node->invalidate();
        return;
    }
    dispatch::mainExecutor().enqueue([ref] {
        if (auto r = ref.lock(); r && r->node) r->node->invalidate();
    });
}
}  // namespace detail

}  // namespace ui
