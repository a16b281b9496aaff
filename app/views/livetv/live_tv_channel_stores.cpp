/*
 * Keeps one process-wide instance of each store behind `shared()` and `install()`, and supplies
 * the in-memory versions that fill the place until something else is installed. Both accessors go
 * through the same `slot` template, so reading and replacing act on a single pointer per store
 * type. The in-memory stores hold plain vectors in published fields and change them through
 * `mutate`, searching linearly.
 */
#include "app/views/livetv/live_tv_channel_stores.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

template <class T>
std::shared_ptr<T>& slot(std::shared_ptr<T> (*makeDefault)()) {
    // The static exists once per store type and is filled on the first call; the maker passed on
    // later calls is ignored.
    static std::shared_ptr<T> installed = makeDefault();
    return installed;
}

std::shared_ptr<ChannelPreferencesStore> makePreferences() { return std::make_shared<InMemoryChannelPreferences>(); }
std::shared_ptr<RecentChannelsStore> makeRecents() { return std::make_shared<InMemoryRecentChannelsStore>(); }

// The `unsigned char` parameter matters: passing a negative `char` to `tolower` is undefined.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

std::shared_ptr<ChannelPreferencesStore> ChannelPreferencesStore::shared() { return slot(&makePreferences); }

std::shared_ptr<ChannelPreferencesStore> ChannelPreferencesStore::install(std::shared_ptr<ChannelPreferencesStore> s) {
    auto& current = slot(&makePreferences);
    // The move leaves the slot null, and the next line refills it before returning, so `shared()`
    // has a store to give even after `install(nullptr)`. Anyone already holding the previous
    // pointer goes on using that store.
    auto previous = std::move(current);
    current = s ? std::move(s) : makePreferences();
    return previous;
}

std::shared_ptr<RecentChannelsStore> RecentChannelsStore::shared() { return slot(&makeRecents); }

std::shared_ptr<RecentChannelsStore> RecentChannelsStore::install(std::shared_ptr<RecentChannelsStore> s) {
    auto& current = slot(&makeRecents);
    auto previous = std::move(current);
    current = s ? std::move(s) : makeRecents();
    return previous;
}

void InMemoryChannelPreferences::addFavourite(const foundation::UUID& id) {
    // A repeated add skips `mutate` and keeps the id at its first position.
    if (std::find(favourites.get().begin(), favourites.get().end(), id) == favourites.get().end())
        favourites.mutate([&](auto& v) { v.push_back(id); });
}

void InMemoryChannelPreferences::removeFavourite(const foundation::UUID& id) {
    favourites.mutate([&](auto& v) { v.erase(std::remove(v.begin(), v.end(), id), v.end()); });
}

void InMemoryChannelPreferences::hideChannel(const foundation::UUID& id) {
    if (std::find(hidden.get().begin(), hidden.get().end(), id) == hidden.get().end())
        hidden.mutate([&](auto& v) { v.push_back(id); });
}

void InMemoryChannelPreferences::unhideChannel(const foundation::UUID& id) {
    hidden.mutate([&](auto& v) { v.erase(std::remove(v.begin(), v.end(), id), v.end()); });
}

bool InMemoryChannelPreferences::isAdultName(const std::string& name) const {
    const std::string text = lower(name);
    for (const auto& word : adultWords) {
        const std::string w = lower(word);
        // A match counts when no letter or digit touches it. In "Adults" the word "adult" ends
        // before an "s" and is rejected, so the search resumes one character on; "18+ Movies"
        // matches, "118+" does not.
        for (auto pos = text.find(w); pos != std::string::npos; pos = text.find(w, pos + 1)) {
            const bool startOk = pos == 0 || !std::isalnum(static_cast<unsigned char>(text[pos - 1]));
            const auto end = pos + w.size();
            const bool endOk = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
            if (startOk && endOk) return true;
        }
    }
    return false;
}

bool InMemoryRecentChannelsStore::contains(const Channel& channel) const {
    const auto& list = channels.get();
    return std::any_of(list.begin(), list.end(), [&](const Channel& c) { return isSameRecentChannel(c, channel); });
}

void InMemoryRecentChannelsStore::addChannel(const Channel& channel) {
    channels.mutate([&](auto& v) {
        // Erasing before inserting moves a channel watched again to the front, with its latest
        // details. One add can drop several entries if more than one counts as the same channel.
        v.erase(std::remove_if(v.begin(), v.end(), [&](const Channel& c) { return isSameRecentChannel(c, channel); }),
                v.end());
        v.insert(v.begin(), channel);
    });
}

void InMemoryRecentChannelsStore::removeChannel(const Channel& channel) {
    channels.mutate([&](auto& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](const Channel& c) { return isSameRecentChannel(c, channel); }),
                v.end());
    });
}

}  // namespace orvane
