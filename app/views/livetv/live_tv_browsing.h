#pragma once

// What the channel list reads of the live-TV state and asks of it. The live-TV view model
// implements it (or is adapted to it); tests use a fake. Main thread only.

#include <optional>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class LiveTVBrowsing : public combine::ObservableObject {
public:
    ~LiveTVBrowsing() override = default;

    combine::Published<std::optional<Category>> selectedCategory{this, std::nullopt};
    combine::Published<std::optional<Channel>> selectedChannel{this, std::nullopt};
    combine::Published<std::optional<Channel>> miniPlayerChannel{this, std::nullopt};
    combine::Published<std::vector<Channel>> selectedCategoryChannels{this};
    combine::Published<bool> isLoadingChannels{this, false};
    // The playlist being browsed in place of the active one.
    combine::Published<std::optional<foundation::UUID>> browsingPlaylistId{this, std::nullopt};

    virtual void selectCategory(const Category& category) = 0;
    virtual void rememberTuneInCategory(const Channel& channel) = 0;
    virtual void channelDidAppear(const Channel& channel) = 0;
    virtual void resetStateForPlaylistChange() = 0;
    virtual dispatch::Task<void> loadChannels() = 0;

    // The configured playlists in the user's order, the one live TV uses, and the app state's
    // current live playlist (the switcher's fallback name).
    virtual std::vector<MultiPlaylistConfiguration> playlists() const = 0;
    virtual std::optional<foundation::UUID> activeLiveTVPlaylistId() const = 0;
    virtual std::optional<MultiPlaylistConfiguration> currentLiveTVPlaylist() const = 0;
};

}  // namespace orvane
