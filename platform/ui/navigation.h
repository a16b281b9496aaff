#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/modifier.h"
#include "platform/ui/state.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace ui {

// Pushes a screen onto the nearest navigation stack.
struct NavigationPushKey {
    using Value = std::function<void(AnyView)>;
    static Value defaultValue() { return {}; }
};

// Pushes a value onto the nearest navigation stack's path.
struct NavigationPushValueKey {
    using Value = std::function<void(ID)>;
    static Value defaultValue() { return {}; }
};

// The values pushed on a navigation stack, of any types (NavigationPath). Each shows the screen
// the stack's navigationDestination(for:) of its type makes.
class NavigationPath {
public:
    NavigationPath() = default;
    explicit NavigationPath(std::vector<ID> elements) : elements_(std::move(elements)) {}

    void append(ID value) { elements_.push_back(std::move(value)); }
    void removeLast(std::size_t k = 1) { elements_.resize(k >= elements_.size() ? 0 : elements_.size() - k); }
    std::size_t count() const { return elements_.size(); }
    bool isEmpty() const { return elements_.empty(); }
    const std::vector<ID>& elements() const { return elements_; }
    bool operator==(const NavigationPath&) const = default;

private:
    std::vector<ID> elements_;
};

// A stack of screens: the root, the screens of the path's values, then screens pushed by
// destination links; only the top one is laid out, the ones below keep their state.
AnyView NavigationStack(AnyView root);
// NavigationStack(path:): the path is read from and written to the binding (pushes append,
// pops and dismissals remove from the end; setting it from outside pushes or pops to match).
AnyView NavigationStack(Binding<NavigationPath> path, AnyView root);
// A path of one type.
template <class T>
AnyView NavigationStack(Binding<std::vector<T>> path, AnyView root) {
    Binding<NavigationPath> erased(
        [path] {
            std::vector<ID> ids;
            for (auto& v : path.get()) ids.emplace_back(v);
            return NavigationPath(std::move(ids));
        },
        [path](NavigationPath p) {
            std::vector<T> values;
            for (auto& id : p.elements())
                if (auto v = id.template value<T>()) values.push_back(std::move(*v));
            path.set(std::move(values));
        });
    return NavigationStack(std::move(erased), std::move(root));
}

AnyView NavigationLink(AnyView label, std::function<AnyView()> destination);
AnyView NavigationLink(std::string title, std::function<AnyView()> destination);

// NavigationLink(value:): appends the value to the stack's path.
AnyView NavigationLinkErased(AnyView label, ID value);
template <class V>
concept NavigationValue = !std::is_invocable_v<const std::decay_t<V>&> && !std::is_base_of_v<AnyView, std::decay_t<V>>;
template <NavigationValue V>
AnyView NavigationLink(std::string title, V value) {
    return NavigationLinkErased(Text(std::move(title)), ID(std::move(value)));
}
template <NavigationValue V>
AnyView NavigationLink(V value, AnyView label) {
    return NavigationLinkErased(std::move(label), ID(std::move(value)));
}

// navigationDestination(isPresented:): pushes while the flag is true; popping clears it.
AnyView navigationDestination(const AnyView& v, Binding<bool> isPresented, std::function<AnyView()> destination);

// Destinations for path values, registered with the enclosing stack while the view is there.
class ValueDestinationModifier : public Modifier {
public:
    std::string name() const override { return "navigationDestination"; }
    void build(Node& node, const AnyView& content) const override;
    // The screen for a value of this destination's type, or nothing for other types.
    virtual std::optional<AnyView> destination(const ID& value) const = 0;
};

template <class T>
class ValueDestinationModifierOf final : public ValueDestinationModifier {
public:
    explicit ValueDestinationModifierOf(std::function<AnyView(const T&)> f) : make(std::move(f)) {}
    std::optional<AnyView> destination(const ID& value) const override {
        if (auto v = value.template value<T>()) return make(*v);
        return std::nullopt;
    }
    std::function<AnyView(const T&)> make;
};

// navigationDestination(for: T.self) { value in ... }
template <class T, class F>
requires std::is_invocable_v<F&, const T&> AnyView navigationDestination(const AnyView& v, F destination) {
    std::function<AnyView(const T&)> make = [destination](const T& value) mutable {
        return AnyView(destination(value));
    };
    return v.modifier(std::make_shared<ValueDestinationModifierOf<T>>(std::move(make)));
}
template <class T, class F>
AnyView AnyView::navigationDestination(F destination) const {
    return ui::navigationDestination<T>(*this, std::move(destination));
}
AnyView navigationTitle(const AnyView& v, std::string title);
// Screens on the stack of the navigation stack node (the root first).
std::size_t navigationDepth(Node& stack);
void popNavigation(Node& stack);

class NavigationTitleModifier final : public Modifier {
public:
    explicit NavigationTitleModifier(std::string t) : title(std::move(t)) {}
    std::string name() const override { return "navigationTitle"; }
    std::string attributes() const override { return "\"" + title + "\""; }
    std::string title;
};

// ---- tabs

class TabItemModifier final : public Modifier {
public:
    explicit TabItemModifier(AnyView l) : label(std::move(l)) {}
    std::string name() const override { return "tabItem"; }
    AnyView label;
};
AnyView tabItem(const AnyView& v, AnyView label);
// Tab(title, systemImage:, value:) { content }
AnyView Tab(std::string title, std::string systemImage, ID value, AnyView content);

enum class ToolbarPlacement : std::uint8_t { tabBar, navigationBar, bottomBar };
class ToolbarVisibilityModifier final : public Modifier {
public:
    ToolbarVisibilityModifier(Visibility v, ToolbarPlacement p) : visibility(v), placement(p) {}
    std::string name() const override { return "toolbarVisibility"; }
    Visibility visibility;
    ToolbarPlacement placement;
};
AnyView toolbar(const AnyView& v, Visibility visibility, ToolbarPlacement placement);

// A tab view: shows the tab whose tag is the selection (tags from tag(), or positions), with a
// tab bar of the tabs' items unless hidden. A tab's content is built when first shown and kept.
AnyView TabView(Binding<ID> selection, std::vector<AnyView> tabs);
AnyView TabView(std::vector<AnyView> tabs);
template <class T>
AnyView TabView(Binding<T> selection, std::vector<AnyView> tabs) {
    Binding<ID> erased([selection] { return ID(selection.get()); },
                       [selection](ID v) {
                           if (auto t = v.value<T>()) selection.set(*t);
                       });
    return TabView(erased, std::move(tabs));
}
void selectTabOf(Node& tabView, const ID& tag);
ID selectedTabOf(Node& tabView);
bool isTabBarHidden(Node& tabView);

}  // namespace ui
