#pragma once

// The live-TV view model as the channel list sees it: its selection, the selected category's
// channels, the loading flag and the browsed playlist mirrored into the list's interface, and the
// list's requests handed on. One adapter per view model (shared by every list of the screen, kept
// while the view model lives), so what it remembers outlives a list that leaves the screen. It
// holds the view model weakly; once that is gone its requests do nothing. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playback/profile_scope.h"
#include "app/views/livetv/live_tv_browsing.h"
#include "app/views/livetv/live_tv_list_preferences.h"
#include "platform/combine/cancellable.h"

namespace orvane {

class LiveTVBrowsingAdapter final : public LiveTVBrowsing {
public:
    explicit LiveTVBrowsingAdapter(std::shared_ptr<LiveTVViewModel> model);

    // The adapter of `model`, made on first use and kept while the view model lives.
    static std::shared_ptr<LiveTVBrowsingAdapter> forModel(const std::shared_ptr<LiveTVViewModel>& model);

    std::shared_ptr<LiveTVViewModel> model() const { return model_.lock(); }
    // The channel that played last (kept after the player closes and the selection clears).
    std::optional<foundation::UUID> lastPlayedChannelId() const { return lastPlayed_; }
    // The list preferences of the active profile, made on first use.
    std::shared_ptr<LiveTVListPreferences> listPreferences();

    void selectCategory(const Category& category) override;
    void rememberTuneInCategory(const Channel& channel) override;
    void channelDidAppear(const Channel& channel) override;
    void resetStateForPlaylistChange() override;
    dispatch::Task<void> loadChannels() override;

    std::vector<MultiPlaylistConfiguration> playlists() const override;
    std::optional<foundation::UUID> activeLiveTVPlaylistId() const override;
    std::optional<MultiPlaylistConfiguration> currentLiveTVPlaylist() const override;

private:
    // The list writes the browsed playlist on itself before asking for a reset and a load.
    void pushBrowsingPlaylist();

    std::weak_ptr<LiveTVViewModel> model_;
    std::optional<foundation::UUID> lastPlayed_;
    std::shared_ptr<LiveTVListPreferences> listPreferences_;
    std::vector<combine::AnyCancellable> subscriptions_;
};

// The channel list's preferences in a profile's store: the category order and hidden categories
// are read at creation and written back by the list; the hidden channels follow the live-TV
// preferences when given (only subscribed to, never kept). Main thread only.
class ProfileLiveTVListPreferences final : public LiveTVListPreferences {
public:
    explicit ProfileLiveTVListPreferences(ProfileDefaults defaults, LiveTVPreferences* livePreferences = nullptr);

protected:
    void store(const std::string& key, const std::vector<std::string>& value) override;
    void remove(const std::string& key) override;

private:
    ProfileDefaults defaults_;
    std::vector<combine::AnyCancellable> subscriptions_;
};

}  // namespace orvane
