#pragma once

// The two drop-down menus that switch the playlist feeding a screen: the styled one of the guide
// layouts, movies and series and multiview (shown only when there is a choice), and the plain one
// of the channel list (whose caller may take over the selection and what counts as current).
// Main executor only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class EnhancedIPTVAppState;

enum class PlaylistSwitcherMode { liveTV, vod };

// The playlists a switcher lists for a mode, in stored order.
std::vector<MultiPlaylistConfiguration> switcherPlaylists(const std::vector<MultiPlaylistConfiguration>& all,
                                                          PlaylistSwitcherMode mode);
// The system symbol shown for a playlist's kind.
const char* playlistKindSymbol(MultiPlaylistSourceType type);
// The available playlists with the current one (when listed) moved to the front.
std::vector<MultiPlaylistConfiguration> currentFirst(std::vector<MultiPlaylistConfiguration> available,
                                                     const std::optional<foundation::UUID>& currentId);
// Switches the app state's playlist of the mode, confirms with a toast, then tells the caller.
dispatch::Task<void> switchSwitcherPlaylist(std::shared_ptr<EnhancedIPTVAppState> appState, PlaylistSwitcherMode mode,
                                            MultiPlaylistConfiguration playlist,
                                            std::function<void(foundation::UUID)> onPlaylistChanged);

struct IOSPlaylistSwitcherMenu {
    ui::EnvironmentObject<EnhancedIPTVAppState> appState;
    PlaylistSwitcherMode mode = PlaylistSwitcherMode::liveTV;
    std::function<void(foundation::UUID)> onPlaylistChanged = nullptr;
    bool toolbarIcon = false;
    bool fullWidth = false;
    // The manager's list as last published, so a change of it re-renders the menu.
    ui::State<std::optional<std::vector<MultiPlaylistConfiguration>>> observedPlaylists{std::nullopt};

    std::vector<MultiPlaylistConfiguration> availablePlaylists() const;
    std::vector<MultiPlaylistConfiguration> orderedPlaylists() const;
    std::optional<foundation::UUID> currentPlaylistId() const;
    std::string currentPlaylistName() const;
    void select(const MultiPlaylistConfiguration& playlist) const;
    ui::AnyView body() const;

private:
    ui::AnyView row(const MultiPlaylistConfiguration& playlist) const;
    ui::AnyView label() const;
};

struct PlaylistSwitcherMenu {
    ui::EnvironmentObject<EnhancedIPTVAppState> appState;
    PlaylistSwitcherMode mode = PlaylistSwitcherMode::liveTV;
    std::function<void(foundation::UUID)> onPlaylistChanged = nullptr;
    std::function<void(const MultiPlaylistConfiguration&)> customSelectionAction = nullptr;
    std::optional<foundation::UUID> customCurrentPlaylistId = std::nullopt;
    std::optional<std::string> customCurrentPlaylistName = std::nullopt;
    ui::State<std::optional<std::vector<MultiPlaylistConfiguration>>> observedPlaylists{std::nullopt};

    std::vector<MultiPlaylistConfiguration> availablePlaylists() const;
    std::optional<foundation::UUID> currentPlaylistId() const;
    std::string currentPlaylistName() const;
    void select(const MultiPlaylistConfiguration& playlist) const;
    ui::AnyView body() const;

private:
    ui::AnyView row(const MultiPlaylistConfiguration& playlist) const;
};

}  // namespace orvane
