/*
 * Assembles the app's root view from ContentViewState and a set of optional screen builders. Root
 * picks what is on screen: the splash, the profile gate, or the main content with its toast,
 * onboarding, changelog and player-prompt layers; TabRoot supplies the tab bar inside the main
 * content. Views read flags from the shared state and send user actions back as calls on it, so
 * the decisions about what comes next stay in the state object. Where a builder is not supplied, a
 * simple built-in screen takes its place.
 */
#include "app/shell/content_view.h"

#include <limits>

#include "app/services/foundation/changelog_manager.h"
#include "app/shell/app_view_modifiers.h"
#include "app/shell/changelog_view.h"
#include "app/shell/splash_screen_view.h"
#include "app/shell/toast_view.h"
#include "app/views/design/controls.h"
#include "app/views/design/design_tokens.h"
#include "app/views/design/info_chip.h"
#include "app/views/design/more_tab_navigation_bar_hider.h"
#include "app/views/design/orvanix_player_opt_in_prompt.h"
#include "app/views/design/theme.h"
#include "app/views/design/theme_manager.h"
#include "app/views/design/typography.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();

}  // namespace

// Stands in for a tab that has no supplied content. The frame fills the available space, and the
// background reaches beyond the safe area so no edge shows through.
AnyView TabPlaceholderScreen(SidebarTab tab) {
    return VStack(VStackOptions{HorizontalAlignment::center, 12.0},
                  {Image::system(std::string(sidebarTabSystemImage(tab)))
                       .font(Font::system(40, FontWeight::light))
                       .foregroundStyle(OrvaneColors::textTertiary()),
                   Text(sidebarTabTitle(tab))
                       .font(OrvaneFonts::semibold20())
                       .foregroundStyle(OrvaneColors::textSecondary())})
        .frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded})
        .background(Rectangle().fill(Color::rgb(0.04, 0.04, 0.10)).ignoresSafeArea())
        .accessibilityIdentifier("tab." + std::string(toRaw(tab)));
}

namespace {

AnyView defaultOnboarding(const std::string& message) {
    return VStack(VStackOptions{HorizontalAlignment::center, 16.0},
                  {Image::asset("Orvane-Logo")
                       .resizable()
                       .aspectRatio(std::nullopt, ContentMode::fit)
                       .frame(std::nullopt, 44),
                   Text(message).font(OrvaneFonts::semibold20()).foregroundStyle(OrvaneColors::textPrimary())})
        .frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded})
        .accessibilityIdentifier("onboarding");
}

// The presence of onCancel alone decides whether a Cancel button appears. When given, the function
// is copied out of the optional into the button's action, so it must not be an empty function; the
// same holds for onComplete.
AnyView defaultProfileGate(std::function<void()> onComplete, std::optional<std::function<void()>> onCancel) {
    std::vector<AnyView> buttons{buttonStyle(Button([onComplete] { onComplete(); }, Text("Continue")),
                                             OrvaneButtonStyle{OrvaneButtonStyle::Style::primary})};
    if (onCancel)
        buttons.push_back(buttonStyle(Button([cancel = *onCancel] { cancel(); }, Text("Cancel")),
                                      OrvaneButtonStyle{OrvaneButtonStyle::Style::secondary}));
    std::vector<AnyView> items{
        Text("Who's watching?").font(OrvaneFonts::bold32()).foregroundStyle(OrvaneColors::textPrimary())};
    items.insert(items.end(), buttons.begin(), buttons.end());
    return VStack(VStackOptions{HorizontalAlignment::center, 20.0}, items)
        .frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded})
        .background(Rectangle().fill(Color::rgb(0.04, 0.04, 0.10)).ignoresSafeArea())
        .accessibilityIdentifier("profileGate");
}

AnyView onboardingBackdrop() {
    return Rectangle()
        .fill(LinearGradient{Gradient(std::vector<Color>{Color::rgb(0.05, 0.05, 0.15), Color::rgb(0.08, 0.10, 0.22),
                                                         Color::rgb(0.04, 0.04, 0.10)}),
                             UnitPoint::topLeading(), UnitPoint::bottomTrailing()})
        .ignoresSafeArea();
}

// The tab bar and its pages. It observes both the state and the tab model, so a change announced
// by either one renders it again.
struct TabRoot {
    ObservedObject<ContentViewState> state;
    ObservedObject<RootTabState> tabs;
    ContentViewScreens screens;
    Environment<HorizontalSizeClassKey> sizeClass;
    Environment<DynamicTypeSizeKey> typeSize;

    // The profile tab is answered first and stays empty even when a content builder is supplied.
    // The other tabs use the builder if there is one, then the placeholder.
    AnyView content(SidebarTab tab) const {
        if (tab == SidebarTab::profile) return EmptyView();
        if (screens.tabContent) return screens.tabContent(tab);
        return TabPlaceholderScreen(tab);
    }

    // Outside the navigation stack: a tab moved into the More tab hides that tab's own bar.
    AnyView root(SidebarTab tab) const {
        // Settings is the one tab that gets no navigation stack here; the others are wrapped in
        // one.
        if (tab == SidebarTab::settings) return moreTabNavigationBarHider(content(tab));
        return moreTabNavigationBarHider(NavigationStack(content(tab)));
    }

    // When titles are hidden, the title is still given as the accessibility label, so a screen
    // reader can name the tab.
    AnyView label(SidebarTab tab) const {
        const std::string title = sidebarTabTitle(tab);
        const std::string symbol(sidebarTabSystemImage(tab));
        if (showsTabTitles(sizeClass.get(), typeSize.get())) return Label(title, symbol);
        return Image::system(symbol).accessibilityLabel(title);
    }

    AnyView body() const {
        auto model = tabs.get();
        // Without a visibility service the tabs are worked out from a default SectionVisibility.
        const TabBarTabs bar = tabBarTabs(
            state->services().sectionVisibility ? state->services().sectionVisibility->current() : SectionVisibility{});
        // The raw tab name serves as both tag and identity. The tag has to equal the ID that the
        // selection binding below produces, otherwise the tab view could not match the selected
        // tab to an item.
        std::vector<AnyView> items;
        for (SidebarTab tab : bar.tabs)
            items.push_back(
                tag(tabItem(root(tab), label(tab)), ID(std::string(toRaw(tab)))).id(ID(std::string(toRaw(tab)))));
        // Search is appended last and always carries its title, unlike the tabs above, whose
        // titles depend on size class and text size.
        if (bar.includesSearch)
            items.push_back(tag(tabItem(root(SidebarTab::search), Label("Search", "magnifyingglass")),
                                ID(std::string(toRaw(SidebarTab::search))))
                                .id(ID(std::string(toRaw(SidebarTab::search)))));
        // Translates between the tab view's IDs and the model's enum. Writes go through select()
        // rather than straight into currentTab, and an ID that is not a string or names no known
        // tab is ignored, leaving the selection as it was.
        Binding<ID> selection([model] { return ID(std::string(toRaw(model->currentTab.get()))); },
                              [model](ID value) {
                                  if (auto raw = value.value<std::string>())
                                      if (auto tab = sidebarTabFromRaw(*raw)) model->select(*tab);
                              });
        // An unset isMultiviewActive counts as inactive, so the tab bar stays visible.
        const bool hidden = screens.isMultiviewActive && screens.isMultiviewActive();
        // The same tint on every tab: the primary label colour.
        return toolbar(TabBarTint(TabView(selection, items)), hidden ? Visibility::hidden : Visibility::visible,
                       ToolbarPlacement::tabBar)
            .accessibilityIdentifier("tabRoot");
    }
};

// The outermost view. Its closures capture the shared state pointer by value instead of this
// struct, since view values are short-lived and the actions run later.
struct Root {
    ObservedObject<ContentViewState> state;
    ContentViewScreens screens;
    ObservedObject<ThemeManager> theme;
    Environment<ScenePhaseKey> scenePhase;

    // Stacks the main content from back to front. The base is the tab view, or just a backdrop
    // while onboarding is needed, so the tabs are not built at that time. Explicit z-indexes order
    // the overlays: toasts at 2000, changelog at 2500, player prompt at 2550. If the last two are
    // both due, the prompt covers the changelog.
    AnyView mainContentGroup() const {
        auto s = state.get();
        const bool onboarding = s->needsOnboarding();
        std::vector<AnyView> layers;
        layers.push_back(onboarding ? onboardingBackdrop() : TabRootView(s, screens));
        layers.push_back(ToastView(s->services().toastService).zIndex(2000));
        if (onboarding) {
            // Reads come straight from the state, while writes use its setter so that the state
            // can react to the sheet opening or closing.
            Binding<bool> sheet([s] { return s->isOnboardingSheetPresented.get(); },
                                [s](bool v) { s->setOnboardingSheetPresented(v); });
            auto openSidebar = [s] { s->tabs()->showExpandedSidebar = true; };
            AnyView screen = screens.onboarding
                                 ? screens.onboarding(ContentViewState::onboardingMessage, openSidebar, sheet)
                                 : defaultOnboarding(ContentViewState::onboardingMessage);
            layers.push_back(
                toolbar(screen, Visibility::hidden, ToolbarPlacement::tabBar).transition(Transition::opacity()));
        }
        if (s->showChangelog.get()) {
            // The content is gathered again on each render while the changelog is shown. Without a
            // manager the version and the notes stay empty, but the card still appears and can be
            // closed.
            ChangelogContent content;
            if (auto manager = s->services().changelogManager) {
                content.versionString = manager->appVersion();
                content.items = manager->changelogEntries();
            }
            content.chatInviteAddress = screens.chatInviteAddress;
            layers.push_back(ChangelogView(std::move(content), [s] { s->changelogGotIt(); })
                                 .zIndex(2500)
                                 .transition(Transition::opacity()));
        }
        if (s->showOrvanixPlayerPrompt.get()) {
            auto adopt = [s] { s->adoptOrvanixPlayer(); };
            auto decline = [s] { s->declineOrvanixPlayer(); };
            AnyView prompt = screens.optInPrompt ? screens.optInPrompt(adopt, decline)
                                                 : OrvanixPlayerOptInPrompt{adopt, decline}.body();
            layers.push_back(
                prompt.accessibilityIdentifier("engineOptIn").zIndex(2550).transition(Transition::opacity()));
        }
        // The theme id is part of the view's identity. Switching themes changes it, so the whole
        // subtree is replaced and colours read from global palettes are picked up anew; view-local
        // state below this point is lost as well. Without a theme manager the identity is the
        // constant "main.".
        std::string themeId = theme.get() ? theme->theme.get().id : std::string();
        return ZStack(layers).id(ID("main." + themeId));
    }

    // The gate has two modes. Before the launch gate has been passed there is no cancel function,
    // so a profile must be confirmed; afterwards the gate serves for switching and can be
    // cancelled. A supplied gate screen receives the mode as well, the default one only sees
    // whether cancel exists.
    AnyView gate() const {
        auto s = state.get();
        const bool switchMode = s->hasPassedLaunchGate.get();
        std::optional<std::function<void()>> cancel;
        if (switchMode) cancel = [s] { s->profileGateCancelled(); };
        auto complete = [s] { s->profileGateCompleted(); };
        AnyView view = screens.profileGate ? screens.profileGate(switchMode, complete, cancel)
                                           : defaultProfileGate(complete, cancel);
        return view.zIndex(4000).transition(Transition::opacity());
    }

    AnyView body() const {
        auto s = state.get();
        std::vector<AnyView> children;
        // While the splash is up and mainContentBuilt is false, nothing is created behind it. Once
        // the flag is set, the content is built under the splash, and it remains after the splash
        // goes. The gate takes the place of the main content rather than covering it, so the tabs
        // do not exist while it is shown.
        if (s->mainContentBuilt.get() || !s->showSplashScreen.get())
            children.push_back(s->showProfileGate.get() ? gate() : mainContentGroup());
        // At 5000 the splash lies above whatever is built beneath it. Its appearance is reported
        // to the state.
        if (s->showSplashScreen.get())
            children.push_back(SplashScreenView().zIndex(5000).transition(Transition::opacity()).onAppear([s] {
                s->splashAppeared();
            }));
        AnyView root = carPlayActiveBannerOverlay(
            ZStack(children).frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded}),
            CarPlayCoordinator::shared());
        // A copy of the pending request, so the binding and the message text describe the same
        // playlist even if the state changes meanwhile.
        std::optional<DefaultVODSelectionRequest> request = s->pendingDefaultVODSelection.get();
        // Dismissing the alert other than by its buttons leaves the request pending.
        Binding<bool> asking([request] { return request.has_value(); }, [](bool) {});
        if (request) {
            root = alert(root, "Set Default VOD Playlist?", asking,
                         {Button("Set Default", [s] { s->answerDefaultVODPrompt(true); }),
                          Button("Not Now", ButtonRole::cancel, [s] { s->answerDefaultVODPrompt(false); })},
                         "Set '" + request->playlistName + "' as the default playlist for Movies and TV Shows?");
        }
        // These handlers sit on the outermost view, so links and scene changes reach the state
        // whether the splash, the gate or the main content is showing.
        return onOpenURL(
            root.onAppear([s] { s->appear(); })
                .onChange(scenePhase.get(), std::function<void(const ScenePhase&)>(
                                                [s](const ScenePhase& phase) { s->scenePhaseChanged(phase); })),
            [s](const foundation::URL& url) { s->openURL(url); });
    }
};

}  // namespace

// An unknown size class differs from compact and therefore shows titles, as the regular one does.
// In compact width they are dropped only at accessibility text sizes.
bool showsTabTitles(std::optional<ui::UserInterfaceSizeClass> horizontalSizeClass, ui::DynamicTypeSize typeSize) {
    if (horizontalSizeClass != ui::UserInterfaceSizeClass::compact) return true;
    return !isAccessibilitySize(typeSize);
}

AnyView TabRootView(std::shared_ptr<ContentViewState> state, ContentViewScreens screens) {
    // Fetched before state is moved from below; the initialisers run left to right, so reading it
    // in the second one would find a null pointer.
    auto tabs = state->tabs();
    return AnyView(TabRoot{ObservedObject<ContentViewState>(std::move(state)),
                           ObservedObject<RootTabState>(tabs),
                           std::move(screens),
                           {},
                           {}});
}

AnyView ContentView(std::shared_ptr<ContentViewState> state, ContentViewScreens screens) {
    // Copied out first because screens is moved into the view before the theme is used. It may be
    // null, which Root checks for.
    auto theme = screens.themeManager;
    return AnyView(Root{ObservedObject<ContentViewState>(std::move(state)),
                        std::move(screens),
                        ObservedObject<ThemeManager>(std::move(theme)),
                        {}});
}

}  // namespace orvane
