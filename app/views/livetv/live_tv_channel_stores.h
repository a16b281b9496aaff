#pragma once

// The shared stores the live overlay's channel menu and compact guide act on: the viewer's
// favourite and hidden channels and hidden categories, and the recent channels. The app's
// preference and recents managers implement these; until one is installed an in-memory store
// answers. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/combine/published.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class ChannelPreferencesStore : public combine::ObservableObject {
public:
    virtual std::vector<foundation::UUID> favouriteChannelIds() const = 0;
    virtual std::vector<foundation::UUID> hiddenChannelIds() const = 0;
    virtual std::vector<std::string> hiddenCategories() const = 0;
    virtual void addFavourite(const foundation::UUID& id) = 0;
    virtual void removeFavourite(const foundation::UUID& id) = 0;
    virtual void hideChannel(const foundation::UUID& id) = 0;
    virtual void unhideChannel(const foundation::UUID& id) = 0;
    // Whether a channel or category name reads as adult content.
    virtual bool isAdultName(const std::string& name) const = 0;

    static std::shared_ptr<ChannelPreferencesStore> shared();
    // Installs `store` (nullptr: a fresh in-memory one) and returns the previous one.
    static std::shared_ptr<ChannelPreferencesStore> install(std::shared_ptr<ChannelPreferencesStore> store);
};

class RecentChannelsStore : public combine::ObservableObject {
public:
    // A recent channel with the same id, the same stream address, or the same guide id when both
    // have one.
    virtual bool contains(const Channel& channel) const = 0;
    virtual void addChannel(const Channel& channel) = 0;
    virtual void removeChannel(const Channel& channel) = 0;

    static std::shared_ptr<RecentChannelsStore> shared();
    static std::shared_ptr<RecentChannelsStore> install(std::shared_ptr<RecentChannelsStore> store);
};

// The in-memory stores: what answers before the app installs its own, and what tests use.
class InMemoryChannelPreferences final : public ChannelPreferencesStore {
public:
    combine::Published<std::vector<foundation::UUID>> favourites{this};
    combine::Published<std::vector<foundation::UUID>> hidden{this};
    combine::Published<std::vector<std::string>> hiddenCategoryTitles{this};
    // Adult names: matched ignoring case as whole words of a name.
    std::vector<std::string> adultWords{"adult", "xxx", "18+"};

    std::vector<foundation::UUID> favouriteChannelIds() const override { return favourites.get(); }
    std::vector<foundation::UUID> hiddenChannelIds() const override { return hidden.get(); }
    std::vector<std::string> hiddenCategories() const override { return hiddenCategoryTitles.get(); }
    void addFavourite(const foundation::UUID& id) override;
    void removeFavourite(const foundation::UUID& id) override;
    void hideChannel(const foundation::UUID& id) override;
    void unhideChannel(const foundation::UUID& id) override;
    bool isAdultName(const std::string& name) const override;
};

class InMemoryRecentChannelsStore final : public RecentChannelsStore {
public:
    combine::Published<std::vector<Channel>> channels{this};

    bool contains(const Channel& channel) const override;
    void addChannel(const Channel& channel) override;
    void removeChannel(const Channel& channel) override;
};

}  // namespace orvane
