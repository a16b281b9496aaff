/*
 * Lets the channel menu's two stores read and write what the live screen's view model keeps. Each
 * store holds that model weakly and locks it for the length of a call, so no list is cached here,
 * and a call that needs the model after it has gone reads empty or does nothing. The factories
 * also subscribe to the model's side and send the store's own objectWillChange for a change heard
 * there, whoever made it; observers then read the store again to learn what is new.
 */
#include "app/views/livescreen/live_tv_channel_preferences_bridge.h"

#include <algorithm>

#include "app/services/livetv/live_tv_view_model.h"

namespace orvane {

std::shared_ptr<LiveTVViewModelChannelPreferences> LiveTVViewModelChannelPreferences::over(
    const std::shared_ptr<LiveTVViewModel>& model) {
    auto store = std::make_shared<LiveTVViewModelChannelPreferences>();
    store->model_ = model;
    if (model) {
        // A change of the view model's preferences is a change of this store's.
        std::weak_ptr<LiveTVViewModelChannelPreferences> weak = store;
        // The store owns this subscription through forwarding_, so it ends with the store. The
        // closure holds the store weakly, since a strong pointer would make the store keep itself
        // alive.
        model->userPreferences()
            .objectWillChange
            .sink([weak](const combine::Void&) {
                if (auto s = weak.lock()) s->objectWillChange.send();
            })
            .store(store->forwarding_);
    }
    return store;
}

std::vector<foundation::UUID> LiveTVViewModelChannelPreferences::favouriteChannelIds() const {
    auto m = model_.lock();
    return m ? m->userPreferences().favouriteChannelIds.get() : std::vector<foundation::UUID>{};
}

std::vector<foundation::UUID> LiveTVViewModelChannelPreferences::hiddenChannelIds() const {
    auto m = model_.lock();
    if (!m) return {};
    // The model keeps hidden ids in an unordered set, so the order of the returned vector means
    // nothing.
    const auto& hidden = m->userPreferences().hiddenChannelIds.get();
    return {hidden.begin(), hidden.end()};
}

std::vector<std::string> LiveTVViewModelChannelPreferences::hiddenCategories() const {
    auto m = model_.lock();
    return m ? m->userPreferences().hiddenCategories.get() : std::vector<std::string>{};
}

void LiveTVViewModelChannelPreferences::addFavourite(const foundation::UUID& id) {
    auto m = model_.lock();
    if (!m) return;
    auto& favourites = m->userPreferences().favouriteChannelIds;
    // An id already listed skips mutate altogether, so it is not stored twice; a new one goes to
    // the end.
    if (std::find(favourites.get().begin(), favourites.get().end(), id) == favourites.get().end())
        favourites.mutate([&](std::vector<foundation::UUID>& v) { v.push_back(id); });
}

void LiveTVViewModelChannelPreferences::removeFavourite(const foundation::UUID& id) {
    auto m = model_.lock();
    if (!m) return;
    m->userPreferences().favouriteChannelIds.mutate(
        [&](std::vector<foundation::UUID>& v) { v.erase(std::remove(v.begin(), v.end(), id), v.end()); });
}

void LiveTVViewModelChannelPreferences::hideChannel(const foundation::UUID& id) {
    auto m = model_.lock();
    if (!m || m->userPreferences().hiddenChannelIds.get().count(id)) return;
    m->userPreferences().hiddenChannelIds.mutate([&](std::unordered_set<foundation::UUID>& s) { s.insert(id); });
}

void LiveTVViewModelChannelPreferences::unhideChannel(const foundation::UUID& id) {
    auto m = model_.lock();
    if (!m || !m->userPreferences().hiddenChannelIds.get().count(id)) return;
    m->userPreferences().hiddenChannelIds.mutate([&](std::unordered_set<foundation::UUID>& s) { s.erase(id); });
}

bool LiveTVViewModelChannelPreferences::isAdultName(const std::string& name) const {
    return LiveTVViewModel::isAdultNamed(name);
}

std::shared_ptr<LiveTVViewModelRecentChannels> LiveTVViewModelRecentChannels::over(
    const std::shared_ptr<LiveTVViewModel>& model) {
    auto store = std::make_shared<LiveTVViewModelRecentChannels>();
    store->model_ = model;
    if (model) {
        std::weak_ptr<LiveTVViewModelRecentChannels> weak = store;
        model->recentChannelsManager()
            .recentChannelsPublisher()
            .sink([weak](const std::vector<Channel>&) {
                if (auto s = weak.lock()) s->objectWillChange.send();
            })
            .store(store->forwarding_);
    }
    return store;
}

bool LiveTVViewModelRecentChannels::contains(const Channel& channel) const {
    auto m = model_.lock();
    if (!m) return false;
    // One local list serves both begin and end. The match is isSameRecentChannel, not the id
    // alone, so a channel that came back under a new id can still be found.
    const auto recent = m->recentChannelsManager().recentChannels();
    return std::any_of(recent.begin(), recent.end(), [&](const Channel& c) { return isSameRecentChannel(c, channel); });
}

void LiveTVViewModelRecentChannels::addChannel(const Channel& channel) {
    auto m = model_.lock();
    if (!m) return;
    // Any one of the three checks keeps the channel out: a channel named "XXX Nights" is refused
    // by its name even when its isAdult flag is not set.
    if (channel.isAdult || LiveTVViewModel::isAdultNamed(channel.name) ||
        LiveTVViewModel::isAdultNamed(channel.category))
        return;
    m->recentChannelsManager().addRecentChannel(channel);
}

void LiveTVViewModelRecentChannels::removeChannel(const Channel& channel) {
    if (auto m = model_.lock()) m->recentChannelsManager().removeRecentChannel(channel);
}

}  // namespace orvane
