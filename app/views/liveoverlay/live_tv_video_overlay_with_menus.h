#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/services/livetv/live_tv_types.h"
#include "app/views/liveoverlay/live_tv_video_overlay_with_menus_model.h"
#include "app/views/livetv/category_browse_panel.h"
#include "app/views/livetv/live_tv_browsing.h"
#include "app/views/livetv/live_tv_channel_stores.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_guide_model.h"
#include "app/views/livetv/live_tv_list_preferences.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The menu layer the live-TV screen lays over the playing video while the user browses: the clock
// in the top-trailing corner, a back button top-leading when there is a back action, and along
// the bottom-leading edge the category browse panel when the view is wide (900 points or more)
// and not vertically compact, else the compact guide. While on screen it keeps the guide of the
// selected category fresh and the active category valid. Escape goes back as the back button does.
// Main thread only.
struct LiveTVVideoOverlayWithMenus {
    static constexpr double compactWidthLimit = 900;
    static constexpr double refreshStartDelay = 0.5;

    ui::Binding<SidebarTab> currentTab;  // carried for the creator
    ui::Binding<bool> showSidebar;
    LiveTVFocusBinding focusedElement;
    ui::Binding<bool> nowPlayingOverlayVisible;  // carried
    ui::Binding<Category> activeCategory;
    ui::ObservedObject<LiveTVOverlayMenusModel> viewModel;
    bool isPlaying = false;
    std::function<void(const Channel&)> selectChannel;
    std::function<void()> enterEPGMode;
    std::function<void()> onNowPlayingCardSelect;  // carried
    std::function<void()> onBack;                  // none: no back button
    ui::Binding<SidebarTab> selection;             // carried
    bool isBrowsingMode = false;
    std::function<void()> onCloseGuide;
    std::function<void()> onGuideOpened;

    // The two menu forms' models and the preferences they read.
    ui::ObservedObject<LiveTVBrowsing> browsing;
    ui::ObservedObject<LiveTVGuideModel> guide;
    ui::ObservedObject<LiveTVListPreferences> listPreferences;
    ui::ObservedObject<ChannelPreferencesStore> channelPreferences;
    std::shared_ptr<ProgramReminderScheduling> reminders;

    ui::Environment<ui::VerticalSizeClassKey> verticalSizeClass;
    ui::State<double> overlayWidth{0.0};

    // The delayed start of the guide refresh, withdrawn when the view goes before it runs.
    struct RefreshStart {
        dispatch::WorkItem pending;
    };
    ui::State<std::shared_ptr<RefreshStart>> refreshStart{std::make_shared<RefreshStart>()};

    bool usesCompactGuide() const;

    // The lifecycle hooks and the category repair, as the body wires them.
    void appeared() const;
    void disappeared() const;
    void categoriesChanged(const std::vector<Category>& categories) const;

    ui::AnyView body() const;

private:
    ui::AnyView menus() const;
    const std::shared_ptr<RefreshStart>& refreshHolder() const;
};

}  // namespace orvane
