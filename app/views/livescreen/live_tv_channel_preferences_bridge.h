#pragma once

// The channel menu's favourite and hidden channels as the live screen's view model keeps them: a
// channel hidden or made a favourite from a row's menu is hidden or a favourite in the lists the
// view model builds, which follow at once. Main thread only.

#include <memory>

#include "app/views/livetv/live_tv_channel_stores.h"
#include "platform/combine/cancellable.h"

namespace orvane {

class LiveTVViewModel;

class LiveTVViewModelChannelPreferences final : public ChannelPreferencesStore {
public:
    // Holds the view model weakly: once it has gone the store reads empty and writes nothing.
    static std::shared_ptr<LiveTVViewModelChannelPreferences> over(const std::shared_ptr<LiveTVViewModel>& model);

    std::vector<foundation::UUID> favouriteChannelIds() const override;
    std::vector<foundation::UUID> hiddenChannelIds() const override;
    std::vector<std::string> hiddenCategories() const override;
    void addFavourite(const foundation::UUID& id) override;
    void removeFavourite(const foundation::UUID& id) override;
    void hideChannel(const foundation::UUID& id) override;
    void unhideChannel(const foundation::UUID& id) override;
    bool isAdultName(const std::string& name) const override;

private:
    std::weak_ptr<LiveTVViewModel> model_;
    combine::CancellableSet forwarding_;
};

// The channel menu's recent channels as the live screen's view model keeps them: a channel added or
// removed from a row's menu is in or out of the view model's Recent category at once. Main thread.
class LiveTVViewModelRecentChannels final : public RecentChannelsStore {
public:
    // Holds the view model weakly: once it has gone the store reads empty and writes nothing.
    static std::shared_ptr<LiveTVViewModelRecentChannels> over(const std::shared_ptr<LiveTVViewModel>& model);

    bool contains(const Channel& channel) const override;
    // Adult channels are never added, as the view model keeps them out of Recent.
    void addChannel(const Channel& channel) override;
    void removeChannel(const Channel& channel) override;

private:
    std::weak_ptr<LiveTVViewModel> model_;
    combine::CancellableSet forwarding_;
};

}  // namespace orvane
