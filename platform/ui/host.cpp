/*
 * Drives a view tree without a screen: a HostCore holds the tree, lookups turn nodes into Element
 * handles, and touches, keys and row edits are fed in as calls. A lookup first brings the tree up
 * to date, then walks the placed nodes. Touches given an Element go to the centre of its frame and
 * through the core's input router, so hit testing decides which view receives them. Delivered
 * actions finish with drain(), which alternates executor work and tree updates so that their
 * effects are in place before the caller looks again. An Element holds its node weakly, so using
 * one whose node has gone throws ElementNotFound.
 */
#include "platform/ui/host.h"

#include <sstream>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/url.h"
#include "platform/ui/controls.h"
#include "platform/ui/edit_mode.h"
#include "platform/ui/effects.h"
#include "platform/ui/focus.h"
#include "platform/ui/gestures.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/modifier.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/scroll.h"
#include "platform/ui/stacks.h"
#include "platform/ui/text.h"

namespace ui {

// ---- helpers

std::vector<std::string> textsIn(Node& node) {
    std::vector<std::string> out;
    std::function<void(Node&)> walk = [&](Node& n) {
        if (auto* t = dynamic_cast<const TextImpl*>(&n.view())) out.push_back(t->string());
        for (auto& c : n.children()) {
            // Under a presentation modifier the walk follows just the content child. Otherwise the
            // text of an open sheet would count as text of the view that presents it, and would
            // end up in that view's label too.
            if (auto* p = modifierOf<PresentationModifier>(n); p && c.get() != contentChild(n)) continue;
            walk(*c);
        }
    };
    walk(node);
    return out;
}

std::string labelOf(Node& node) {
    // Goes down through the chain of wrapping modifiers and stops after the first view that is not
    // a ModifiedView. The outermost label wins, and a label set on a view inside a container is
    // not taken for the container's own.
    for (Node* n = &node; n; n = contentChild(*n)) {
        if (auto* a = modifierOf<AccessibilityModifier>(*n); a && a->label) return *a->label;
        if (!dynamic_cast<const ModifiedView*>(&n->view())) break;
    }
    // Without an explicit label the texts inside serve as one, joined by spaces: a button holding
    // "Add" and "Item" is labelled "Add Item". The result is empty when there are no texts.
    std::string s;
    for (auto& t : textsIn(node)) s += (s.empty() ? "" : " ") + t;
    return s;
}

std::string dumpTree(Node& root) {
    std::ostringstream out;
    std::function<void(Node&, int)> walk = [&](Node& n, int depth) {
        // An unplaced node hides its whole subtree, even if something below it is placed.
        if (!n.isPlaced()) return;
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << n.view().name();
        std::string attrs = n.view().attributes(n);
        if (!attrs.empty()) out << " " << attrs;
        out << " " << toString(n.frame()) << "\n";
        for (auto& c : n.children()) walk(*c, depth + 1);
    };
    walk(root, 0);
    return out.str();
}

// ---- Element

Element::Element(HeadlessHost* host, Node* node) : host_(host), ref_(node ? node->ref() : std::weak_ptr<NodeRef>()) {}

// Null for an empty Element and once the node's ref has expired. The pointer is not kept alive by
// this call, so fetch it again after anything that may update the tree.
Node* Element::node() const {
    auto r = ref_.lock();
    return r ? r->node : nullptr;
}
bool Element::exists() const { return node() != nullptr; }
Node& Element::require() const {
    Node* n = node();
    if (!n) throw ElementNotFound("the element is no longer in the tree");
    return *n;
}
std::string Element::viewName() const { return require().view().name(); }
Rect Element::frame() const { return require().frame(); }
std::string Element::text() const {
    std::string s;
    for (auto& t : textsIn(require())) s += (s.empty() ? "" : " ") + t;
    return s;
}
std::string Element::label() const { return labelOf(require()); }
std::optional<std::string> Element::accessibilityValue() const {
    // The same descent as labelOf, but with no fallback to the texts inside.
    for (Node* n = &require(); n; n = contentChild(*n)) {
        if (auto* a = modifierOf<AccessibilityModifier>(*n); a && a->value) return a->value;
        if (!dynamic_cast<const ModifiedView*>(&n->view())) break;
    }
    return std::nullopt;
}
bool Element::isEnabled() const {
    Node& n = require();
    // A control reads its own environment; a text inside a disabled button reads the button's.
    return n.environment().get<IsEnabledKey>();
}
bool Element::isFocused() const {
    Node* f = host_->core().focusedNode();
    Node& n = require();
    // Focus counts in both directions: a container is focused when a field inside it is, and a
    // text inside the focused control is as well.
    return f && (f == &n || f->isDescendantOf(&n) || n.isDescendantOf(f));
}
bool Element::isPlaced() const { return require().isPlaced(); }
void Element::tap() const { host_->tap(*this); }

// ---- host

HeadlessHost::HeadlessHost(AnyView root) : HeadlessHost(std::move(root), Options{}) {}
HeadlessHost::HeadlessHost(AnyView root, Options options)
    : HeadlessHost(std::move(root), options, EnvironmentValues{}) {}
HeadlessHost::HeadlessHost(AnyView root, Options options, EnvironmentValues env)
    : core_(std::make_shared<HostCore>(HostCore::Options{options.size, options.safeArea})) {
    // An action supplied by the caller stays in place; otherwise opened URLs are recorded as
    // strings. This has to precede setRoot, which takes the environment.
    if (!env.contains<OpenURLKey>()) {
        auto opened = opened_;
        env.set<OpenURLKey>(OpenURLAction{[opened](const foundation::URL& u) { opened->urls.push_back(u.string()); }});
    }
    core_->setRoot(std::move(root), std::move(env));
}

HeadlessHost::~HeadlessHost() = default;

std::size_t HeadlessHost::runOnce() {
    std::size_t n = dispatch::mainExecutor().runOnce();
    core_->updateNow();
    return n;
}

std::size_t HeadlessHost::drain() {
    std::size_t total = 0;
    // Tasks can invalidate views and updates can queue tasks, so the two alternate until a round
    // finds neither. If one task changes state, round one runs it and updates, round two finds
    // nothing, and the result is 1. The limit of 100 rounds ends the loop for a tree that keeps
    // invalidating itself.
    for (int i = 0; i < 100; ++i) {
        std::size_t n = dispatch::mainExecutor().drain();
        total += n;
        // Read before updateNow(), so a round that had something to update is followed by another,
        // which picks up what the update caused.
        bool needed = core_->needsUpdate();
        core_->updateNow();
        if (n == 0 && !needed && dispatch::mainExecutor().pendingCount() == 0) break;
    }
    return total;
}

void HeadlessHost::update() { core_->updateNow(); }

void HeadlessHost::advance(std::chrono::nanoseconds d) {
    auto* vc = dynamic_cast<dispatch::VirtualClock*>(&dispatch::clock());
    if (!vc) throw std::logic_error("advance() needs a virtual clock (dispatch::ScopedVirtualClock)");
    // Work already queued runs at the old time, so timers it starts are counted from before the
    // jump. The second drain runs what the jump made due.
    drain();
    vc->advance(d);
    drain();
}

Element HeadlessHost::findWhere(const std::function<bool(Node&)>& pred) {
    auto all = findAllWhere(pred);
    return all.empty() ? Element() : all.front();
}

std::vector<Element> HeadlessHost::findAllWhere(const std::function<bool(Node&)>& pred) {
    core_->updateNow();
    std::vector<Element> out;
    auto ps = core_->presentations();
    // Visits parents before children. The top flag lets a walk enter the presentation it starts
    // from, while other presented content met on the way is skipped, so a node inside a sheet is
    // not reported twice.
    std::function<void(Node&, bool)> walk = [&](Node& n, bool top) {
        if (!n.isPlaced()) return;
        for (auto& p : ps)
            if (!top && p.content == &n) return;  // searched separately
        if (pred(n)) out.push_back(Element(this, &n));
        for (auto& c : n.children()) walk(*c, false);
    };
    // Presentations are searched from last to first and the root tree after them. With "Done" both
    // in a sheet and behind it, findWhere returns the one in the sheet.
    for (auto it = ps.rbegin(); it != ps.rend(); ++it) walk(*it->content, true);
    if (core_->root()) walk(*core_->root(), true);
    return out;
}

Element HeadlessHost::find(const std::string& text) {
    return findWhere([&](Node& n) {
        auto* t = dynamic_cast<const TextImpl*>(&n.view());
        return t && t->string() == text;
    });
}
std::vector<Element> HeadlessHost::findAll(const std::string& text) {
    return findAllWhere([&](Node& n) {
        auto* t = dynamic_cast<const TextImpl*>(&n.view());
        return t && t->string() == text;
    });
}
Element HeadlessHost::findById(const std::string& identifier) {
    return findWhere([&](Node& n) {
        // The match is the node carrying the modifier, not the view it wraps. Element::label and
        // accessibilityValue still work on it, since they descend from there.
        auto* a = modifierOf<AccessibilityModifier>(n);
        return a && a->identifier && *a->identifier == identifier;
    });
}
Element HeadlessHost::findByLabel(const std::string& label) {
    return findWhere([&](Node& n) {
        // Matches explicit labels only; the joined texts that labelOf falls back to are not
        // considered.
        auto* a = modifierOf<AccessibilityModifier>(n);
        return a && a->label && *a->label == label;
    });
}
Element HeadlessHost::findView(const std::string& viewName) {
    return findWhere([&](Node& n) { return n.view().name() == viewName; });
}

namespace {
Element required(Element e, const std::string& what, HeadlessHost& h) {
    if (!e) throw ElementNotFound("no view with " + what + " in:\n" + h.dump());
    return e;
}
}  // namespace

Element HeadlessHost::get(const std::string& text) { return required(find(text), "text \"" + text + "\"", *this); }
Element HeadlessHost::getById(const std::string& id) {
    return required(findById(id), "identifier \"" + id + "\"", *this);
}
Element HeadlessHost::getByLabel(const std::string& l) {
    return required(findByLabel(l), "label \"" + l + "\"", *this);
}
Element HeadlessHost::hitTest(Point p) {
    core_->updateNow();
    return Element(this, core_->input().hitTest(p));
}
Element HeadlessHost::focused() { return Element(this, core_->focusedNode()); }

void HeadlessHost::tap(const Element& e) { tap(e.frame().center()); }
void HeadlessHost::tap(Point p) {
    press(p);
    release();
}
void HeadlessHost::press(const Element& e) { press(e.frame().center()); }
void HeadlessHost::press(Point p) {
    // Hit testing depends on frames, so pending layout has to be done before the touch lands.
    core_->updateNow();
    core_->input().touchDown(p);
    drain();
}
void HeadlessHost::moveTouch(Point p) {
    core_->input().touchMove(p);
    drain();
}
void HeadlessHost::release() {
    // Lifts where the touch last was and with zero velocity, so a drag ended this way has a
    // predicted end equal to its translation.
    core_->input().touchUp(core_->input().lastPoint(), {});
    drain();
}
void HeadlessHost::longPress(const Element& e, double seconds) {
    Point p = e.frame().center();
    press(p);
    if (dynamic_cast<dispatch::VirtualClock*>(&dispatch::clock()))
        advanceSeconds(seconds);
    else
        throw std::logic_error("longPress() needs a virtual clock (dispatch::ScopedVirtualClock)");
    core_->input().touchUp(p, {});
    drain();
}
void HeadlessHost::secondaryClick(const Element& e) { secondaryClick(e.frame().center()); }
void HeadlessHost::secondaryClick(Point p) {
    core_->updateNow();
    core_->input().secondaryClick(p);
    drain();
}
void HeadlessHost::drag(const Element& e, Size t, Size velocity, int steps) {
    drag(e.frame().center(), t, velocity, steps);
}
void HeadlessHost::drag(Point from, Size t, Size velocity, int steps) {
    press(from);
    // At least one move is sent, which also keeps the division below from dividing by zero.
    steps = std::max(1, steps);
    Point p = from;
    for (int i = 1; i <= steps; ++i) {
        // Each point is computed from the start, so rounding does not add up over the steps. A
        // width of 100 in 4 steps gives offsets of 25, 50, 75 and 100.
        p = {from.x + t.width * i / steps, from.y + t.height * i / steps};
        core_->input().touchMove(p);
        drain();
    }
    // Velocity matters only at the release: 400 points per second across adds 400 * 0.25 = 100
    // points to the predicted end translation.
    core_->input().touchUp(p, velocity);
    drain();
}
void HeadlessHost::scroll(const Element& scrollView, Size delta) {
    Node& n = scrollView.require();
    // Scrolls the view directly, without a touch, so no gesture can claim the movement. The
    // element must be the scroll target itself; for another view nothing scrolls.
    if (auto* s = dynamic_cast<const ScrollTarget*>(&n.view())) s->scrollBy(n, delta);
    drain();
}

void HeadlessHost::type(const std::string& text) {
    core_->updateNow();
    Node* f = core_->focusedNode();
    if (!f) throw std::logic_error("type(): no text field is focused");
    if (auto* t = dynamic_cast<const TextInput*>(&f->view()))
        t->insert(*f, text);
    else
        throw std::logic_error("type(): the focused view does not take text");
    drain();
}

void HeadlessHost::pressKey(Key key) {
    core_->updateNow();
    handleKey(*core_, key);
    drain();
}

bool HeadlessHost::moveFocus(MoveDirection d) {
    core_->updateNow();
    bool moved = core_->moveFocus(d);
    drain();
    return moved;
}

void HeadlessHost::focus(const Element& e) {
    core_->updateNow();
    // The node is resolved after the update, so an element that the update removed throws here
    // instead of passing on a stale pointer.
    core_->focus(&e.require());
    drain();
}

void HeadlessHost::selectTab(const ID& tag) {
    Element tv = findView("TabView");
    if (!tv) throw ElementNotFound("no TabView in:\n" + dump());
    selectTabOf(tv.require(), tag);
    drain();
}

bool HeadlessHost::dismissSheet() {
    core_->updateNow();
    auto ps = core_->presentations();
    // Takes the last sheet in the list and passes over other kinds of presentation. False means
    // either that there is no sheet or that the core did not dismiss it; an earlier sheet is not
    // tried then.
    for (auto it = ps.rbegin(); it != ps.rend(); ++it) {
        if (it->kind != PresentationInfo::Kind::sheet) continue;
        bool ok = core_->dismissPresentation(*it->presenter, true);
        drain();
        return ok;
    }
    return false;
}

void HeadlessHost::moveRows(std::vector<std::size_t> from, std::size_t to) {
    core_->updateNow();
    bool done = false;
    core_->forEachNode([&](Node& n) {
        // The visit goes on after a match, so the flag makes sure that just the first matching
        // ForEach moves its rows.
        if (done) return;
        if (auto* fe = dynamic_cast<const ForEachImpl*>(&n.view());
            fe && fe->onMove && isEditing(n.environment().get<EditModeKey>())) {
            fe->onMove(from, to);
            done = true;
        }
    });
    // Rows that no editable ForEach took are offered to moveListRows, which reports through done
    // whether it moved them.
    if (!done) moveListRows(*core_, from, to, done);
    if (!done) throw ElementNotFound("no ForEach with onMove in edit mode in:\n" + dump());
    drain();
}

void HeadlessHost::deleteRows(std::vector<std::size_t> offsets) {
    core_->updateNow();
    bool done = false;
    core_->forEachNode([&](Node& n) {
        if (done) return;
        // Unlike moveRows, this does not ask for edit mode: the first ForEach with an onDelete
        // handler gets the offsets.
        if (auto* fe = dynamic_cast<const ForEachImpl*>(&n.view()); fe && fe->onDelete) {
            fe->onDelete(offsets);
            done = true;
        }
    });
    if (!done) deleteListRows(*core_, offsets, done);
    if (!done) throw ElementNotFound("no ForEach with onDelete in:\n" + dump());
    drain();
}

void HeadlessHost::openURLInApp(const std::string& url) {
    auto u = foundation::URL::fromString(url);
    if (!u) throw std::invalid_argument("not a URL: " + url);
    deliverOpenURL(*core_, *u);
    drain();
}

bool HeadlessHost::isPresenting(PresentationInfo::Kind kind) {
    core_->updateNow();
    for (auto& p : core_->presentations())
        if (p.kind == kind) return true;
    return false;
}

std::string HeadlessHost::dump() {
    core_->updateNow();
    std::string s = core_->root() ? dumpTree(*core_->root()) : std::string();
    return s;
}

std::optional<Transaction> HeadlessHost::lastTransaction() const {
    // Reads the recorded changes without updating first, so a state change still pending is not
    // reflected yet.
    const auto& c = core_->changes();
    if (c.empty()) return std::nullopt;
    return c.back().transaction;
}

}  // namespace ui
