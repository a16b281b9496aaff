#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"

namespace orvane {

// Which current playlist a playlist switcher acts on.
enum class PlaylistSwitcherMode { liveTV, vod };

// The panel that lets the user pick the playlist of Live TV or of the movie and series screens in
// place: a header, one row per playlist that can serve the purpose, and an optional button to add
// another. Picking a row switches through the app state (from the environment), confirms with a
// toast and then tells the embedding screen. Main thread only.
struct InlinePlaylistChooser {
    ui::EnvironmentObject<EnhancedIPTVAppState> appState;
    PlaylistSwitcherMode mode = PlaylistSwitcherMode::liveTV;
    std::function<void(foundation::UUID)> onPlaylistChosen;
    std::function<void()> onAddPlaylist;
    ui::State<std::optional<foundation::UUID>> focusedPlaylistId;
    ui::State<bool> isSwitching{false};

    InlinePlaylistChooser(PlaylistSwitcherMode mode, std::function<void(foundation::UUID)> onPlaylistChosen = {},
                          std::function<void()> onAddPlaylist = {})
        : mode(mode), onPlaylistChosen(std::move(onPlaylistChosen)), onAddPlaylist(std::move(onAddPlaylist)) {}

    std::optional<foundation::UUID> currentPlaylistId() const;
    std::vector<MultiPlaylistConfiguration> availablePlaylists() const;

    ui::AnyView body() const;

private:
    void choose(const MultiPlaylistConfiguration& playlist) const;
};

// Whether a playlist is offered for the mode.
bool isListedInPlaylistChooser(const MultiPlaylistConfiguration& playlist, PlaylistSwitcherMode mode);
// The header title and explanation for the mode, with or without a current playlist.
std::string playlistChooserTitle(PlaylistSwitcherMode mode, bool hasCurrentPlaylist);
std::string playlistChooserExplanation(PlaylistSwitcherMode mode);
// The second line of a row: counts from the statistics, else the kind's label.
std::string playlistChooserRowSubtitle(const MultiPlaylistConfiguration& playlist, PlaylistSwitcherMode mode);
// The kind's symbol and label.
std::string playlistKindSymbol(MultiPlaylistSourceType type);
std::string playlistKindLabel(MultiPlaylistSourceType type);

}  // namespace orvane
