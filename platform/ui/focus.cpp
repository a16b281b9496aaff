/*
 * Decides which node has keyboard or remote focus, moves it, and routes key presses. handleKey()
 * offers a key to the focused node and its ancestors; arrows can end in moveFocus(), which
 * compares frames and passes the best node to HostCore::focus(). That method changes focused_,
 * tells the old and new node, and asks for a sync. FocusState values follow in both directions:
 * requestFocus() queues a state's wish as a focus change, and syncFocusStates() writes the actual
 * focus back into the states. Being focusable depends on layout, visibility and presentations, so
 * node lists are gathered afresh for each operation.
 */
#include "platform/ui/focus.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/ui/controls.h"
#include "platform/ui/effects.h"
#include "platform/ui/environment.h"
#include "platform/ui/gestures.h"
#include "platform/ui/host.h"
#include "platform/ui/presentation.h"

namespace ui {

// True for this node's environment only while this exact node has focus. HostCore::focus()
// invalidates both the old and the new node, so that the value is worked out again for each.
void FocusableModifier::adjustEnvironment(EnvironmentValues& env, Node& node) const {
    env.set<IsFocusedKey>(node.host().focusedNode() == &node);
}

// The modifier is added for false too: focusableOf() then answers null for that node instead of
// asking its view.
AnyView focusable(const AnyView& v, bool isFocusable) {
    return v.modifier(std::make_shared<FocusableModifier>(isFocusable));
}
AnyView focusSection(const AnyView& v) { return v.modifier(std::make_shared<FocusSectionModifier>()); }
AnyView prefersDefaultFocus(const AnyView& v, bool prefers) {
    // Without the preference the view is returned as it is, with no extra modifier.
    if (!prefers) return v;
    return v.modifier(std::make_shared<DefaultFocusModifier>());
}

// Both closures share ownership of the state's box, so they stay usable for as long as the
// modifier exists. matches() tells whether the state asks for this view; assign() makes the state
// say that this view has focus.
AnyView focused(const AnyView& v, const FocusState<bool>& state) {
    auto m = std::make_shared<FocusedModifier>();
    auto box = state.box();
    m->box = box;
    m->matches = [box] { return box->value; };
    m->assign = [box] { box->value = true; };
    return v.modifier(m);
}

namespace {
// Each of the three functions below makes its own modifier and fills one slot. Key handling must
// therefore test the slot it wants, not just that a modifier is there.
std::shared_ptr<MoveCommandModifier> moveMod() { return std::make_shared<MoveCommandModifier>(); }
}  // namespace

AnyView onMoveCommand(const AnyView& v, std::function<void(MoveDirection)> a) {
    auto m = moveMod();
    m->onMove = detail::keepingViewAlive(std::move(a));
    return v.modifier(m);
}
AnyView onExitCommand(const AnyView& v, std::function<void()> a) {
    auto m = moveMod();
    m->onExit = detail::keepingViewAlive(std::move(a));
    return v.modifier(m);
}
AnyView onPlayPauseCommand(const AnyView& v, std::function<void()> a) {
    auto m = moveMod();
    m->onPlayPause = detail::keepingViewAlive(std::move(a));
    return v.modifier(m);
}

namespace {
// A FocusableModifier has the last word: when disabled it gives null even if the view itself is
// Focusable. Without one, the view's own type decides.
const Focusable* focusableOf(Node& n) {
    if (auto* f = modifierOf<FocusableModifier>(n)) return f->enabled ? f : nullptr;
    return dynamic_cast<const Focusable*>(&n.view());
}

// Starts at the node itself and goes up to the root, because one hidden ancestor hides everything
// inside it.
bool visibleChain(Node& n) {
    for (Node* p = &n; p; p = p->parent())
        if (isHiddenNode(*p)) return false;
    return true;
}

// The content root of the topmost presentation, if any: focus stays inside it.
Node* modalRoot(HostCore& core) {
    // Null when nothing is presented, and also when the topmost presentation has no content node;
    // callers must handle both.
    auto ps = core.presentations();
    return ps.empty() ? nullptr : ps.back().content;
}
}  // namespace

// A node qualifies only if it can take focus, has been placed, is enabled, has no hidden ancestor
// and is not shut out by a presentation. The answer can change with any update, so don't keep it.
bool isFocusableNode(Node& n) {
    if (!focusableOf(n) || !n.isPlaced() || !n.environment().get<IsEnabledKey>()) return false;
    if (!visibleChain(n)) return false;
    Node* modal = modalRoot(n.host());
    if (modal && !n.isDescendantOf(modal)) return false;
    if (!modal) {
        // Content of a presentation that is not on top is never focusable from below.
        for (auto& p : n.host().presentations())
            if (n.isDescendantOf(p.content)) return false;
    }
    return true;
}

namespace detail {
// Carries a changed state to the focus. The work is queued rather than done at once, so the claims
// are read from the tree as it stands when the request runs. A state whose owner node is gone asks
// for nothing.
void requestFocus(const std::shared_ptr<FocusStateBox>& box) {
    auto owner = box->owner.lock();
    if (!owner || !owner->node) return;
    HostCore& core = owner->node->host();
    // The queue must not keep the state alive; if the box has gone by the time the request runs,
    // the request does nothing.
    std::weak_ptr<FocusStateBox> weak = box;
    core.addFocusRequest([&core, weak] {
        auto b = weak.lock();
        if (!b) return;
        Node* claim = nullptr;
        bool focusInside = false;
        Node* current = core.focusedNode();
        core.forEachNode([&](Node& n) {
            auto* m = modifierOf<FocusedModifier>(n);
            if (!m || m->box != b) return;
            // Several views can share one box. The first in walk order whose value matches is the
            // one that gets focus.
            if (!claim && m->matches()) claim = &n;
            if (current && current->isDescendantOf(&n)) focusInside = true;
        });
        // With no claim, focus is dropped in two cases: it sits in a view bound to this state, or
        // the state names a value no view has. Setting a bool to false while its field is focused
        // is the first case. A cleared state leaves focus elsewhere alone.
        if (claim)
            core.focus(claim);
        else if (focusInside || !b->isCleared())
            core.focus(nullptr);
        // Asked for even when focus() changed nothing. If the claimed view had no focusable
        // target, the state still says it is focused, and the sync corrects that.
        core.requestFocusSync();
    });
    core.setNeedsLayout();
}
}  // namespace detail

// ---- HostCore focus

Node* HostCore::focusedNode() const {
    // Only a weak reference is held, so a node that has gone away reads as no focus rather than as
    // a dangling pointer.
    auto r = focused_.lock();
    return r ? r->node : nullptr;
}

// The order is that of the tree walk. Tab follows it, and front() serves as the first choice
// wherever nothing is focused yet.
std::vector<Node*> HostCore::focusableNodes() {
    std::vector<Node*> out;
    forEachNode([&](Node& n) {
        if (isFocusableNode(n)) out.push_back(&n);
    });
    return out;
}

// Null clears the focus. Otherwise the target is the node itself, else a focusable node inside it,
// else its nearest focusable ancestor.
void HostCore::focus(Node* node) {
    Node* target = nullptr;
    if (node) {
        if (isFocusableNode(*node))
            target = node;
        else
            target = findNode(*node, [](const Node& n) { return isFocusableNode(const_cast<Node&>(n)); });
        if (!target) {
            // Claims on a view that is not focusable itself may sit on a focusable ancestor.
            for (Node* p = node->parent(); p && !target; p = p->parent())
                if (isFocusableNode(*p)) target = p;
        }
        // Nothing suitable was found, so the current focus stays where it is instead of being
        // cleared.
        if (!target) return;
    }
    Node* old = focusedNode();
    // Stops here when nothing changes, so callbacks, redraws and syncs happen only on a real move.
    if (old == target) return;
    // Set before the callbacks, so that focusedNode() already gives the new node while the old one
    // is told it lost focus.
    focused_ = target ? target->ref() : std::weak_ptr<NodeRef>();
    if (old) {
        // The old node may have stopped being focusable since it got focus, in which case there is
        // nobody to tell.
        if (auto* f = focusableOf(*old)) f->focusChanged(*old, false);
        old->invalidate();
    }
    if (target) {
        if (auto* f = focusableOf(*target)) f->focusChanged(*target, true);
        target->invalidate();
    }
    focusSyncNeeded_ = true;
    schedule();
}

// Writes the actual focus into the states, the reverse of requestFocus(). Claims are gathered in
// one walk first, and the states are changed only after it.
void HostCore::syncFocusStates() {
    focusSyncNeeded_ = false;
    Node* current = focusedNode();
    struct Claim {
        Node* node;
        const FocusedModifier* mod;
    };
    std::vector<std::shared_ptr<detail::FocusStateBox>> boxes;
    std::vector<Claim> claims;
    forEachNode([&](Node& n) {
        if (auto* m = modifierOf<FocusedModifier>(n)) {
            claims.push_back({&n, m});
            // A shared box is listed once and judged by all its claims together. Judged claim by
            // claim, a field without focus would clear what the focused field had just set.
            if (std::find(boxes.begin(), boxes.end(), m->box) == boxes.end()) boxes.push_back(m->box);
        }
    });
    for (auto& box : boxes) {
        const FocusedModifier* winner = nullptr;
        for (auto& c : claims)
            if (c.mod->box == box && current && (current == c.node || current->isDescendantOf(c.node))) {
                // The first claim whose node is, or contains, the focused node speaks for the box.
                winner = c.mod;
                break;
            }
        if (winner) {
            // A state that is already right is left alone, as is a cleared one with no winner.
            // Only a real change reaches the owner, so repeated syncs don't keep causing renders.
            if (winner->matches()) continue;
            winner->assign();
        } else {
            if (box->isCleared()) continue;
            box->clear();
        }
        detail::invalidateRef(box->owner);
    }
}

// Acts only while nothing has focus, so it never takes focus away from a view that has it.
void HostCore::applyDefaultFocus() {
    if (focusedNode()) return;
    Node* preferred = nullptr;
    forEachNode([&](Node& n) {
        if (!preferred && modifierOf<DefaultFocusModifier>(n)) preferred = &n;
    });
    if (preferred && !defaultFocusApplied_) {
        // Set whether or not focus() finds a target, so the preferred view gets a single attempt.
        // Later calls go on to autoFocus.
        defaultFocusApplied_ = true;
        focus(preferred);
        return;
    }
    if (autoFocus) {
        auto all = focusableNodes();
        if (!all.empty()) focus(all.front());
    }
}

namespace {
// Gives the outermost section around the node that does not also contain the current focus, since
// each match on the way up replaces the last. Inside the section that has focus, nodes are
// therefore compared one by one.
Node* sectionOf(Node& n, Node* current) {
    Node* found = nullptr;
    for (Node* p = n.parent(); p; p = p->parent())
        if (modifierOf<FocusSectionModifier>(*p) && !(current && current->isDescendantOf(p))) found = p;
    return found;
}

// How far `r` lies from `c` in a direction, or nothing when it is not that way. Distance along
// the direction, plus twice the sideways offset (beyond overlap), so in-line targets win.
std::optional<Float> score(const Rect& c, const Rect& r, MoveDirection d) {
    Float along = 0, side = 0;
    // Distance between two spans, zero when they touch or overlap: 0 to 100 and 120 to 200 give
    // 20, while 0 to 100 and 50 to 150 give -50, raised to 0.
    auto gap = [](Float a0, Float a1, Float b0, Float b1) {
        return std::max(0.0, std::max(a0, b0) - std::min(a1, b1));
    };
    switch (d) {
        case MoveDirection::down:
            // The candidate's middle must be more than half a point lower, and its top must not be
            // above the current middle. From a view at y 0 to 40, one at 10 to 60 is refused
            // because its top, 10, is above 20. The other directions mirror this.
            if (r.midY() <= c.midY() + 0.5 || r.minY() < c.midY()) return std::nullopt;
            along = std::max(0.0, r.minY() - c.maxY());
            side = gap(c.minX(), c.maxX(), r.minX(), r.maxX());
            break;
        case MoveDirection::up:
            if (r.midY() >= c.midY() - 0.5 || r.maxY() > c.midY()) return std::nullopt;
            along = std::max(0.0, c.minY() - r.maxY());
            side = gap(c.minX(), c.maxX(), r.minX(), r.maxX());
            break;
        case MoveDirection::right:
            if (r.midX() <= c.midX() + 0.5 || r.minX() < c.midX()) return std::nullopt;
            along = std::max(0.0, r.minX() - c.maxX());
            side = gap(c.minY(), c.maxY(), r.minY(), r.maxY());
            break;
        case MoveDirection::left:
            if (r.midX() >= c.midX() - 0.5 || r.maxX() > c.midX()) return std::nullopt;
            along = std::max(0.0, c.minX() - r.maxX());
            side = gap(c.minY(), c.maxY(), r.minY(), r.maxY());
            break;
    }
    // Lower is better. Going down from x 0 to 100, y 0 to 40, a view straight below at y 100
    // scores 60 + 0 = 60. One at y 50 but starting at x 140 scores 10 + 2 * 40 = 90 and loses,
    // though it is closer vertically.
    return along + 2 * side;
}
}  // namespace

// Returns false when there is nothing to move to. The update at the start brings frames up to date
// before they are compared; the one after focus() lets the caller see the result.
bool HostCore::moveFocus(MoveDirection d) {
    updateNow();
    auto all = focusableNodes();
    Node* current = focusedNode();
    // With no focus yet, the direction is ignored and the first focusable node is taken.
    if (!current) {
        if (all.empty()) return false;
        focus(all.front());
        updateNow();
        return true;
    }
    const Rect c = current->frame();
    Node* best = nullptr;
    Node* bestSection = nullptr;
    Float bestScore = infinity;
    for (Node* n : all) {
        if (n == current) continue;
        Node* section = sectionOf(*n, current);
        // A section is scored by its whole frame, so a small target far to the side can still be
        // reached. In a section spanning x 0 to 900, a button at 700 counts as straight below a
        // view at 0 to 100.
        Rect r = section ? section->frame() : n->frame();
        auto s = score(c, r, d);
        if (!s) continue;
        // Strictly less, so of equal scores the earlier node in tree order wins.
        if (*s < bestScore) {
            bestScore = *s;
            best = n;
            bestSection = section;
        }
    }
    if (!best) return false;
    if (bestSection) {
        // Inside the section, the view nearest to where focus came from.
        Float bestD = infinity;
        // The nodes of this section all scored the same, so best is merely the first of them. The
        // distance between centres now picks the real one.
        for (Node* n : all) {
            if (!n->isDescendantOf(bestSection)) continue;
            Float dd = std::hypot(n->frame().midX() - c.midX(), n->frame().midY() - c.midY());
            if (dd < bestD) {
                bestD = dd;
                best = n;
            }
        }
    }
    focus(best);
    updateNow();
    return true;
}

// ---- keys

namespace {
// Menus, dialogs and alerts take the keys while they show: Escape closes them rather than reaching
// the screen behind, and keys meant for a view behind one go into it instead.
bool takesKeys(PresentationInfo::Kind kind) {
    return kind == PresentationInfo::Kind::menu || kind == PresentationInfo::Kind::confirmationDialog ||
           kind == PresentationInfo::Kind::alert;
}

// Keeps tree order, so front() and back() are the first and last entries of a menu.
std::vector<Node*> focusableInside(HostCore& core, Node& root) {
    std::vector<Node*> out;
    for (Node* n : core.focusableNodes())
        if (n->isDescendantOf(&root)) out.push_back(n);
    return out;
}
}  // namespace

// Works in stages: a menu or dialog on top first, then arrows, then space as play/pause, then the
// remaining keys. Each stage returns once it is done with the key, so their order is their
// priority.
void handleKey(HostCore& core, Key key) {
    Node* f = core.focusedNode();
    Node* boundary = nullptr;  // the key's handlers end at the content of the menu it is in
    {
        auto ps = core.presentations();
        if (!ps.empty() && takesKeys(ps.back().kind) && ps.back().content) {
            const PresentationInfo top = ps.back();
            if (f && f->isDescendantOf(top.content)) {
                // Focus is already inside the menu: the key takes the normal path, but its
                // handlers stop at the menu's content.
                boundary = top.content;
            } else {
                switch (key) {
                    case Key::up:
                    case Key::down:
                    case Key::left:
                    case Key::right: {
                        auto inside = focusableInside(core, *top.content);
                        if (inside.empty()) return;
                        // Noted before focus moves into the menu, while f is still the node to
                        // come back to.
                        if (f) core.returnFocusOnDismiss(*top.presenter, *f);
                        // Up and left enter from the end, down and right from the start.
                        core.focus(key == Key::up || key == Key::left ? inside.back() : inside.front());
                        return;
                    }
                    case Key::menu:
                    case Key::escape:
                        core.dismissPresentation(*top.presenter, true);
                        return;
                    // Goes on to the general Tab case. Only nodes inside the menu are focusable
                    // now, so the old focus is not in the list and the first entry is taken.
                    case Key::tab:
                        break;
                    default:
                        return;  // the view behind a menu takes no keys, as it takes no touches
                }
            }
        }
    }
    // Visits the focused node and then its ancestors until one answers true. The boundary itself
    // is still visited, but nothing above it. Without focus no node is visited and the answer is
    // false.
    auto chain = [&](const std::function<bool(Node&)>& visit) {
        for (Node* n = f; n; n = n->parent()) {
            if (visit(*n)) return true;
            if (n == boundary) break;
        }
        return false;
    };
    auto dir = [](Key k) -> std::optional<MoveDirection> {
        switch (k) {
            case Key::up:
                return MoveDirection::up;
            case Key::down:
                return MoveDirection::down;
            case Key::left:
                return MoveDirection::left;
            case Key::right:
                return MoveDirection::right;
            default:
                return std::nullopt;
        }
    };
    if (auto d = dir(key)) {
        if (f) {
            // The focused view has first refusal on an arrow; if it answers true, focus does not
            // move.
            if (auto* fo = focusableOf(*f); fo && fo->moveCommand(*f, *d)) return;
        }
        chain([&](Node& n) {
            auto* m = modifierOf<MoveCommandModifier>(n);
            if (m && m->onMove) {
                m->onMove(*d);
                return true;
            }
            return false;
        });
        core.moveFocus(*d);
        return;
    }
    // Reports whether a handler took the command, because an unhandled space must go on to its
    // usual meaning below.
    auto playPause = [&] {
        return chain([](Node& n) {
            auto* m = modifierOf<MoveCommandModifier>(n);
            if (m && m->onPlayPause) {
                m->onPlayPause();
                return true;
            }
            return false;
        });
    };
    // Where a player asked for the play/pause command, the space bar is that key, as on desktops.
    if (key == Key::space && f && !dynamic_cast<const TextInput*>(&f->view()) && playPause()) return;
    switch (key) {
        case Key::select:
        case Key::returnKey:
        case Key::space:
            if (!f) return;
            // A button gets a full press, down and then up, with an update in between so that the
            // pressed look can be shown.
            if (auto* b = dynamic_cast<const ButtonImpl*>(&f->view())) {
                // The update that shows the press may rebuild the button or remove it: find it
                // again, and release only the button that is still there.
                std::weak_ptr<NodeRef> ref = f->ref();
                b->touchDown(*f);
                core.updateNow();
                auto r = ref.lock();
                if (!r || !r->node) return;
                // The cast is repeated because the rebuilt node may hold another kind of view by
                // now.
                if (auto* now = dynamic_cast<const ButtonImpl*>(&r->node->view()))
                    now->touchUp(*r->node, true, r->node->frame().center());
            } else if (auto* t = dynamic_cast<const TextInput*>(&f->view())) {
                // In a text field space is a character, while select and Return submit.
                if (key == Key::space)
                    t->insert(*f, " ");
                else
                    t->submit(*f);
            } else if (auto* tt = dynamic_cast<const TouchTarget*>(&f->view())) {
                tt->touchUp(*f, true, f->frame().center());
            } else if (key != Key::space) {
                // A focusable view that answers taps (a player's picture) takes Return as a tap,
                // as a remote's select button does.
                core.input().tapNow(*f);
            }
            return;
        case Key::backspace:
            if (f)
                if (auto* t = dynamic_cast<const TextInput*>(&f->view())) t->deleteBackward(*f);
            return;
        case Key::menu:
        case Key::escape: {
            // The nearest exit handler wins. With focus in a menu the walk ends at its content, so
            // a handler on the screen behind is not called and the menu itself is closed below.
            bool handled = chain([](Node& n) {
                auto* m = modifierOf<MoveCommandModifier>(n);
                if (m && m->onExit) {
                    m->onExit();
                    return true;
                }
                return false;
            });
            if (!handled) {
                auto ps = core.presentations();
                if (!ps.empty()) core.dismissPresentation(*ps.back().presenter, true);
            }
            return;
        }
        case Key::playPause:
            playPause();
            return;
        case Key::contextMenu: {
            if (!f) return;
            std::weak_ptr<NodeRef> ref = f->ref();
            // Compared with the count afterwards, to tell a menu opened by this press from one
            // that was already showing.
            const auto before = core.presentations().size();
            if (!core.input().longPressNow(*f)) return;
            // A menu opened from the keyboard is driven by it: focus goes to its first entry.
            auto ps = core.presentations();
            if (ps.size() > before && ps.back().kind == PresentationInfo::Kind::menu && ps.back().content) {
                auto inside = focusableInside(core, *ps.back().content);
                // A menu without focusable entries stays open, and focus remains where it was.
                if (inside.empty()) return;
                // The focused view may have been rebuilt by the update that opened the menu.
                if (auto r = ref.lock(); r && r->node) core.returnFocusOnDismiss(*ps.back().presenter, *r->node);
                core.focus(inside.front());
            }
            return;
        }
        case Key::tab: {
            auto all = core.focusableNodes();
            if (all.empty()) return;
            auto it = std::find(all.begin(), all.end(), f);
            // Wraps around: with A, B and C, Tab goes from C to A. It also starts at A when
            // nothing in the list has focus.
            core.focus(it == all.end() || it + 1 == all.end() ? all.front() : *(it + 1));
            return;
        }
        default:
            return;
    }
}

// ---- member forms

AnyView AnyView::focusable(bool isFocusable) const { return ui::focusable(*this, isFocusable); }
// As in the other member forms, ui:: is needed to reach the free function, because the plain name
// would find the member.
AnyView AnyView::focusSection() const { return ui::focusSection(*this); }
AnyView AnyView::prefersDefaultFocus(bool prefers) const { return ui::prefersDefaultFocus(*this, prefers); }
AnyView AnyView::focused(const FocusState<bool>& state) const { return ui::focused(*this, state); }
AnyView AnyView::onMoveCommand(std::function<void(MoveDirection)> a) const {
    return ui::onMoveCommand(*this, std::move(a));
}
AnyView AnyView::onExitCommand(std::function<void()> a) const { return ui::onExitCommand(*this, std::move(a)); }
AnyView AnyView::onPlayPauseCommand(std::function<void()> a) const {
    return ui::onPlayPauseCommand(*this, std::move(a));
}

}  // namespace ui
