#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_list_preferences.h"
#include "app/views/livetv/modern_channel_row_content.h"
#include "platform/ui/controls.h"
#include "platform/ui/observation.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// Makes the whole row area tappable and adds no pressed look.
struct CustomChannelButtonStyle {
    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

// One tappable row of the channel list: selects its channel, dims hidden channels and keeps which
// programme card is highlighted. Redrawn only when its compared fields change.
struct ModernChannelRow {
    Channel channel;
    LiveTVFocusBinding focusedElement;
    std::function<void(const Channel&)> onSelect;
    std::function<void(const Channel&)> onEPGRequested;
    std::function<void()> onMoveToCategories;
    std::function<void(const EPGProgram&, const Channel&)> onSelectNextProgram;
    bool isCurrentlyPlaying = false;
    bool isFirstInList = false;
    bool forceShowDescription = false;
    bool useChannelHeroMode = false;
    bool isHidden = false;
    ui::State<ProgramFocusTarget> highlightedProgram{ProgramFocusTarget::current};
    ui::Environment<LiveTVFocusUpKey> liveTVFocusUp;

    bool showDescription() const { return forceShowDescription || !useChannelHeroMode; }
    bool isRowFocused() const;

    bool operator==(const ModernChannelRow& o) const {
        return channel.id == o.channel.id && isCurrentlyPlaying == o.isCurrentlyPlaying &&
               isFirstInList == o.isFirstInList && forceShowDescription == o.forceShowDescription &&
               isHidden == o.isHidden && useChannelHeroMode == o.useChannelHeroMode &&
               channel.currentProgram == o.channel.currentProgram && channel.nextProgram == o.channel.nextProgram;
    }

    ui::AnyView body() const;
};

// The scrolling column of channel rows of a category: marks the playing channel's row and brings it
// to the middle whenever the section comes on screen.
struct ModernChannelListSection {
    LiveTVFocusBinding focusedElement;
    std::shared_ptr<const std::vector<Channel>> channels;
    std::function<void(const Channel&)> onChannelSelect;
    std::function<void(const Channel&)> onEPGRequested;
    std::function<void()> onMoveToCategories;
    std::function<void(const EPGProgram&, const Channel&)> onSelectNextProgram;
    std::function<void(const Channel&)> onChannelAppear;
    std::optional<Channel> selectedChannel;
    bool isSidebarOpen = false;
    bool alwaysExpandOnFocus = false;
    ui::ObservedObject<LiveTVListPreferences> userPreferences;

    ui::AnyView body() const;
};

}  // namespace orvane
