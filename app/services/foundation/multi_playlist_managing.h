#pragma once

#include <optional>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "platform/combine/publisher.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// The playlist hub as the app state, the fresh-install guard and the guide checks use it. The
// playlist manager implements it; tests hand in fakes. Everything is called on the main executor.
class MultiPlaylistManaging {
public:
    virtual ~MultiPlaylistManaging() = default;

    // Returns once the first load of the configured playlists has finished.
    virtual dispatch::Task<void> waitForInitialization() = 0;

    // The playlist whose id is the active Live TV id, if any.
    virtual dispatch::Task<std::optional<MultiPlaylistConfiguration>> activeLiveTVPlaylist() = 0;
    // The default VOD playlist, falling back to the first VOD-capable one.
    virtual dispatch::Task<std::optional<MultiPlaylistConfiguration>> defaultVODPlaylist() = 0;

    // Published values: the current value, and a publisher that sends the current value to a new
    // subscriber and then every change.
    virtual std::optional<foundation::UUID> activeLiveTVPlaylistId() const = 0;
    virtual combine::AnyPublisher<std::optional<foundation::UUID>> activeLiveTVPlaylistIdPublisher() const = 0;
    virtual std::optional<foundation::UUID> defaultVODPlaylistId() const = 0;
    virtual combine::AnyPublisher<std::optional<foundation::UUID>> defaultVODPlaylistIdPublisher() const = 0;
    virtual std::vector<MultiPlaylistConfiguration> playlists() const = 0;
    virtual combine::AnyPublisher<std::vector<MultiPlaylistConfiguration>> playlistsPublisher() const = 0;

    // Sends a playlist after its editor preferences changed; never fails.
    virtual combine::AnyPublisher<MultiPlaylistConfiguration> editorPreferencesUpdated() const = 0;

    // Never throw: failures are logged by the manager.
    virtual dispatch::Task<void> setActiveLiveTVPlaylist(foundation::UUID id) = 0;
    virtual dispatch::Task<void> setDefaultVODPlaylist(foundation::UUID id) = 0;
    virtual dispatch::Task<void> performPostLaunchInitialization() = 0;
    virtual dispatch::Task<void> loadPlaylists() = 0;
    virtual dispatch::Task<void> loadActiveSelection() = 0;
};

}  // namespace orvane
