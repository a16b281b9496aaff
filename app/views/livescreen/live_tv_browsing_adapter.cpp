/*
 * Copies the view model's published values into the list's own observable properties and passes
 * the list's requests back to the model. Most state flows one way, from model to mirror; the
 * browsed playlist flows both ways, so both directions compare before writing. A request locks the
 * weak model reference for the length of the call, and what it changes returns through the
 * subscriptions. List preferences are built on demand over the profile's key-value store.
 */
#include "app/views/livescreen/live_tv_browsing_adapter.h"

#include <unordered_map>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

// The model is held strongly only while the constructor runs; model_ keeps a weak reference. A
// null model gives an adapter with default values whose requests do nothing.
LiveTVBrowsingAdapter::LiveTVBrowsingAdapter(std::shared_ptr<LiveTVViewModel> model) : model_(model) {
    // Each publisher sends its current value first, so the mirror starts in step. The sinks hold
    // the adapter raw: they are the adapter's own and end with it.
    if (!model) return;
    auto& m = *model;
    m.selectedCategory.publisher()
        .sink([this](const std::optional<Category>& v) { selectedCategory = v; })
        .store(subscriptions_);
    m.selectedChannel.publisher()
        .sink([this](const std::optional<Channel>& v) {
            // An empty selection leaves the remembered id alone. It is set before the selection,
            // so an observer told of the new channel already reads the matching id.
            if (v) lastPlayed_ = v->id;
            selectedChannel = v;
        })
        .store(subscriptions_);
    m.miniPlayerChannel.publisher()
        .sink([this](const std::optional<Channel>& v) { miniPlayerChannel = v; })
        .store(subscriptions_);
    m.selectedCategoryChannels.publisher()
        .sink([this](const std::vector<Channel>& v) { selectedCategoryChannels = v; })
        .store(subscriptions_);
    m.isLoadingChannels.publisher().sink([this](const bool& v) { isLoadingChannels = v; }).store(subscriptions_);
    m.browsingPlaylistId.publisher()
        .sink([this](const std::optional<foundation::UUID>& v) {
            // When pushBrowsingPlaylist() writes the model, the same id comes back here; the
            // comparison keeps that echo from announcing a second change to the list.
            if (browsingPlaylistId.get() != v) browsingPlaylistId = v;
        })
        .store(subscriptions_);
}

// The cache shares ownership of the adapters. Entries of expired models are swept at the next call
// with a non-null model, so an adapter may outlast its model until then.
std::shared_ptr<LiveTVBrowsingAdapter> LiveTVBrowsingAdapter::forModel(const std::shared_ptr<LiveTVViewModel>& model) {
    static std::unordered_map<const LiveTVViewModel*, std::shared_ptr<LiveTVBrowsingAdapter>> adapters;
    if (!model) return nullptr;
    // Sweeping before the lookup matters because the key is a bare address: a new model may be
    // allocated where a dead one was and must not receive its adapter.
    for (auto it = adapters.begin(); it != adapters.end();)
        it = it->second->model_.expired() ? adapters.erase(it) : std::next(it);
    auto& entry = adapters[model.get()];
    if (!entry || entry->model() != model) entry = std::make_shared<LiveTVBrowsingAdapter>(model);
    return entry;
}

void LiveTVBrowsingAdapter::selectCategory(const Category& category) {
    if (auto m = model()) m->selectCategory(category);
}

void LiveTVBrowsingAdapter::rememberTuneInCategory(const Channel& channel) {
    if (auto m = model()) m->rememberTuneInCategory(channel.id);
}

void LiveTVBrowsingAdapter::channelDidAppear(const Channel& channel) {
    if (auto m = model()) m->channelDidBecomeVisible(channel);
}

// Brings the model up to the id the list has set on this adapter. An equal id is not written, so
// calling this repeatedly is harmless.
void LiveTVBrowsingAdapter::pushBrowsingPlaylist() {
    auto m = model();
    if (!m) return;
    const auto wanted = browsingPlaylistId.get();
    if (m->browsingPlaylistId.get() != wanted) m->browsingPlaylistId = wanted;
}

void LiveTVBrowsingAdapter::resetStateForPlaylistChange() {
    // The id goes first, so the model already has the new playlist when it resets.
    pushBrowsingPlaylist();
    if (auto m = model()) m->resetStateForPlaylistChange();
}

dispatch::Task<void> LiveTVBrowsingAdapter::loadChannels() {
    // Pushed here too, so a load that no reset preceded still uses the list's playlist.
    pushBrowsingPlaylist();
    // The load holds the view model it runs on.
    if (auto m = model()) co_await m->loadLiveTVChannels(false);
}

// A model that is gone, or one without a playlist manager, reads the same as having no playlists.
std::vector<MultiPlaylistConfiguration> LiveTVBrowsingAdapter::playlists() const {
    auto m = model();
    if (m && m->playlistManager()) return m->playlistManager()->playlists();
    return {};
}

std::optional<foundation::UUID> LiveTVBrowsingAdapter::activeLiveTVPlaylistId() const {
    auto m = model();
    if (m && m->playlistManager()) return m->playlistManager()->activeLiveTVPlaylistId();
    return std::nullopt;
}

std::optional<MultiPlaylistConfiguration> LiveTVBrowsingAdapter::currentLiveTVPlaylist() const {
    auto m = model();
    if (m && m->appState()) return m->appState()->currentLiveTVPlaylist.get();
    return std::nullopt;
}

// The profile active at the first call is the one used for the adapter's whole life. The raw
// preferences pointer is needed only during construction, while m keeps its owner alive.
std::shared_ptr<LiveTVListPreferences> LiveTVBrowsingAdapter::listPreferences() {
    if (!listPreferences_) {
        auto m = model();
        listPreferences_ = std::make_shared<ProfileLiveTVListPreferences>(ProfileDefaults::active(),
                                                                          m ? &m->userPreferences() : nullptr);
    }
    return listPreferences_;
}

ProfileLiveTVListPreferences::ProfileLiveTVListPreferences(ProfileDefaults defaults, LiveTVPreferences* livePreferences)
    : defaults_(std::move(defaults)) {
    // Reads go through the member because the parameter has been moved from. The store must be
    // set; an absent key leaves the list at its default.
    if (auto order = defaults_.store->stringArray(defaults_.key(categoryOrderKey))) categoryOrder = *order;
    if (auto hidden = defaults_.store->stringArray(defaults_.key(hiddenCategoriesKey))) hiddenCategories = *hidden;
    if (livePreferences)
        livePreferences->hiddenChannelIds.publisher()
            .sink([this](const std::unordered_set<foundation::UUID>& ids) { hiddenChannelIds = ids; })
            .store(subscriptions_);
}

// Replaces the whole stored array under the profile's form of the key; nothing is merged.
void ProfileLiveTVListPreferences::store(const std::string& key, const std::vector<std::string>& value) {
    foundation::DefaultsValue::Array array;
    for (const auto& s : value) array.emplace_back(s);
    defaults_.store->set(defaults_.key(key), foundation::DefaultsValue(std::move(array)));
}

// Deletes the entry instead of storing an empty array, so a later read finds no value at all.
void ProfileLiveTVListPreferences::remove(const std::string& key) { defaults_.store->removeObject(defaults_.key(key)); }

}  // namespace orvane
