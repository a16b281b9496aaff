/*
 * Attaches gestures to views as modifiers and routes touches to them. A touch passes through
 * touchDown, touchMove and touchUp in that order: the first finds the node under the point and
 * collects candidates from it outwards, the second lets one of them win a drag, the third ends the
 * drag or counts taps. Long presses, and taps that wait for a longer sequence, fire from timers on
 * the main executor. Candidates hold weak references and are looked up again before use, since a
 * node may be gone by then. Activation without a touch walks up the parents directly.
 */
#include "platform/ui/gestures.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/dispatch/executor.h"
#include "platform/ui/effects.h"
#include "platform/ui/environment.h"
#include "platform/ui/focus.h"
#include "platform/ui/host_core.h"
#include "platform/ui/layout_modifiers.h"

namespace ui {

Gesture TapGesture(int count) {
    Gesture g;
    g.kind = Gesture::Kind::tap;
    g.count = count;
    return g;
}
Gesture LongPressGesture(double minimumDuration, Float maximumDistance) {
    Gesture g;
    g.kind = Gesture::Kind::longPress;
    g.minimumDuration = minimumDuration;
    g.maximumDistance = maximumDistance;
    return g;
}
Gesture DragGesture(Float minimumDistance) {
    Gesture g;
    g.kind = Gesture::Kind::drag;
    g.minimumDistance = minimumDistance;
    return g;
}

std::string GestureModifier::name() const {
    // Indexed by the number of the kind, so the order must follow Gesture::Kind.
    static const char* kinds[] = {"tapGesture", "longPressGesture", "dragGesture"};
    std::string n = kinds[static_cast<int>(gesture.kind)];
    if (priority == GesturePriority::high) n = "highPriority." + n;
    if (priority == GesturePriority::simultaneous) n = "simultaneous." + n;
    return n;
}

namespace {
// The gesture's callbacks keep the view they were written in valid while they run.
Gesture kept(Gesture g) {
    // A callback added to Gesture needs a line here too, or it would run without this protection.
    g.ended = detail::keepingViewAlive(std::move(g.ended));
    g.changed = detail::keepingViewAlive(std::move(g.changed));
    g.dragEnded = detail::keepingViewAlive(std::move(g.dragEnded));
    g.pressingChanged = detail::keepingViewAlive(std::move(g.pressingChanged));
    return g;
}
}  // namespace

AnyView gesture(const AnyView& v, Gesture g) {
    return v.modifier(std::make_shared<GestureModifier>(kept(std::move(g)), GesturePriority::normal));
}
AnyView highPriorityGesture(const AnyView& v, Gesture g) {
    return v.modifier(std::make_shared<GestureModifier>(kept(std::move(g)), GesturePriority::high));
}
AnyView simultaneousGesture(const AnyView& v, Gesture g) {
    return v.modifier(std::make_shared<GestureModifier>(kept(std::move(g)), GesturePriority::simultaneous));
}
AnyView onTapGesture(const AnyView& v, std::function<void()> action, int count) {
    return gesture(v, TapGesture(count).onEnded(std::move(action)));
}
AnyView onLongPressGesture(const AnyView& v, std::function<void()> action, double minimumDuration,
                           std::function<void(bool)> pressing) {
    Gesture g = LongPressGesture(minimumDuration).onEnded(std::move(action));
    g.pressingChanged = std::move(pressing);
    return gesture(v, g);
}
AnyView allowsHitTesting(const AnyView& v, bool enabled) {
    return v.modifier(std::make_shared<HitTestingModifier>(enabled));
}
AnyView contentShape(const AnyView& v, const Shape& shape) {
    return v.modifier(std::make_shared<ContentShapeModifier>(shape.desc()));
}

// ---- hit testing

namespace {

bool isPresentedContent(const HostCore& core, const Node& n, const std::vector<PresentationInfo>& ps) {
    (void)core;
    for (auto& p : ps)
        if (p.content == &n) return true;
    return false;
}

// Returns the topmost, deepest node that takes the point, or null to let the touch pass to what
// lies beneath. The frame is checked only for the node itself and after its children, so a child
// can be hit outside its parent's frame.
Node* hit(HostCore& core, Node& n, Point p, const std::vector<PresentationInfo>& ps) {
    if (!n.isPlaced() || isHiddenNode(n)) return nullptr;
    if (auto* h = modifierOf<HitTestingModifier>(n); h && !h->enabled) return nullptr;
    auto* shape = modifierOf<ContentShapeModifier>(n);
    // A content shape bounds the whole subtree: outside it neither the node nor its children are
    // hit.
    if (shape && !shape->shape->path(n.frame()).contains(p)) return nullptr;
    // Children in reverse paint order: higher z-index and later children are on top; a
    // background lies under its content.
    std::vector<std::pair<double, std::size_t>> order;
    const auto& kids = n.children();
    auto* deco = modifierOf<DecorationModifier>(n);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        // hitTest tests presented content on its own, ahead of the tree below it.
        if (isPresentedContent(core, *kids[i], ps)) continue;
        double z = zIndexOf(*kids[i]);
        double rank = static_cast<double>(i);
        if (deco && deco->background) rank = i == 0 ? 1 : 0;
        // The z-index outweighs the position: a first child with z-index 1 ranks 1000000, above a
        // sixth child with z-index 0, which ranks 5. In a background decoration child 0 is the
        // content and gets the higher rank.
        order.push_back({z * 1e6 + rank, i});
    }
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [rank, i] : order)
        if (Node* r = hit(core, *kids[i], p, ps)) return r;
    // No child took the point but the shape holds it, so the node is hit even without content of
    // its own.
    if (shape) return &n;
    if (n.view().hasContent() && n.frame().contains(p)) {
        // A shape is hit on its path, not its frame: the corners around a circle let the touch
        // through.
        if (auto* sv = dynamic_cast<const ShapeView*>(&n.view())) {
            if (!sv->shape->path(n.frame()).contains(p)) return nullptr;
        }
        return &n;
    }
    return nullptr;
}

// Everything presented here is modal: what lies below takes no touches while it shows.
bool isModal(PresentationInfo::Kind) { return true; }

}  // namespace

// Tries the topmost presentation first. A miss there ends the search, so null can mean a touch
// outside an open presentation; touchDown and secondaryClick use that to close a menu.
Node* InputRouter::hitTest(Point p) {
    auto ps = core_.presentations();
    for (auto it = ps.rbegin(); it != ps.rend(); ++it) {
        if (Node* n = hit(core_, *it->content, p, ps)) return n;
        if (isModal(it->kind)) return nullptr;
    }
    return core_.root() ? hit(core_, *core_.root(), p, ps) : nullptr;
}

// ---- the arena

InputRouter::~InputRouter() {
    *alive_ = false;
    // The flag cleared above is shared with the timer callbacks: one that still runs sees it and
    // returns before it uses the router.
    longPressTimer_.cancel();
    pendingTaps_.cancel();
}

// Null for a control or scroll candidate (index below 0), for a node that is gone and for one
// without a gesture. The pointer leads into the node's modifier, so look it up again rather than
// store it.
const Gesture* InputRouter::gestureOf(const Candidate& c) const {
    if (c.gestureIndex < 0) return nullptr;
    auto r = c.node.lock();
    if (!r || !r->node) return nullptr;
    auto* g = modifierOf<GestureModifier>(*r->node);
    return g ? &g->gesture : nullptr;
}

DragValue InputRouter::dragValue(Point p, Size velocity) const {
    DragValue v;
    v.startLocation = start_;
    v.location = p;
    v.translation = {p.x - start_.x, p.y - start_.y};
    v.velocity = velocity;
    // Where the drag would end if the velocity held for kDragPredictionSeconds. With zero
    // velocity, as touchMove passes, this is the current position.
    v.predictedEndTranslation = {v.translation.width + velocity.width * kDragPredictionSeconds,
                                 v.translation.height + velocity.height * kDragPredictionSeconds};
    v.predictedEndLocation = {start_.x + v.predictedEndTranslation.width, start_.y + v.predictedEndTranslation.height};
    return v;
}

void InputRouter::touchDown(Point p) {
    // An unfinished touch is released first, while candidates_ still describes it; once the list
    // is cleared below, its control could no longer be told.
    cancel();
    active_ = true;
    start_ = last_ = p;
    dragWinner_.reset();
    simultaneousDrags_.clear();
    longPressFired_ = false;
    cancelledTargets_ = false;
    candidates_.clear();
    Node* target = hitTest(p);
    // Kept apart from the candidates so that touchUp can tell whether two taps hit the same view.
    touchTarget_ = target ? target->ref() : std::weak_ptr<NodeRef>();
    auto ps = core_.presentations();
    if (!target) {
        // A tap outside an open menu closes it.
        if (!ps.empty() && ps.back().kind == PresentationInfo::Kind::menu)
            core_.clearPresentationByUser(*ps.back().presenter);
        return;
    }
    std::size_t depth = 0;
    // Walks from the target outwards, so a lower index in candidates_ means nearer to the touch.
    // The choices in touchMove and fireTaps rest on this order.
    for (Node* n = target; n; n = n->parent()) {
        bool enabled = n->environment().get<IsEnabledKey>();
        if (enabled) {
            // A node can add two entries: its gesture with index 0, then its control or scroll
            // role with -1. The gesture comes first and so wins between equals.
            if (auto* g = modifierOf<GestureModifier>(*n)) candidates_.push_back({n->ref(), g->priority, depth, 0});
            if (dynamic_cast<const TouchTarget*>(&n->view()) || dynamic_cast<const ScrollTarget*>(&n->view()))
                candidates_.push_back({n->ref(), GesturePriority::normal, depth, -1});
        } else if (dynamic_cast<const TouchTarget*>(&n->view())) {
            // A disabled control swallows the touch.
            break;
        }
        ++depth;
        // Stops at the root of presented content, so gestures on the views that present it take no
        // part.
        if (isPresentedContent(core_, *n, ps)) break;
    }
    // The innermost control shows as pressed at once.
    for (auto& c : candidates_) {
        if (c.gestureIndex >= 0) continue;
        auto r = c.node.lock();
        if (r && r->node) {
            if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view())) {
                t->touchDown(*r->node);
                break;
            }
        }
    }
    // Long presses fire on the clock while the touch stays.
    for (auto& c : candidates_) {
        const Gesture* g = gestureOf(c);
        if (!g || g->kind != Gesture::Kind::longPress) continue;
        if (g->pressingChanged) g->pressingChanged(true);
        // The callback may run after the node or the router is gone: weak covers the first case,
        // alive the second.
        auto weak = c.node;
        auto alive = alive_;
        longPressTimer_ = dispatch::clock().scheduleAfter(
            std::chrono::nanoseconds(static_cast<std::int64_t>(g->minimumDuration * 1e9)), dispatch::mainExecutor(),
            [this, weak, alive] {
                if (!*alive || !active_ || dragWinner_) return;
                auto r = weak.lock();
                if (!r || !r->node) return;
                auto* gm = modifierOf<GestureModifier>(*r->node);
                if (!gm) return;
                // Set before the action runs, so the touchUp that follows makes no tap of the same
                // touch.
                longPressFired_ = true;
                endPressing();
                if (gm->gesture.ended) gm->gesture.ended();
                core_.updateNow();
            });
        // Only the nearest long press is armed, as there is a single timer.
        break;
    }
    core_.updateNow();
}

// Acts once per touch: the flag keeps controls from getting touchCancelled again when, say, a drag
// has won and cancel() follows.
void InputRouter::endPressing() {
    if (cancelledTargets_) return;
    cancelledTargets_ = true;
    for (auto& c : candidates_) {
        if (c.gestureIndex >= 0) continue;
        auto r = c.node.lock();
        if (r && r->node)
            if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view())) t->touchCancelled(*r->node);
    }
}

void InputRouter::touchMove(Point p) {
    if (!active_) return;
    Point prev = last_;
    last_ = p;
    // Measured from the start, not summed over the path: 30 points out and back gives 0.
    Float dist = std::hypot(p.x - start_.x, p.y - start_.y);
    if (!dragWinner_) {
        if (dist > 10) {
            for (auto& c : candidates_)
                if (auto* g = gestureOf(c); g && g->kind == Gesture::Kind::longPress && g->pressingChanged)
                    g->pressingChanged(false);
            longPressTimer_.cancel();
        }
        std::optional<std::size_t> pick;
        // High priority first (outermost first), then the innermost normal drag or tracking control.
        for (std::size_t i = candidates_.size(); i-- > 0;) {
            const Gesture* g = gestureOf(candidates_[i]);
            if (g && candidates_[i].priority == GesturePriority::high && g->kind == Gesture::Kind::drag &&
                dist >= g->minimumDistance)
                pick = i;
        }
        if (!pick) {
            // Runs from the inside out and takes the first candidate that is ready; simultaneous
            // gestures do not compete. A tracking control is ready at once, a scroll container
            // past 10 points, a drag from its own minimum. A drag with a minimum of 20 inside a
            // scroll view therefore loses if a move first reaches 12 points.
            for (std::size_t i = 0; i < candidates_.size(); ++i) {
                auto& c = candidates_[i];
                if (c.priority == GesturePriority::simultaneous) continue;
                if (c.gestureIndex < 0) {
                    auto r = c.node.lock();
                    if (!r || !r->node) continue;
                    if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view()); t && t->tracksDrag()) {
                        pick = i;
                        break;
                    }
                    if (dynamic_cast<const ScrollTarget*>(&r->node->view()) && dist > 10) {
                        pick = i;
                        break;
                    }
                    continue;
                }
                const Gesture* g = gestureOf(c);
                if (g && g->kind == Gesture::Kind::drag && dist >= g->minimumDistance) {
                    pick = i;
                    break;
                }
            }
        }
        if (pick) {
            // The winner keeps the rest of the touch: later moves find dragWinner_ set and skip
            // the choice.
            dragWinner_ = pick;
            longPressTimer_.cancel();
            auto r = candidates_[*pick].node.lock();
            bool tracking = false;
            if (r && r->node)
                if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view()); t && t->tracksDrag()) tracking = true;
            // A control that tracks the drag must stay pressed; with any other winner the pressed
            // controls let go.
            if (!tracking) endPressing();
        }
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Gesture* g = gestureOf(candidates_[i]);
            if (g && candidates_[i].priority == GesturePriority::simultaneous && g->kind == Gesture::Kind::drag &&
                dist >= g->minimumDistance &&
                std::find(simultaneousDrags_.begin(), simultaneousDrags_.end(), i) == simultaneousDrags_.end())
                simultaneousDrags_.push_back(i);
        }
    }
    DragValue v = dragValue(p, {});
    if (dragWinner_) {
        auto& c = candidates_[*dragWinner_];
        auto r = c.node.lock();
        if (r && r->node) {
            if (const Gesture* g = gestureOf(c)) {
                if (g->changed) g->changed(v);
            } else if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view()); t && t->tracksDrag()) {
                t->dragged(*r->node, p);
            } else if (auto* s = dynamic_cast<const ScrollTarget*>(&r->node->view())) {
                // Previous minus current, so that content follows the finger: moving from y 100 to
                // 95 scrolls by +5.
                s->scrollBy(*r->node, {prev.x - p.x, prev.y - p.y});
            }
        }
    }
    for (auto i : simultaneousDrags_)
        if (const Gesture* g = gestureOf(candidates_[i]); g && g->changed) g->changed(v);
    core_.updateNow();
}

void InputRouter::touchUp(Point p, Size velocity) {
    if (!active_) return;
    last_ = p;
    active_ = false;
    longPressTimer_.cancel();
    for (auto& c : candidates_)
        if (auto* g = gestureOf(c); g && g->kind == Gesture::Kind::longPress && g->pressingChanged && !longPressFired_)
            g->pressingChanged(false);
    DragValue v = dragValue(p, velocity);
    if (dragWinner_) {
        auto& c = candidates_[*dragWinner_];
        auto r = c.node.lock();
        if (r && r->node) {
            if (const Gesture* g = gestureOf(c)) {
                if (g->dragEnded) g->dragEnded(v);
            } else if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view()); t && t->tracksDrag()) {
                // Passes true wherever the finger lifts, unlike fireTaps, which tests the frame.
                t->touchUp(*r->node, true, p);
            }
        }
        for (auto i : simultaneousDrags_)
            if (const Gesture* g = gestureOf(candidates_[i]); g && g->dragEnded) g->dragEnded(v);
        candidates_.clear();
        tapSequence_.count = 0;  // a drag ends any multiple tap
        core_.updateNow();
        return;
    }
    // No drag won, so once these have ended the touch may still count as a tap.
    for (auto i : simultaneousDrags_)
        if (const Gesture* g = gestureOf(candidates_[i]); g && g->dragEnded) g->dragEnded(v);
    if (longPressFired_) {
        candidates_.clear();
        tapSequence_.count = 0;
        core_.updateNow();
        return;
    }
    // Moved out because the delayed taps below need the list after a later touchDown has refilled
    // candidates_.
    auto cands = std::move(candidates_);
    candidates_.clear();
    int maxCount = 1;
    // The longest tap attached decides whether to wait: a button inside a view with a double tap
    // gives 2, so the button's own tap is held back.
    for (auto& c : cands)
        if (isTapCandidate(c)) maxCount = std::max(maxCount, tapCount(c));
    // Which tap of a sequence this is: a tap soon after the last one, near it, on the same view
    // counts on; past the longest count attached, a sequence starts over.
    dispatch::Instant now = dispatch::clock().now();
    auto lastTarget = tapSequence_.target.lock();
    auto thisTarget = touchTarget_.lock();
    bool continues = tapSequence_.count > 0 && lastTarget && thisTarget && lastTarget == thisTarget &&
                     now - tapSequence_.lastUp <= kMultiTapInterval &&
                     std::hypot(p.x - tapSequence_.at.x, p.y - tapSequence_.at.y) <= kMultiTapDistance;
    int n = continues ? tapSequence_.count + 1 : 1;
    // Happens when the longest count attached has dropped between two taps.
    if (n > maxCount) n = 1;
    // With a double tap attached, the second tap stops the first one's timer here and then fires
    // with n = 2, so the single tap does not run as well.
    pendingTaps_.cancel();
    tapSequence_ = {touchTarget_, p, now, n};
    if (n == maxCount) {
        tapSequence_.count = 0;
        fireTaps(cands, n, p);
        core_.updateNow();
        return;
    }
    // A longer tap may still come: the taps of this count wait until it is too late for one
    // (a double tap's single tap fires only once the double tap has failed).
    for (auto& c : cands) {
        // No control stays pressed while the tap waits; fireTaps can still act on it later.
        if (c.gestureIndex >= 0) continue;
        auto r = c.node.lock();
        if (r && r->node)
            if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view())) t->touchCancelled(*r->node);
    }
    auto alive = alive_;
    pendingTaps_ =
        dispatch::clock().scheduleAfter(kMultiTapInterval, dispatch::mainExecutor(), [this, alive, cands, n, p] {
            if (!*alive) return;
            tapSequence_.count = 0;
            fireTaps(cands, n, p);
            core_.updateNow();
        });
    core_.updateNow();
}

bool InputRouter::isTapCandidate(const Candidate& c) const {
    if (c.gestureIndex < 0) {
        auto r = c.node.lock();
        return r && r->node && dynamic_cast<const TouchTarget*>(&r->node->view()) != nullptr;
    }
    const Gesture* g = gestureOf(c);
    return g && g->kind == Gesture::Kind::tap;
}

int InputRouter::tapCount(const Candidate& c) const {
    if (c.gestureIndex < 0) return 1;
    const Gesture* g = gestureOf(c);
    return g ? std::max(1, g->count) : 1;
}

// Fires one winner among the high and normal priorities, then the simultaneous taps. Only
// candidates of exactly this count are considered, so a single tap does not fire as part of a
// double one.
void InputRouter::fireTaps(const std::vector<Candidate>& cands, int count, Point p) {
    auto isTap = [&](const Candidate& c) { return isTapCandidate(c) && tapCount(c) == count; };
    auto fire = [&](const Candidate& c) {
        auto r = c.node.lock();
        if (!r || !r->node) return;
        if (c.gestureIndex < 0) {
            auto* t = dynamic_cast<const TouchTarget*>(&r->node->view());
            // The frame widened by one point on each side still counts as inside, which takes in
            // the far edges that contains leaves out. With x from 0 to 100, a tap from -1 up to
            // but not including 101 is accepted.
            t->touchUp(*r->node, r->node->frame().contains(p) || r->node->frame().insetBy(-1, -1).contains(p), p);
        } else if (const Gesture* g = gestureOf(c); g && g->ended) {
            g->ended();
        }
    };
    std::optional<std::size_t> winner;
    // Counts down and keeps overwriting, so the nearest high-priority tap is left as the winner.
    // One on an outer view thus beats a button inside it.
    for (std::size_t i = cands.size(); i-- > 0;)
        if (cands[i].priority == GesturePriority::high && isTap(cands[i])) winner = i;
    if (!winner)
        for (std::size_t i = 0; i < cands.size(); ++i)
            if (cands[i].priority == GesturePriority::normal && isTap(cands[i])) {
                winner = i;
                break;
            }
    // Controls other than the winner were shown pressed: release them without acting.
    for (std::size_t i = 0; i < cands.size(); ++i) {
        if (winner && i == *winner) continue;
        if (cands[i].gestureIndex < 0) {
            auto r = cands[i].node.lock();
            if (r && r->node)
                if (auto* t = dynamic_cast<const TouchTarget*>(&r->node->view())) t->touchCancelled(*r->node);
        }
    }
    if (winner) fire(cands[*winner]);
    for (auto& c : cands)
        if (c.priority == GesturePriority::simultaneous && isTap(c)) fire(c);
}

// Runs a gesture's action without a touch: going outwards from the node, the first gesture of this
// kind on an enabled node is used. Returns true when one was found, even if it has no action. A
// touch in progress is cancelled.
bool InputRouter::fireNow(Node& node, Gesture::Kind kind, bool ownModifiersOnly) {
    cancel();
    auto ps = core_.presentations();
    // The frame tells wrappers from containers: a parent with the same frame is taken as a
    // modifier of this view, while a different frame or another focusable view ends the walk.
    const Rect frame = node.frame();
    for (Node* n = &node; n; n = n->parent()) {
        // Only the modifiers of the view itself: a tap on a container around it (a backdrop that
        // dismisses, say) is not the view's own.
        if (ownModifiersOnly && n != &node && (dynamic_cast<const Focusable*>(&n->view()) || n->frame() != frame))
            break;
        if (!n->environment().get<IsEnabledKey>()) {
            // A disabled control swallows the press, as it swallows touches.
            if (dynamic_cast<const TouchTarget*>(&n->view())) return false;
        } else if (auto* g = modifierOf<GestureModifier>(*n);
                   g && g->gesture.kind == kind && (kind != Gesture::Kind::tap || g->gesture.count == 1)) {
            // Copied, so that the function stays alive if running it replaces the modifier that
            // holds it.
            auto ended = g->gesture.ended;
            if (ended) ended();
            core_.updateNow();
            return true;
        }
        if (isPresentedContent(core_, *n, ps)) break;
    }
    return false;
}

bool InputRouter::longPressNow(Node& node) { return fireNow(node, Gesture::Kind::longPress, false); }

// Matches gestures with a count of 1 only; a double tap is not triggered this way.
bool InputRouter::tapNow(Node& node) { return fireNow(node, Gesture::Kind::tap, true); }

// Acts as a long press on the nearest enabled view that has one, with no waiting. On a miss it
// closes an open menu, as touchDown does.
bool InputRouter::secondaryClick(Point p) {
    Node* target = hitTest(p);
    if (!target) {
        cancel();
        auto ps = core_.presentations();
        if (!ps.empty() && ps.back().kind == PresentationInfo::Kind::menu)
            core_.clearPresentationByUser(*ps.back().presenter);
        return false;
    }
    return longPressNow(*target);
}

// endPressing must come before the clear, because it walks candidates_. A tap that is waiting for
// its timer is left alone.
void InputRouter::cancel() {
    if (!active_) return;
    active_ = false;
    longPressTimer_.cancel();
    endPressing();
    candidates_.clear();
}

// ---- member forms

AnyView AnyView::gesture(Gesture g) const { return ui::gesture(*this, std::move(g)); }
// The ui:: prefix is needed: inside a member function the plain name would find the member itself,
// which hides the free function.
AnyView AnyView::highPriorityGesture(Gesture g) const { return ui::highPriorityGesture(*this, std::move(g)); }
AnyView AnyView::simultaneousGesture(Gesture g) const { return ui::simultaneousGesture(*this, std::move(g)); }
AnyView AnyView::onTapGesture(std::function<void()> action, int count) const {
    return ui::onTapGesture(*this, std::move(action), count);
}
AnyView AnyView::onLongPressGesture(std::function<void()> action, double minimumDuration,
                                    std::function<void(bool)> pressing) const {
    return ui::onLongPressGesture(*this, std::move(action), minimumDuration, std::move(pressing));
}
AnyView AnyView::allowsHitTesting(bool enabled) const { return ui::allowsHitTesting(*this, enabled); }
AnyView AnyView::contentShape(const Shape& shape) const { return ui::contentShape(*this, shape); }

}  // namespace ui
