#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/ui/view.h"

namespace orvane {

// One entry of a channel's long-press menu.
struct ChannelContextMenuEntry {
    std::string title;
    std::string systemImage;
    std::function<void()> action;
};

// Favourite, recents (left out for an adult channel that is not recent) and visibility, acting on
// the shared stores. Titles follow the state when the menu is built; the favourite and visibility
// actions look again when chosen, so an old menu still toggles the current state. Main thread.
std::vector<ChannelContextMenuEntry> channelContextMenuEntries(const Channel& channel);
std::vector<ui::AnyView> channelContextMenuItems(const Channel& channel);

}  // namespace orvane
