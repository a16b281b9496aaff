/*
 * Shows sheets, covers, alerts, dialogs and the like as a second child of the presenting node,
 * next to the base view. Each build reads the flag, adds or drops the content child and tells the
 * host which it did. Closing goes the other way: dismiss only writes the binding, and the next
 * build sees the flag down, removes the content and queues onDismiss. Sheet options sit on nodes
 * inside the content and are found by walking it.
 */
#include "platform/ui/presentation.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/environment.h"
#include "platform/ui/shapes.h"
#include "platform/ui/stacks.h"
#include "platform/ui/text.h"

namespace ui {

namespace {
// Keeps the flag from the previous build, which is what lets build tell a closing from content
// that was never shown.
struct PresentState final : detail::NodeState {
    bool wasPresented = false;
};
// Indexed by the numeric value of the kind, so the order here has to match the enum, and a new
// kind needs an entry.
const char* kindName(PresentationInfo::Kind k) {
    static const char* names[] = {"sheet", "fullScreenCover", "alert", "confirmationDialog", "menu", "popover"};
    return names[static_cast<int>(k)];
}
}  // namespace

std::string PresentationModifier::name() const { return kindName(kind); }

// The base has the same key whether or not something is presented, so opening or closing does not
// change its identity. Both branches finish the reconciler before they call the host, which then
// sees the final children.
void PresentationModifier::build(Node& node, const AnyView& base) const {
    auto& st = node.local<PresentState>();
    bool presented = isPresented();
    ChildReconciler r(node);
    r.add(0, base);
    if (presented) {
        EnvironmentValues env = node.environment();
        std::weak_ptr<NodeRef> ref = node.ref();
        // Holds the node weakly and finds the modifier when called, so a view may keep this
        // closure after the presenter is gone; it then does nothing.
        auto close = [ref] {
            auto n = ref.lock();
            if (!n || !n->node) return;
            if (auto* m = modifierOf<PresentationModifier>(*n->node)) m->dismiss(*n->node, false);
        };
        env.set<DismissKey>(DismissAction{close});
        env.set<IsPresentedKey>(true);
        // Alerts, dialogs and menus close when one of their actions runs, so those get the close
        // function. The other kinds set an empty one on purpose: the environment is inherited, and
        // a sheet opened from inside a dialog would otherwise pass the dialog's close function to
        // its own buttons.
        if (kind == PresentationInfo::Kind::alert || kind == PresentationInfo::Kind::confirmationDialog ||
            kind == PresentationInfo::Kind::menu)
            env.set<ActionDismissKey>(close);
        else
            env.set<ActionDismissKey>({});
        // The key is the one presentedContent looks up; the two strings must stay equal.
        Node& c = r.add("presented", content(), env);
        r.finish();
        node.host().setPresentation(node, kind, &c);
    } else {
        r.finish();
        node.host().clearPresentation(node);
    }
    // Runs only on the step from shown to hidden, whoever cleared the flag, and after the update,
    // so the callback may change state without disturbing this build.
    if (st.wasPresented && !presented && onDismiss) node.host().afterUpdate(node.ref(), onDismiss);
    st.wasPresented = presented;
}

// A presenter leaving the tree takes its presentation off the host. The binding is not written and
// onDismiss is not called on this path.
void PresentationModifier::disappear(Node& node) const { node.host().clearPresentation(node); }

// Returns false only when an interactive close is refused. Otherwise it clears the binding and
// returns true; the content itself stays until the next build.
bool PresentationModifier::dismiss(Node& node, bool interactive) const {
    if (interactive) {
        if (Node* c = presentedContent(node)) {
            bool refused = false;
            std::function<void(Node&)> walk = [&](Node& n) {
                // One true anywhere in the content is enough to refuse. A false elsewhere does not
                // cancel it, unlike the detents and drag indicator, where the first option found
                // wins.
                if (auto* o = modifierOf<SheetOptionsModifier>(n);
                    o && o->interactiveDismissDisabled && *o->interactiveDismissDisabled)
                    refused = true;
                for (auto& k : n.children()) walk(*k);
            };
            walk(*c);
            if (refused) return false;
        }
    }
    if (dismissBinding) dismissBinding();
    return true;
}

Node* presentedContent(Node& presenter) { return presenter.childWithKey("presented"); }

// Updates at once, so when this returns the tree already reflects the cleared flag. The update
// runs after a refusal too; a node without a presentation modifier returns false before it.
bool HostCore::dismissPresentation(Node& presenter, bool interactive) {
    auto* m = modifierOf<PresentationModifier>(presenter);
    if (!m) return false;
    bool ok = m->dismiss(presenter, interactive);
    updateNow();
    return ok;
}

AnyView presentation(const AnyView& v, PresentationInfo::Kind kind, Binding<bool> isPresented,
                     std::function<AnyView()> content, std::function<void()> onDismiss) {
    auto m = std::make_shared<PresentationModifier>();
    m->kind = kind;
    // The binding is captured and read at each call, so every build sees its current value.
    m->isPresented = [isPresented] { return isPresented.get(); };
    m->dismissBinding = [isPresented] { isPresented.set(false); };
    m->content = std::move(content);
    m->onDismiss = std::move(onDismiss);
    return v.modifier(m);
}

AnyView sheet(const AnyView& v, Binding<bool> isPresented, std::function<AnyView()> content,
              std::function<void()> onDismiss) {
    return presentation(v, PresentationInfo::Kind::sheet, std::move(isPresented), std::move(content),
                        std::move(onDismiss));
}
AnyView fullScreenCover(const AnyView& v, Binding<bool> isPresented, std::function<AnyView()> content,
                        std::function<void()> onDismiss) {
    return presentation(v, PresentationInfo::Kind::fullScreenCover, std::move(isPresented), std::move(content),
                        std::move(onDismiss));
}

namespace {
AnyView dialogContent(std::string title, std::vector<AnyView> actions, std::optional<std::string> message,
                      bool titleVisible) {
    // The default button needs no action of its own, since closing comes from the ActionDismissKey
    // set in build.
    if (actions.empty()) actions.push_back(Button("OK", [] {}));
    std::vector<AnyView> rows;
    if (titleVisible) rows.push_back(Text(std::move(title)).font(Font::headline()));
    if (message) rows.push_back(Text(*message).font(Font::footnote()));
    rows.push_back(VStack(VStackOptions{HorizontalAlignment::center, 0.0}, std::move(actions)));
    // The width is fixed at 270 while the height is left to the content.
    return VStack(rows).padding(20).frame(270, std::nullopt).background(Material::regular, RoundedRectangle(14));
}
}  // namespace

AnyView alert(const AnyView& v, std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
              std::optional<std::string> message) {
    // The content is built once, here, and the lambda hands out that same view. A new title or
    // message therefore shows up only through a new call of this function.
    auto content = dialogContent(title, std::move(actions), std::move(message), true);
    return presentation(v, PresentationInfo::Kind::alert, std::move(isPresented), [content] { return content; });
}

AnyView confirmationDialog(const AnyView& v, std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
                           std::optional<std::string> message, bool titleVisible) {
    auto content = dialogContent(title, std::move(actions), std::move(message), titleVisible);
    return presentation(v, PresentationInfo::Kind::confirmationDialog, std::move(isPresented),
                        [content] { return content; });
}

// Each function below sets a single field, so the first one present tells which of them made the
// modifier.
std::string SheetOptionsModifier::name() const {
    if (detents) return "presentationDetents";
    if (dragIndicator) return "presentationDragIndicator";
    return "interactiveDismissDisabled";
}

AnyView presentationDetents(const AnyView& v, std::vector<PresentationDetent> detents) {
    auto m = std::make_shared<SheetOptionsModifier>();
    m->detents = std::move(detents);
    return v.modifier(m);
}
AnyView presentationDragIndicator(const AnyView& v, Visibility visibility) {
    auto m = std::make_shared<SheetOptionsModifier>();
    m->dragIndicator = visibility;
    return v.modifier(m);
}
AnyView interactiveDismissDisabled(const AnyView& v, bool disabled) {
    auto m = std::make_shared<SheetOptionsModifier>();
    m->interactiveDismissDisabled = disabled;
    return v.modifier(m);
}

namespace {
// Visits the options in the presented content, a parent before its children. Nothing is called
// when nothing is presented.
template <class F>
void walkOptions(Node& presenter, F f) {
    Node* c = presentedContent(presenter);
    if (!c) return;
    std::function<void(Node&)> walk = [&](Node& n) {
        if (auto* o = modifierOf<SheetOptionsModifier>(n)) f(*o);
        for (auto& k : n.children()) walk(*k);
    };
    walk(*c);
}
}  // namespace

// The outermost setting wins, because later finds are ignored once one is stored. An empty list
// counts as a setting.
std::optional<std::vector<PresentationDetent>> sheetDetents(Node& presenter) {
    std::optional<std::vector<PresentationDetent>> out;
    walkOptions(presenter, [&](const SheetOptionsModifier& o) {
        if (o.detents && !out) out = o.detents;
    });
    return out;
}

std::optional<Visibility> sheetDragIndicator(Node& presenter) {
    std::optional<Visibility> out;
    walkOptions(presenter, [&](const SheetOptionsModifier& o) {
        if (o.dragIndicator && !out) out = o.dragIndicator;
    });
    return out;
}

namespace detail {
// Nothing means no detents were given, and the caller picks the height. On a screen 800 high,
// medium and height(300) give min(0.5, 300 / 800) = 0.375.
std::optional<Float> sheetHeightFraction(Node& presenter) {
    auto d = sheetDetents(presenter);
    if (!d || d->empty()) return std::nullopt;
    // A sheet opens at its smallest detent.
    Float screen = presenter.host().options().size.height;
    // Starting at 1 also caps the result: a height larger than the screen yields 1.
    Float best = 1;
    for (auto& x : *d) {
        Float f = x.kind == PresentationDetent::Kind::height ? (screen > 0 ? x.value / screen : 1) : x.value;
        best = std::min(best, f);
    }
    return best;
}
}  // namespace detail

// ---- member forms

AnyView AnyView::sheet(Binding<bool> isPresented, std::function<AnyView()> content,
                       std::function<void()> onDismiss) const {
    // The member forms pass on to the free functions; the ui:: prefix is needed because the plain
    // name would find the member itself.
    return ui::sheet(*this, std::move(isPresented), std::move(content), std::move(onDismiss));
}
AnyView AnyView::fullScreenCover(Binding<bool> isPresented, std::function<AnyView()> content,
                                 std::function<void()> onDismiss) const {
    return ui::fullScreenCover(*this, std::move(isPresented), std::move(content), std::move(onDismiss));
}
AnyView AnyView::alert(std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
                       std::optional<std::string> message) const {
    return ui::alert(*this, std::move(title), std::move(isPresented), std::move(actions), std::move(message));
}
AnyView AnyView::confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
                                    std::optional<std::string> message, bool titleVisible) const {
    return ui::confirmationDialog(*this, std::move(title), std::move(isPresented), std::move(actions),
                                  std::move(message), titleVisible);
}
AnyView AnyView::presentationDetents(std::vector<PresentationDetent> detents) const {
    return ui::presentationDetents(*this, std::move(detents));
}
AnyView AnyView::presentationDragIndicator(Visibility visibility) const {
    return ui::presentationDragIndicator(*this, visibility);
}
AnyView AnyView::interactiveDismissDisabled(bool disabled) const {
    return ui::interactiveDismissDisabled(*this, disabled);
}

}  // namespace ui
