#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/views/livetv/live_tv_focus.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The channel list of the playback area: the playlist's name and badge above the category column
// and the selected category's channels with their programmes now and next; a press plays the
// channel. When it appears, focus goes to a row: the channel that played last if it is listed,
// else the first one. Main thread only.
class ProgramReminderScheduling;

struct LiveTVContainerGuideList {
    ui::ObservedObject<LiveTVViewModel> viewModel;
    LiveTVFocusBinding focusedElement;
    ui::Binding<Category> activeCategory;
    ui::Binding<bool> showSidebar;
    bool isOnboarding = false;
    std::string focusNamespace;
    std::optional<std::pair<std::string, std::string>> activePlaylistDisplay;  // name, badge
    bool isVideoPlaying = false;
    std::function<void(const Channel&)> selectChannel;
    std::function<void()> enterEPGMode;
    // Whether focus has been put on a row since the list appeared.
    ui::State<bool> initialFocusPlaced{false};
    // The programme reminders the rows offer; none: no reminder dialog.
    std::shared_ptr<ProgramReminderScheduling> reminders;

    // Moves focus to the row it should start on, unless it is on a row or elsewhere already;
    // true when a row was there to take it.
    bool placeInitialFocus() const;

    ui::AnyView body() const;
};

// The programme guide of EPG mode: each channel's programme on now; choosing one hands it on.
// Exit leaves the mode, the categories button leaves it and opens the sidebar, and the screen's
// back trigger leaves it too.
struct LiveTVContainerFullGuide {
    ui::ObservedObject<LiveTVViewModel> viewModel;
    std::function<void(const EPGProgram&, const Channel&)> onProgramSelect;
    std::function<void()> onExit;
    std::function<void()> onOpenSidebar;
    ui::Binding<bool> triggerBack;

    ui::AnyView body() const;
};

// The screen's backdrop while no video shows: the theme's two page colours, corner to corner.
ui::AnyView liveTVContainerBackground(bool isVisible);

}  // namespace orvane
