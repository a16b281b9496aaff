#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/shell/content_view_state.h"
#include "app/shell/sidebar_tab.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class ThemeManager;

// The screens of other parts of the app that the root places. Each is optional: a tab without a
// screen shows an empty placeholder, and the gate, onboarding and opt-in card have plain defaults.
struct ContentViewScreens {
    // The screen of one tab (inside its navigation stack, except Settings).
    std::function<ui::AnyView(SidebarTab)> tabContent;
    // The profile chooser; `onCancel` is offered in switch mode only.
    std::function<ui::AnyView(bool switchMode, std::function<void()> onComplete,
                              std::optional<std::function<void()>> onCancel)>
        profileGate;
    // The onboarding screen with its message, the open-sidebar action and the flag it sets while
    // a sheet of its own is up.
    std::function<ui::AnyView(std::string message, std::function<void()> openSidebar,
                              ui::Binding<bool> isSheetPresented)>
        onboarding;
    // The engine opt-in card.
    std::function<ui::AnyView(std::function<void()> onAdopt, std::function<void()> onDecline)> optInPrompt;
    // The chat community's invite address on the what's-new card.
    std::string chatInviteAddress;
    // The active theme: the main content is rebuilt when its id changes.
    std::shared_ptr<ThemeManager> themeManager;
    // Hides the tab bar while true (multiview).
    std::function<bool()> isMultiviewActive;
};

// The root view of the window: the splash while the app starts, then the profile gate, the
// onboarding screen or the tab root, with the toast banner, the what's-new overlay and the engine
// opt-in prompt above them. It forwards its appearance, the scene phase and opened links to
// `state`.
ui::AnyView ContentView(std::shared_ptr<ContentViewState> state, ContentViewScreens screens = {});

// The tab root alone: one tab per visible section (search last, with the search role), each
// screen in its navigation stack.
ui::AnyView TabRootView(std::shared_ptr<ContentViewState> state, ContentViewScreens screens = {});

// Whether tab labels carry their titles: not in a compact width at an accessibility text size.
bool showsTabTitles(std::optional<ui::UserInterfaceSizeClass> horizontalSizeClass, ui::DynamicTypeSize typeSize);

// The screen of a tab whose screen is not given: its symbol and title.
ui::AnyView TabPlaceholderScreen(SidebarTab tab);

}  // namespace orvane
