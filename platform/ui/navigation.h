#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/modifier.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace ui {

// Pushes a screen onto the nearest navigation stack.
struct NavigationPushKey {
    using Value = std::function<void(AnyView)>;
    static Value defaultValue() { return {}; }
};

// A stack of screens: the root and what was pushed on it; only the top one is laid out, the
// ones below keep their state.
AnyView NavigationStack(AnyView root);
AnyView NavigationLink(AnyView label, std::function<AnyView()> destination);
AnyView NavigationLink(std::string title, std::function<AnyView()> destination);
// navigationDestination(isPresented:): pushes while the flag is true; popping clears it.
AnyView navigationDestination(const AnyView& v, Binding<bool> isPresented, std::function<AnyView()> destination);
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
