/*
 * Builds a channel's long-press menu from the shared preference and recents stores. The entries
 * are worked out first as titles, image names and actions, and the view function only wraps each
 * in a button, so the menu's rules can be tested without any UI. The actions keep the stores that
 * were current when the menu was built.
 */
#include "app/views/livetv/channel_context_menu.h"

#include <algorithm>

#include "app/views/livetv/live_tv_channel_stores.h"
#include "platform/ui/ui.h"

namespace orvane {

namespace {

bool containsId(const std::vector<foundation::UUID>& ids, const foundation::UUID& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<ChannelContextMenuEntry> channelContextMenuEntries(const Channel& channel) {
    auto preferences = ChannelPreferencesStore::shared();
    auto recents = RecentChannelsStore::shared();
    // Copied, as the whole channel is for the recents actions, because an action can run after the
    // caller's channel is gone.
    const auto id = channel.id;
    std::vector<ChannelContextMenuEntry> entries;

    const bool favourite = containsId(preferences->favouriteChannelIds(), id);
    entries.push_back({favourite ? "Remove from Favourites" : "Add to Favourites", favourite ? "star.slash" : "star",
                       [preferences, id] {
                           if (containsId(preferences->favouriteChannelIds(), id))
                               preferences->removeFavourite(id);
                           else
                               preferences->addFavourite(id);
                       }});

    if (recents->contains(channel)) {
        entries.push_back(
            {"Remove from Recents", "clock.badge.xmark", [recents, channel] { recents->removeChannel(channel); }});
    } else {
        // Asked only for a channel that is not recent, so an adult channel already in recents can
        // still be removed. Any one of flag, name or category is enough: an unflagged channel in
        // the category "Adult | 18+" gets two entries, not three.
        const bool adult =
            channel.isAdult || preferences->isAdultName(channel.name) || preferences->isAdultName(channel.category);
        if (!adult)
            entries.push_back({"Add to Recents", "clock", [recents, channel] { recents->addChannel(channel); }});
    }

    const bool hidden = containsId(preferences->hiddenChannelIds(), id);
    entries.push_back({hidden ? "Show Channel" : "Hide Channel", hidden ? "eye" : "eye.slash", [preferences, id] {
                           if (containsId(preferences->hiddenChannelIds(), id))
                               preferences->unhideChannel(id);
                           else
                               preferences->hideChannel(id);
                       }});
    return entries;
}

std::vector<ui::AnyView> channelContextMenuItems(const Channel& channel) {
    std::vector<ui::AnyView> items;
    for (auto& entry : channelContextMenuEntries(channel))
        items.push_back(ui::Button(entry.title, entry.systemImage, entry.action));
    return items;
}

}  // namespace orvane
