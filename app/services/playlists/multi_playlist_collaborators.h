#pragma once

// The services outside the playlist hub that it calls: the guide-source registry, the iCloud sync
// manager, the home screen and section order, the review prompt, the Plex client and the add-on
// live-TV service. Each is a small interface holding only the members the hub uses; the shell
// installs the real ones, tests install fakes, and a missing one does nothing. All are called on
// the main executor.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/playlist_source.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// The guide sources assigned to playlists.
class PlaylistGuideSources {
public:
    virtual ~PlaylistGuideSources() = default;
    // The number of guide sources that apply to the playlist.
    virtual std::size_t sourceCount(const foundation::UUID& playlistId) = 0;
    // The URL of the playlist's primary guide source, else `embeddedURL` unless it is empty,
    // dismissed by the user or already a stored source.
    virtual std::optional<std::string> epgURL(const foundation::UUID& playlistId,
                                              const std::optional<std::string>& embeddedURL) = 0;
    // A guide URL the user typed for a playlist; `previousURL` is the one it replaces.
    virtual bool registerUserSource(const MultiPlaylistConfiguration& playlist, const std::string& url,
                                    const std::optional<std::string>& previousURL) = 0;
    // A guide URL found in a playlist (saved with the "system" origin).
    virtual void autoAddSource(const MultiPlaylistConfiguration& playlist, const std::string& url) = 0;
    // Whether the user deleted this guide URL (compared trimmed, exactly).
    virtual bool isDismissed(const std::string& trimmedURL) = 0;
    // The URLs of the guide sources that apply to the playlist, in the registry's order.
    virtual std::vector<std::string> sourceURLs(const foundation::UUID& playlistId) {
        (void)playlistId;
        return {};
    }
    // Moves the embedded and custom guide URLs of the playlists into guide sources, once per
    // playlist; saved under the origin bound by the caller. Never fails.
    virtual void migrateLegacyEPGURLs(const std::vector<MultiPlaylistConfiguration>& playlists) { (void)playlists; }
};

// The guide refresh of one guide source; handles its own failures.
class PlaylistGuideRefreshing {
public:
    virtual ~PlaylistGuideRefreshing() = default;
    virtual dispatch::Task<void> performEPGUpdate(std::optional<std::string> url, bool manual) = 0;
};

// The app's toasts.
class PlaylistToasts {
public:
    virtual ~PlaylistToasts() = default;
    virtual void showInfo(const std::string& title, double duration) = 0;
    virtual void showSuccess(const std::string& title, double duration) = 0;
    virtual void showError(const std::string& title, double duration) = 0;
};

// The iCloud record of each playlist.
class PlaylistCloudSync {
public:
    virtual ~PlaylistCloudSync() = default;
    virtual void clearUserDeletedStatus(const foundation::UUID& playlistId) = 0;
    virtual dispatch::Task<void> syncPlaylist(MultiPlaylistConfiguration playlist) = 0;
};

// The screens around the playlists: section order, home rows and the review prompt.
class PlaylistAppSurfaces {
public:
    virtual ~PlaylistAppSurfaces() = default;
    virtual void updateSectionOrder(const std::vector<MultiPlaylistConfiguration>& playlists) = 0;
    virtual void removeHomeRows(const foundation::UUID& playlistId) = 0;
    virtual void invalidateHomeRows(const foundation::UUID& playlistId) = 0;
    virtual void requestReviewIfNeeded() = 0;
};

// One server of the user's Plex account, its connections already in priority order.
struct PlexAccountServer {
    struct Connection {
        std::string uri;
        bool local = false;
        bool relay = false;
    };
    std::string name;
    std::optional<std::string> accessToken;
    std::vector<Connection> prioritizedConnections;
};

// The Plex client as the hub's Plex load uses it.
class PlexConnecting {
public:
    virtual ~PlexConnecting() = default;
    // Returns when the server at `serverURL` answers for `token`; throws IPTVError (or a URL error
    // when it cannot be reached) otherwise.
    virtual dispatch::Task<void> verifyConnection(std::string serverURL, std::string token) = 0;
    // The server's identity request; throws when it does not answer.
    virtual dispatch::Task<void> fetchIdentity(std::string serverURL, std::string token) = 0;
    // The servers of the account, in the account's order.
    virtual dispatch::Task<std::vector<PlexAccountServer>> fetchServers(std::string accountToken) = 0;
    // The account token Plex sign-in keeps; empty when signed out.
    virtual std::string accountToken() = 0;
};

// The sign-in state of the user's account as the account sync knows it.
class AddonAccountState {
public:
    virtual ~AddonAccountState() = default;
    // The sign-in state is known (until then nothing is decided from it).
    virtual bool hasResolvedAuthState() = 0;
    virtual bool isAuthenticated() = 0;
};

// One enabled add-on as the hub needs to know it.
struct EnabledAddon {
    std::string manifestUrl;
    std::string displayName;
    bool servesStreams = false;    // the manifest lists a "stream" resource
    bool hasLiveCatalogs = false;  // at least one catalogue carries live channels
};

// The add-on manager and its live-TV service.
class AddonLiveTVLoading {
public:
    virtual ~AddonLiveTVLoading() = default;
    virtual dispatch::Task<PlaylistData> loadPlaylistData(PlaylistSource source) = 0;
    virtual std::vector<EnabledAddon> enabledAddons() = 0;
};

}  // namespace orvane
