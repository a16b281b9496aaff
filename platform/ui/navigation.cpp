/*
 * Implements navigation stacks, the links that push onto them, and tab views. A stack builds its
 * root, then one screen per path value, then the pushed views, so its last child is the top screen
 * and the one laid out. Links reach the stack through closures in the environment, while
 * destination modifiers find it by walking up the parents. Pushed views and their pop callbacks
 * sit in two parallel lists that must change together. A tab view builds the selected tab and a
 * bar of buttons, with the selection held by a binding or by its own node.
 */
#include "platform/ui/navigation.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/edit_mode.h"
#include "platform/ui/environment.h"
#include "platform/ui/host_core.h"
#include "platform/ui/stacks.h"
#include "platform/ui/text.h"

namespace ui::detail {
// The key of a path screen: its place in the path and its value, so a different value at the
// same place is a new screen.
struct PathKey {
    std::size_t index;
    ID value;
    bool operator==(const PathKey&) const = default;
};
}  // namespace ui::detail

template <>
struct std::hash<ui::detail::PathKey> {
    // Mixes in the index so that one value at two depths hashes apart: a value hash of 5 gives 155
    // at index 0 and 156 at index 1.
    std::size_t operator()(const ui::detail::PathKey& k) const noexcept { return k.value.hash() * 31 + k.index; }
};

namespace ui {

namespace {

struct NavState final : detail::NodeState {
    // Screens above the path, in push order. Entry i pairs with entry i of onPop, so both lists
    // must grow and shrink together.
    std::vector<AnyView> pushed;
    // An empty function stands for a screen pushed by a link, which has no flag to clear.
    std::vector<std::function<void()>> onPop;          // clears the flag of a navigationDestination
    NavigationPath ownPath;                            // the path when no binding holds it
    // Held weakly, so a registration does not keep a departed screen's reference alive;
    // destinationFor sweeps out the dead entries.
    std::vector<std::weak_ptr<NodeRef>> destinations;  // nodes of navigationDestination(for:)
    EditMode editMode = EditMode::inactive;            // when no ancestor supplies one
};

class NavigationStackImpl final : public ViewImpl {
public:
    NavigationStackImpl(std::optional<Binding<NavigationPath>> p, AnyView r) : path(std::move(p)), root(std::move(r)) {}
    std::string name() const override { return "NavigationStack"; }

    // Returns a copy, so callers change it and store it again with setPath. When a binding is
    // given, ownPath is not consulted.
    NavigationPath currentPath(Node& node) const { return path ? path->get() : node.local<NavState>().ownPath; }
    void setPath(Node& node, NavigationPath p) const {
        if (path) {
            path->set(std::move(p));
        } else {
            node.local<NavState>().ownPath = std::move(p);
        }
        // Needed in both cases, as the path screens are made in build and a changed path shows
        // only after the next one.
        node.invalidate();
    }
    // Pops every screen pushed by a destination link (they lie above the path's).
    static void popPushed(NavState& st) {
        while (!st.pushed.empty()) {
            st.pushed.pop_back();
            // The callback is moved out and both lists are shortened before it runs, so code it
            // triggers finds the lists at equal length.
            auto pop = std::move(st.onPop.back());
            st.onPop.pop_back();
            if (pop) pop();
        }
    }
    static AnyView destinationFor(NavState& st, const ID& value) {
        // Dropping entries whose node is gone comes first, because the search below dereferences
        // each remaining one without a check.
        std::erase_if(st.destinations, [](const std::weak_ptr<NodeRef>& w) {
            auto r = w.lock();
            return !r || !r->node;
        });
        // The innermost (latest registered) destination for the type wins.
        for (auto it = st.destinations.rbegin(); it != st.destinations.rend(); ++it) {
            auto r = it->lock();
            // A node that no longer carries this modifier, or whose modifier returns nothing for
            // the value, is passed over and the search goes on to earlier registrations.
            if (auto* m = modifierOf<ValueDestinationModifier>(*r->node))
                if (auto v = m->destination(value)) return *v;
        }
        // A value that no destination accepts still gets a screen, an empty one, so the number of
        // path screens matches the path's length.
        return EmptyView();
    }

    void build(Node& node) const override {
        auto& st = node.local<NavState>();
        // The closures below can outlive this build and the node itself, so they hold a weak
        // reference and check it when called.
        std::weak_ptr<NodeRef> ref = node.ref();
        ChildReconciler r(node);
        EnvironmentValues env = node.environment();
        env.set<NavigationPushKey>([ref](AnyView v) {
            auto n = ref.lock();
            if (!n || !n->node) return;
            n->node->local<NavState>().pushed.push_back(std::move(v));
            // The empty callback keeps onPop in step with pushed.
            n->node->local<NavState>().onPop.push_back({});
            n->node->invalidate();
        });
        env.set<NavigationPushValueKey>([ref](ID v) {
            auto n = ref.lock();
            if (!n || !n->node) return;
            // The view is looked up at call time instead of being captured, since by then the node
            // may hold a newer stack view with a different binding.
            auto* self = dynamic_cast<const NavigationStackImpl*>(&n->node->view());
            if (!self) return;
            NavigationPath p = self->currentPath(*n->node);
            p.append(std::move(v));
            self->setPath(*n->node, std::move(p));
        });
        if (!env.get<EditModeBindingKey>()) {
            // EditModeKey carries the mode as it was at this build, while the binding reads and
            // writes the live state in the node.
            env.set<EditModeKey>(st.editMode);
            env.set<EditModeBindingKey>(Binding<EditMode>(
                [ref] {
                    auto n = ref.lock();
                    return n && n->node ? n->node->local<NavState>().editMode : EditMode::inactive;
                },
                [ref](EditMode m) {
                    auto n = ref.lock();
                    // Setting the mode already held returns early and causes no rebuild.
                    if (!n || !n->node || n->node->local<NavState>().editMode == m) return;
                    n->node->local<NavState>().editMode = m;
                    n->node->invalidate();
                }));
        }
        // The root goes first because building it registers its destinations, which the path loop
        // then searches.
        r.add("root", root, env);
        NavigationPath p = currentPath(node);
        for (std::size_t i = 0; i < p.count(); ++i) {
            EnvironmentValues e = env;
            e.set<DismissKey>(DismissAction{[ref, i] {
                auto n = ref.lock();
                if (!n || !n->node) return;
                auto* self = dynamic_cast<const NavigationStackImpl*>(&n->node->view());
                if (!self) return;
                // Pushed screens lie above every path screen, so they are popped first and their
                // flags cleared. The path is then cut back to i entries: dismissing screen 1 of a
                // three-value path removes two and leaves one. The count is checked again because
                // the path may have shrunk since this screen was built.
                popPushed(n->node->local<NavState>());
                NavigationPath now = self->currentPath(*n->node);
                if (now.count() > i) now.removeLast(now.count() - i);
                self->setPath(*n->node, std::move(now));
            }});
            // Destinations registered by the screens below are known by now.
            r.add(ID(detail::PathKey{i, p.elements()[i]}), destinationFor(st, p.elements()[i]), e);
        }
        for (std::size_t i = 0; i < st.pushed.size(); ++i) {
            EnvironmentValues e = env;
            e.set<DismissKey>(DismissAction{[ref, i] {
                auto n = ref.lock();
                if (!n || !n->node) return;
                auto& s = n->node->local<NavState>();
                // Dismissing a screen also removes those above it: with three pushed and i = 1,
                // two go and one stays. If the screen has already been popped, the loop does not
                // run.
                while (s.pushed.size() > i) {
                    s.pushed.pop_back();
                    auto pop = std::move(s.onPop.back());
                    s.onPop.pop_back();
                    if (pop) pop();
                }
                n->node->invalidate();
            }});
            r.add(static_cast<std::int64_t>(i + 1), st.pushed[i], e);
        }
    }
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override {
        // The last child is the top screen, given the order in which build adds them.
        Node* top = node.children().empty() ? nullptr : node.children().back().get();
        if (!top) return {};
        top->measure(p, ctx);
        return p.replacingUnspecified(top->measure(p, ctx));
    }
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        if (node.children().empty()) return;
        Node& top = *node.children().back();
        Size s = top.measure(ProposedSize::of(frame.size), ctx);
        // Centres a screen smaller than the frame: one 100 wide in a frame 300 wide starts 100
        // from the left edge.
        top.place(Rect(frame.origin + alignOffset(Alignment::center(), frame.size, s), s), ctx);
    }
    std::optional<Binding<NavigationPath>> path;
    AnyView root;
};

class DestinationModifier final : public Modifier {
public:
    Binding<bool> isPresented;
    std::function<AnyView()> destination;
    std::string name() const override { return "navigationDestination"; }
    struct St final : detail::NodeState {
        // Remembers that the destination is on the stack, so rebuilding while the flag stays true
        // does not push it again.
        bool pushed = false;
    };
    void build(Node& node, const AnyView& content) const override {
        auto& st = node.local<St>();
        ChildReconciler r(node);
        r.add(0, content);
        bool want = isPresented.get();
        if (want && !st.pushed) {
            st.pushed = true;
            // Find the enclosing stack and push; its pop clears the flag.
            for (Node* p = node.parent(); p; p = p->parent()) {
                if (dynamic_cast<const NavigationStackImpl*>(&p->view())) {
                    auto& ns = p->local<NavState>();
                    ns.pushed.push_back(destination());
                    // The binding is captured by value and the node weakly, so the flag can still
                    // be cleared once this node is gone.
                    auto flag = isPresented;
                    std::weak_ptr<NodeRef> me = node.ref();
                    ns.onPop.push_back([flag, me] {
                        // This must be reset before the flag is cleared. The stack has already
                        // dropped the entry, and a rebuild that saw a false flag with pushed still
                        // true would pop a second screen.
                        if (auto m = me.lock(); m && m->node) m->node->local<St>().pushed = false;
                        flag.set(false);
                    });
                    p->invalidate();
                    break;
                }
            }
        } else if (!want && st.pushed) {
            st.pushed = false;
            for (Node* p = node.parent(); p; p = p->parent()) {
                if (dynamic_cast<const NavigationStackImpl*>(&p->view())) {
                    auto& ns = p->local<NavState>();
                    if (!ns.pushed.empty()) {
                        ns.pushed.pop_back();
                        ns.onPop.pop_back();
                    }
                    p->invalidate();
                    break;
                }
            }
        }
    }
};

struct TabState final : detail::NodeState {
    // Used when no binding holds the selection. It stays empty until current is first asked, which
    // fills in the first tab's tag.
    std::optional<ID> selected;
};

class TabViewImpl final : public ViewImpl {
public:
    TabViewImpl(std::optional<Binding<ID>> s, std::vector<AnyView> t) : selection(std::move(s)), tabs(std::move(t)) {}
    std::string name() const override { return "TabView"; }
    std::string attributes(const Node& node) const override {
        // The cast is needed because current may store the default selection in the node's state.
        return "selection: " + current(const_cast<Node&>(node)).description();
    }

    ID tagOf(std::size_t i) const {
        // The outermost tag in the tab's modifier chain counts. An untagged tab falls back to its
        // index, so the third one gets ID 2.
        auto* t = findModifier<TagModifier>(tabs[i]);
        return t ? t->tag : ID(static_cast<std::int64_t>(i));
    }
    ID current(Node& node) const {
        if (selection) return selection->get();
        auto& st = node.local<TabState>();
        if (!st.selected && !tabs.empty()) st.selected = tagOf(0);
        // With neither a stored selection nor any tabs, this yields a default ID.
        return st.selected.value_or(ID());
    }
    void select(Node& node, const ID& tag) const {
        // With a binding, nothing is invalidated here; the rebuild has to come from whatever
        // setting the binding triggers.
        if (selection)
            selection->set(tag);
        else {
            node.local<TabState>().selected = tag;
            node.invalidate();
        }
    }
    void build(Node& node) const override {
        ID sel = current(node);
        std::weak_ptr<NodeRef> ref = node.ref();
        ChildReconciler r(node);
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            ID tg = tagOf(i);
            // Only the selected tab's view is handed over for building. The others are merely
            // named by key.
            if (tg == sel)
                r.add(tg, tabs[i]);
            else
                r.keep(tg);
        }
        std::vector<AnyView> items;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            auto* item = findModifier<TabItemModifier>(tabs[i]);
            ID tg = tagOf(i);
            // The fallback label counts from 1 while the fallback tag counts from 0, so the first
            // plain tab reads "Tab 1" and has ID 0.
            AnyView label = item ? item->label : Text("Tab " + std::to_string(i + 1));
            items.push_back(buttonStyle(Button(
                                            [ref, tg, this] {
                                                auto n = ref.lock();
                                                if (n && n->node) select(*n->node, tg);
                                            },
                                            label),
                                        plainButtonStyle())
                                .frame(FlexFrame{.maxWidth = infinity})
                                .accessibilityValue(tg == sel ? "selected" : ""));
        }
        // The fixed key lets place find the bar however many tabs have been built.
        r.add("tabbar", HStack(HStackOptions{VerticalAlignment::center, 0.0}, items)
                            .frame(std::nullopt, 49)
                            .background(Material::bar));
    }
    Node* selectedNode(Node& node) const {
        // No match gives null, for instance when a binding holds a tag that no tab has; place then
        // lays out no tab content.
        ID sel = current(node);
        for (auto& c : node.children())
            if (c->key() == sel) return c.get();
        return nullptr;
    }
    bool barHidden(Node& node) const {
        // Hidden from outside the tab view, or by the selected tab's content; a "visible" around the
        // tab view does not overrule a tab that hides the bar (a full-screen player inside it).
        for (Node* n = &node; n; n = n->parent()) {
            // The nearest tab bar setting around the view ends this search. Hidden settles the
            // answer, while any other value leaves it to the selected tab's content.
            if (auto* m = modifierOf<ToolbarVisibilityModifier>(*n); m && m->placement == ToolbarPlacement::tabBar) {
                if (m->visibility == Visibility::hidden) return true;
                break;
            }
            // Stops at an enclosing tab view, so a setting placed around that one does not reach
            // this inner one.
            if (n != &node && dynamic_cast<const TabViewImpl*>(&n->view())) break;
        }
        Node* s = selectedNode(node);
        if (!s) return false;
        bool hidden = false;
        std::function<void(Node&)> walk = [&](Node& n) {
            if (auto* m = modifierOf<ToolbarVisibilityModifier>(n);
                m && m->placement == ToolbarPlacement::tabBar && m->visibility == Visibility::hidden)
                hidden = true;
            // Searches the whole built subtree, so a setting many levels down counts, including
            // one on a stack's screen that lies beneath the top one.
            for (auto& c : n.children()) walk(*c);
        };
        walk(*s);
        return hidden;
    }
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext&) const override {
        // Takes the proposed size whatever the tabs need; the fixed size fills in only the
        // dimensions left open.
        return p.replacingUnspecified({390, 844});
    }
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        Node* bar = node.childWithKey("tabbar");
        Rect content = frame;
        // A hidden bar is not placed, and the content gets the whole frame.
        if (bar && !barHidden(node)) {
            Size bs = bar->measure({frame.width(), std::nullopt}, ctx);
            bar->place(Rect(frame.minX(), frame.maxY() - bs.height, frame.width(), bs.height), ctx);
            // The content loses the bar's height: a frame 800 high with a 49 high bar leaves 751.
            // The lower limit of 0 covers a frame shorter than the bar.
            content = Rect(frame.minX(), frame.minY(), frame.width(), std::max(0.0, frame.height() - bs.height));
        }
        if (Node* s = selectedNode(node)) {
            Size cs = s->measure(ProposedSize::of(content.size), ctx);
            s->place(Rect(content.origin + alignOffset(Alignment::center(), content.size, cs), cs), ctx);
        }
    }

    std::optional<Binding<ID>> selection;
    std::vector<AnyView> tabs;
};

}  // namespace

// Registers with the nearest enclosing stack before building the content. On a first build,
// destinations nested deeper in the content therefore land later in the list, and destinationFor,
// which searches from the back, prefers them.
void ValueDestinationModifier::build(Node& node, const AnyView& content) const {
    for (Node* p = node.parent(); p; p = p->parent()) {
        if (dynamic_cast<const NavigationStackImpl*>(&p->view())) {
            auto& ds = p->local<NavState>().destinations;
            bool known = false;
            for (auto& w : ds)
                if (auto r = w.lock(); r && r->node == &node) known = true;
            if (!known) ds.push_back(node.ref());
            break;
        }
    }
    Modifier::build(node, content);
}

AnyView NavigationStack(AnyView root) {
    return AnyView(std::make_shared<NavigationStackImpl>(std::nullopt, std::move(root)));
}
AnyView NavigationStack(Binding<NavigationPath> path, AnyView root) {
    return AnyView(std::make_shared<NavigationStackImpl>(std::move(path), std::move(root)));
}

namespace {
struct LinkView {
    AnyView label;
    std::function<AnyView()> destination;
    Environment<NavigationPushKey> push;
    AnyView body() const {
        return Button(
            [this] {
                // The destination is made on the tap, not when the link is built. Without a push
                // closure in the environment, the tap does nothing.
                if (*push) (*push)(destination());
            },
            label);
    }
};
}  // namespace

AnyView NavigationLink(AnyView label, std::function<AnyView()> destination) {
    return AnyView(LinkView{std::move(label), std::move(destination), {}});
}
AnyView NavigationLink(std::string title, std::function<AnyView()> destination) {
    return NavigationLink(Text(std::move(title)), std::move(destination));
}

namespace {
struct ValueLinkView {
    AnyView label;
    ID value;
    Environment<NavigationPushValueKey> push;
    AnyView body() const {
        return Button(
            [this] {
                // Sends only the value. The stack turns it into a screen in its next build through
                // destinationFor, so the link need not know the destination.
                if (*push) (*push)(value);
            },
            label);
    }
};
}  // namespace

AnyView NavigationLinkErased(AnyView label, ID value) {
    return AnyView(ValueLinkView{std::move(label), std::move(value), {}});
}
AnyView navigationDestination(const AnyView& v, Binding<bool> isPresented, std::function<AnyView()> destination) {
    auto m = std::make_shared<DestinationModifier>();
    m->isPresented = std::move(isPresented);
    m->destination = std::move(destination);
    return v.modifier(m);
}
AnyView navigationTitle(const AnyView& v, std::string title) {
    return v.modifier(std::make_shared<NavigationTitleModifier>(std::move(title)));
}

std::size_t navigationDepth(Node& stack) {
    std::size_t values = 0;
    if (auto* impl = dynamic_cast<const NavigationStackImpl*>(&stack.view())) values = impl->currentPath(stack).count();
    // The root counts as one level: two path values and one pushed screen give 4.
    return stack.local<NavState>().pushed.size() + values + 1;
}
void popNavigation(Node& stack) {
    auto& st = stack.local<NavState>();
    // Pushed screens lie above the path, so they go first. With one pushed and two path values,
    // the first call removes the pushed screen and the second shortens the path to one. The root
    // is left alone.
    if (st.pushed.empty()) {
        if (auto* impl = dynamic_cast<const NavigationStackImpl*>(&stack.view())) {
            NavigationPath p = impl->currentPath(stack);
            if (p.isEmpty()) return;
            p.removeLast();
            impl->setPath(stack, std::move(p));
        }
        return;
    }
    st.pushed.pop_back();
    auto pop = std::move(st.onPop.back());
    st.onPop.pop_back();
    if (pop) pop();
    stack.invalidate();
}

AnyView tabItem(const AnyView& v, AnyView label) {
    return v.modifier(std::make_shared<TabItemModifier>(std::move(label)));
}
AnyView Tab(std::string title, std::string systemImage, ID value, AnyView content) {
    // TabViewImpl reads both through findModifier, which looks along the whole modifier chain, so
    // the tag wrapped around the item does not hide it.
    return tag(tabItem(content, Label(std::move(title), std::move(systemImage))), std::move(value));
}
AnyView toolbar(const AnyView& v, Visibility visibility, ToolbarPlacement placement) {
    return v.modifier(std::make_shared<ToolbarVisibilityModifier>(visibility, placement));
}

AnyView TabView(Binding<ID> selection, std::vector<AnyView> tabs) {
    return AnyView(std::make_shared<TabViewImpl>(std::move(selection), std::move(tabs)));
}
AnyView TabView(std::vector<AnyView> tabs) {
    return AnyView(std::make_shared<TabViewImpl>(std::nullopt, std::move(tabs)));
}

// TabViewImpl is local to this source, so this helper and the two below give other code access to
// it. On a node that is not a tab view they do nothing, return a default ID, or return false.
void selectTabOf(Node& tv, const ID& tag) {
    if (auto* t = dynamic_cast<const TabViewImpl*>(&tv.view())) t->select(tv, tag);
}
ID selectedTabOf(Node& tv) {
    if (auto* t = dynamic_cast<const TabViewImpl*>(&tv.view())) return t->current(tv);
    return ID();
}
bool isTabBarHidden(Node& tv) {
    if (auto* t = dynamic_cast<const TabViewImpl*>(&tv.view())) return t->barHidden(tv);
    return false;
}

// ---- member forms

AnyView AnyView::navigationDestination(Binding<bool> isPresented, std::function<AnyView()> destination) const {
    // The ui:: qualifier is needed in these members, since the bare name would find the member
    // itself and not the free function.
    return ui::navigationDestination(*this, std::move(isPresented), std::move(destination));
}
AnyView AnyView::navigationTitle(std::string title) const { return ui::navigationTitle(*this, std::move(title)); }
AnyView AnyView::tabItem(AnyView label) const { return ui::tabItem(*this, std::move(label)); }
AnyView AnyView::toolbar(Visibility visibility, ToolbarPlacement placement) const {
    return ui::toolbar(*this, visibility, placement);
}

}  // namespace ui
