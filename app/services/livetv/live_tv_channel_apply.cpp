// Turning a loaded channel list into what the live screens show: the playlist's editor
// preferences (hidden, ordered, renamed and overridden categories and channels), the category
// list, the lookup maps, and the start of guide work.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <regex>
#include <unordered_map>

#include "app/model/playlist/model_text.h"
#include "app/model/playlist/playlist_editor_preferences.h"
#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/text.h"

namespace orvane {

namespace {

// 64-bit FNV-1a, fed field by field with a separator so that adjacent fields cannot run together.
class SignatureHasher {
public:
    // The closing 0xff never occurs in UTF-8 text, so the fields "ab", "c" and "a", "bc" give
    // different byte streams. An empty string still adds its separator.
    void bytes(std::string_view s) {
        for (unsigned char ch : s) {
            // FNV-1a mixes the byte in first and multiplies afterwards; swapping the two gives
            // another hash. The unsigned product wraps at 64 bits by definition.
            h_ ^= ch;
            h_ *= 1099511628211ull;
        }
        byte(0xff);
    }
    void byte(unsigned char b) {
        h_ ^= b;
        h_ *= 1099511628211ull;
    }
    // Feeds eight bytes, lowest first, so the result does not depend on the machine's byte order.
    // The fixed width makes a separator needless, and the unsigned cast keeps the shift well
    // defined for negative values.
    void number(std::int64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff));
    }
    std::int64_t value() const { return static_cast<std::int64_t>(h_); }

private:
    std::uint64_t h_ = 14695981039346656037ull;
};

// Separators go between parts only: no parts give an empty string and a single part is returned as
// it is.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::string sortedEntries(const std::map<std::string, std::string>& map) {
    std::vector<std::string> entries;
    for (const auto& [k, v] : map) entries.push_back(k + "=" + v);
    // The map is sorted by key, but whole "key=value" texts can sort differently: key "a" comes
    // before "a!", while "a!=y" comes before "a=x" because '!' is lower than '='.
    std::sort(entries.begin(), entries.end());
    return joined(entries, "|");
}

// Trimmed and cut to `limit` characters; none when empty.
std::optional<std::string> overrideValue(const std::map<std::string, std::string>& map, const std::string& key,
                                         std::size_t limit) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    // Trimming comes first so that leading blanks do not use up the limit. A value of blanks only
    // becomes empty and then counts as no override.
    auto value = foundation::prefixCharacters(trimmed(it->second), limit);
    if (value.empty()) return std::nullopt;
    return value;
}

// Positions of an ordered key list; the first occurrence of a repeated key wins.
std::unordered_map<std::string, std::size_t> keyPositions(const std::vector<std::string>& orderKeys) {
    std::unordered_map<std::string, std::size_t> pos;
    pos.reserve(orderKeys.size());
    // try_emplace leaves an existing entry alone, so {"a", "b", "a"} gives a=0 and b=1.
    for (std::size_t i = 0; i < orderKeys.size(); ++i) pos.try_emplace(orderKeys[i], i);
    return pos;
}

template <class T, class KeyOf>
std::vector<T> orderedByKeys(const std::vector<T>& items, const std::vector<std::string>& orderKeys, KeyOf keyOf) {
    // Without an order the input comes back as it is, and no keys are computed.
    if (orderKeys.empty()) return items;
    auto pos = keyPositions(orderKeys);
    // Sorting index pairs avoids moving whole items. With items A, B, C, D and the order C, A the
    // positions are 1, none, 0, none, which gives C, A, B, D.
    std::vector<std::pair<std::size_t, std::size_t>> rank;  // (position, input index)
    rank.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto it = pos.find(keyOf(items[i]));
        // SIZE_MAX puts items without a listed key behind all the listed ones.
        rank.emplace_back(it == pos.end() ? SIZE_MAX : it->second, i);
    }
    // Only positions are compared, so the sort has to be stable: unlisted items, and items sharing
    // a key, keep their input order.
    std::stable_sort(rank.begin(), rank.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& [p, i] : rank) out.push_back(items[i]);
    return out;
}

}  // namespace

// Meant for titles as the playlist gives them, since the key is computed from the title itself.
// Renamed titles need a reverse lookup first, as in syncUserPreferencesFromEditorPreferences.
std::vector<std::string> LiveTVViewModel::orderedCategoryTitles(const std::vector<std::string>& titles,
                                                                const std::vector<std::string>& orderKeys) {
    return orderedByKeys(titles, orderKeys,
                         [](const std::string& t) { return PlaylistEditorPreferences::categoryKey(t); });
}

// Two channels with the same key share one position and stay in their input order.
std::vector<Channel> LiveTVViewModel::orderedChannels(const std::vector<Channel>& list,
                                                      const std::vector<std::string>& orderKeys) {
    return orderedByKeys(list, orderKeys, [](const Channel& c) { return PlaylistEditorPreferences::channelKey(c); });
}

// Gives the name a rename really results in, or none when it is missing or blank, which callers
// take as "keep the original". Runs of whitespace collapse before the cut to 120 characters so
// they do not use up the limit: "  News \t HD " becomes "News HD".
std::optional<std::string> LiveTVViewModel::normalizedEditorName(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    // Static, so the pattern is compiled once and not for every channel and category.
    static const std::regex whitespaceRun("\\s+");
    auto collapsed = std::regex_replace(*value, whitespaceRun, " ");
    auto name = foundation::prefixCharacters(trimmed(collapsed), 120);
    if (name.empty()) return std::nullopt;
    return name;
}

// Builds one comparable text from the playlist's identity, source, guide address and editor state.
// A missing optional value reads as empty, so absent and empty compare equal. A new editor field
// has to be added here and in channelContentSignature, or changing it goes unnoticed.
std::string LiveTVViewModel::playlistSignature(const MultiPlaylistConfiguration& playlist) {
    auto credentials = playlist.sourceCredentials();
    const auto& e = playlist.editorPreferences;
    std::vector<std::string> order;
    for (const auto& [key, keys] : e.channelOrderByCategory) order.push_back(key + "=" + joined(keys, ","));
    // Sorted so that the text depends on the entries alone and not on the order in which the map
    // yields them.
    std::sort(order.begin(), order.end());
    std::vector<std::string> parts{playlist.id.uuidString(),
                                   credentials.url.value_or(""),
                                   playlist.epgUrl.value_or(""),
                                   credentials.username.value_or(""),
                                   credentials.password.value_or(""),
                                   joined(e.hiddenCategoryKeys, ","),
                                   joined(e.categoryOrderKeys, ","),
                                   joined(e.hiddenChannelKeys, ","),
                                   joined(order, "|"),
                                   sortedEntries(e.categoryNameByKey),
                                   sortedEntries(e.channelNameByKey),
                                   sortedEntries(e.channelEpgIdByKey),
                                   sortedEntries(e.channelStreamUrlByKey)};
    return joined(parts, "#");
}

// Finds the editor state of the playlist on screen: a browsed playlist goes before the active Live
// TV one. The result is a copy, and it is none when there is no target or its id is not in the
// manager's list.
std::optional<PlaylistEditorPreferences> LiveTVViewModel::targetEditorPreferences() const {
    if (!appState_ || !manager_) return std::nullopt;
    auto target = browsingPlaylistId.get();
    if (!target) target = manager_->activeLiveTVPlaylistId();
    if (!target) return std::nullopt;
    for (const auto& p : manager_->playlists())
        if (p.id == *target) return p.editorPreferences;
    return std::nullopt;
}

// Condenses everything that decides the outcome of applyLoadedChannels for a list into one number,
// so an identical reload can be skipped. The target rule matches targetEditorPreferences; the two
// have to stay in step.
std::int64_t LiveTVViewModel::channelContentSignature(const std::vector<Channel>& loaded,
                                                      const PlaylistData& data) const {
    SignatureHasher h;
    std::optional<foundation::UUID> target = browsingPlaylistId.get();
    if (!target && manager_) target = manager_->activeLiveTVPlaylistId();
    if (target) {
        // The 1 or 0 in front of an optional part records whether it is present, so a missing
        // target cannot be mistaken for the start of the next part.
        h.byte(1);
        h.bytes(target->uuidString());
    } else {
        h.byte(0);
    }
    if (auto prefs = targetEditorPreferences()) {
        h.byte(1);
        // Every field of the editor state takes part, in declaration order.
        for (const auto* list : {&prefs->hiddenCategoryKeys, &prefs->categoryOrderKeys, &prefs->hiddenChannelKeys}) {
            // The count marks where one list ends and the next begins; otherwise a key moved from
            // the end of one list to the start of the next would give the same bytes.
            h.number(static_cast<std::int64_t>(list->size()));
            for (const auto& k : *list) h.bytes(k);
        }
        h.number(static_cast<std::int64_t>(prefs->channelOrderByCategory.size()));
        for (const auto& [k, keys] : prefs->channelOrderByCategory) {
            h.bytes(k);
            for (const auto& key : keys) h.bytes(key);
        }
        for (const auto* map : {&prefs->categoryNameByKey, &prefs->channelNameByKey, &prefs->channelEpgIdByKey,
                                &prefs->channelStreamUrlByKey}) {
            h.number(static_cast<std::int64_t>(map->size()));
            for (const auto& [k, v] : *map) {
                h.bytes(k);
                h.bytes(v);
            }
        }
    } else {
        h.byte(0);
    }
    std::string guide = data.epgUrl.value_or(appState_ ? appState_->configuration.get().epgUrl : std::string());
    h.bytes(guide);
    h.number(static_cast<std::int64_t>(loaded.size()));
    // These four fields decide whether a channel counts as changed, and the sequence counts too,
    // as the channels are fed in list order. A further field that should cause a rebuild has to be
    // added here.
    for (const auto& ch : loaded) {
        h.bytes(ch.streamUrl);
        h.bytes(ch.name);
        h.bytes(ch.category);
        h.number(ch.number);
    }
    return h.value();
}

// Groups the channels by original category, drops hidden categories, orders the rest, and then
// filters, orders and renames the channels within each. Editor keys refer to original titles and
// channels, so every lookup by key comes before the matching field is overwritten.
std::vector<Channel> LiveTVViewModel::applyRemoteEditorPreferences(const std::vector<Channel>& input) {
    auto prefs = targetEditorPreferences();
    // With nothing to apply, the list passes through in its own order and the user's preferences
    // are not written.
    if (!prefs || prefs->isEmpty()) return input;
    std::optional<foundation::UUID> target = browsingPlaylistId.get();
    if (!target && manager_) target = manager_->activeLiveTVPlaylistId();
    const std::string targetText = target ? target->uuidString() : "nil";
    logger_->info("Applying remote playlist editor preferences for id=" + targetText +
                  ": hiddenCategories=" + std::to_string(prefs->hiddenCategoryKeys.size()) +
                  ", hiddenChannels=" + std::to_string(prefs->hiddenChannelKeys.size()) +
                  ", categoryOrder=" + std::to_string(prefs->categoryOrderKeys.size()) +
                  ", channelOrderCategories=" + std::to_string(prefs->channelOrderByCategory.size()) +
                  ", renamedCategories=" + std::to_string(prefs->categoryNameByKey.size()) +
                  ", renamedChannels=" + std::to_string(prefs->channelNameByKey.size()));

    std::unordered_set<std::string> hiddenCategoryKeys(prefs->hiddenCategoryKeys.begin(),
                                                       prefs->hiddenCategoryKeys.end());
    std::unordered_set<std::string> hiddenChannelKeys(prefs->hiddenChannelKeys.begin(), prefs->hiddenChannelKeys.end());
    std::vector<std::string> titles;
    // Holds pointers into the input, which therefore has to stay unchanged until the result has
    // been built.
    std::unordered_map<std::string, std::vector<const Channel*>> groups;
    std::unordered_map<std::string, std::string> keyOfTitle;
    for (const auto& ch : input) {
        // The vector of titles records first appearance, because the unordered map has no order of
        // its own. The key is computed once per category, not once per channel.
        auto [it, inserted] = groups.try_emplace(ch.category);
        if (inserted) {
            titles.push_back(ch.category);
            keyOfTitle.emplace(ch.category, PlaylistEditorPreferences::categoryKey(ch.category));
        }
        it->second.push_back(&ch);
    }
    std::vector<std::string> visible;
    for (const auto& t : titles)
        if (!hiddenCategoryKeys.count(keyOfTitle[t])) visible.push_back(t);
    std::optional<std::string> fallback;
    // An empty input also leaves nothing visible, but it is not a blackout: it takes the other
    // branch, which clears the flag.
    if (visible.empty() && !titles.empty()) {
        logger_->warning("[filter-safety] All " + std::to_string(titles.size()) +
                         " categories are hidden for targetPlaylistId=" + targetText + ". Unhiding first category '" +
                         titles.front() + "' as fallback.");
        isFilterBlackout = true;
        // Showing the first category keeps the screen from going blank when the editor state hides
        // all of them.
        visible.push_back(titles.front());
        fallback = titles.front();
    } else {
        isFilterBlackout = false;
    }
    // Ordered by original title, because the order keys are derived from those. Renaming first
    // would make renamed categories miss their places.
    auto ordered = orderedCategoryTitles(visible, prefs->categoryOrderKeys);

    // A missing or blank rename falls back to the playlist's own title.
    auto displayName = [&](const std::string& title) {
        auto it = prefs->categoryNameByKey.find(keyOfTitle[title]);
        auto rename = normalizedEditorName(
            it == prefs->categoryNameByKey.end() ? std::nullopt : std::optional<std::string>(it->second));
        return rename.value_or(title);
    };
    std::vector<std::string> displayOrder;
    displayOrder.reserve(ordered.size());
    for (const auto& t : ordered) displayOrder.push_back(displayName(t));
    std::vector<std::string> hiddenTitles;
    for (const auto& t : titles)
        if (hiddenCategoryKeys.count(keyOfTitle[t])) hiddenTitles.push_back(t);
    // Visible categories are passed by display name, the same names the channels receive below as
    // their category.
    preferences_->applyEditorStateSync(displayOrder, hiddenTitles);

    std::vector<Channel> result;
    result.reserve(input.size());
    // The result is grouped by category even when the input is mixed: News One, Sport One, News
    // Two becomes News One, News Two, Sport One when News comes first.
    for (const auto& title : ordered) {
        auto git = groups.find(title);
        if (git == groups.end()) continue;
        std::vector<Channel> kept;
        std::vector<std::string> keys;
        for (const Channel* ch : git->second) {
            auto key = PlaylistEditorPreferences::channelKey(*ch);
            if (hiddenChannelKeys.count(key)) continue;
            kept.push_back(*ch);
        }
        // Looked up by the key of the original title. A category without its own channel order
        // keeps the playlist's sequence.
        if (auto oit = prefs->channelOrderByCategory.find(keyOfTitle[title]);
            oit != prefs->channelOrderByCategory.end())
            kept = orderedChannels(kept, oit->second);
        const std::string categoryName = displayName(title);
        for (auto& ch : kept) {
            // Taken while the copy still has its original fields, so that the key matches the one
            // the editor stored.
            auto key = PlaylistEditorPreferences::channelKey(ch);
            auto nit = prefs->channelNameByKey.find(key);
            auto rename = normalizedEditorName(
                nit == prefs->channelNameByKey.end() ? std::nullopt : std::optional<std::string>(nit->second));
            auto epgOverride = overrideValue(prefs->channelEpgIdByKey, key, 256);
            auto streamOverride = overrideValue(prefs->channelStreamUrlByKey, key, 2048);
            // A missing override counts as no difference, so a channel is written to only if its
            // category, name, guide id or stream address would really change.
            bool unchanged = ch.category == categoryName && (!rename || *rename == ch.name) &&
                             (!epgOverride || epgOverride == ch.epgId) &&
                             (!streamOverride || *streamOverride == ch.streamUrl);
            if (!unchanged) {
                if (rename) ch.name = *rename;
                ch.category = categoryName;
                if (epgOverride) ch.epgId = epgOverride;
                if (streamOverride) ch.streamUrl = *streamOverride;
            }
            // Moves out of the local copy; the caller's list is not touched.
            result.push_back(std::move(ch));
        }
    }
    logger_->info("Applied remote playlist editor preferences. channelsBefore=" + std::to_string(input.size()) +
                  ", channelsAfter=" + std::to_string(result.size()));
    return result;
}

// Replaces the channels, then everything derived from them, then starts guide work. Each step
// reads what an earlier one stored: the index map needs the new list, the categories need the
// edited titles, and the guide work needs the settled address.
void LiveTVViewModel::applyLoadedChannels(const std::vector<Channel>& loaded, const PlaylistData& data) {
    // Read before the list is replaced. It decides both whether the shortcut is allowed and which
    // guide path runs at the end.
    bool hadChannels = !channels.snapshot()->empty();
    auto signature = channelContentSignature(loaded, data);
    // A matching signature is not enough: with an empty list on screen the same content has to be
    // applied again.
    if (hadChannels && lastAppliedChannelSignature == signature) {
        logger_->info("LiveTVViewModel: Channel content unchanged since last apply — skipping full rebuild");
        // The load itself succeeded, so an error left from an earlier attempt must not stay on
        // screen.
        errorMessage = std::nullopt;
        return;
    }
    lastAppliedChannelSignature = signature;
    // Taken from the list before editing, so hidden categories and original names are included.
    allCategoryTitlesUnfiltered = PlaylistData::uniqueCategories(loaded);

    auto edited = applyRemoteEditorPreferences(loaded);
    std::vector<std::string> titles;
    std::unordered_map<std::string, std::vector<foundation::UUID>> ids;
    // Titles come from the edited channels, so a category whose channels are all hidden
    // disappears. Two categories renamed to the same name merge into one entry holding the ids of
    // both.
    for (const auto& ch : edited) {
        auto [it, inserted] = ids.try_emplace(ch.category);
        if (inserted) titles.push_back(ch.category);
        it->second.push_back(ch.id);
    }
    // The maps first, so every observer of the lists below reads the new channels.
    categoryChannelsCache = ids;
    cachedCategoriesForFilterEditor.reset();
    channels.setQuietly(std::move(edited));
    // Has to follow the store, since it reads the positions from the list now held.
    rebuildChannelIndexMap();
    if (!isApplyingEPGPatch) refreshSelectedCategoryChannels();

    std::vector<Category> raw;
    raw.reserve(titles.size());
    for (const auto& t : titles) {
        Category c;
        c.title = t;
        // Counts the channels left after the editor has hidden some, not those in the source.
        c.channelCount = static_cast<std::int64_t>(ids[t].size());
        raw.push_back(std::move(c));
    }
    // Kept without the user's order and filters, so the displayed categories can be derived again
    // without a new load. The title map is built from the derived list and so comes last.
    rawCategories = std::move(raw);
    categories = applyCategoryPreferences(rawCategories);
    rebuildCategoryTitleMap();

    // Receives the unedited list, so channels hidden by the editor are present in it too. The list
    // is read back only after this refresh.
    recent_->refreshRecentChannels(loaded);
    recentChannels = recent_->recentChannels();

    // The playlist's own guide address goes before the configured one, and an empty one counts as
    // missing. If neither is set, the former address stays.
    if (data.epgUrl && !data.epgUrl->empty()) {
        currentEPGURLString = data.epgUrl;
    } else if (appState_ && !appState_->configuration.get().epgUrl.empty()) {
        currentEPGURLString = appState_->configuration.get().epgUrl;
    }

    seedLoadedCategories();
    if (auto selected = *selectedCategory.snapshot()) {
        // The recents entry is a pseudo category and does not appear in categories, so it is
        // accepted by title. Any other selection is marked as loaded only if it still exists.
        bool known = selected->title == recentsCategoryTitle;
        for (const auto& c : *categories.snapshot())
            if (c.title == selected->title) known = true;
        if (known) loadedCategories.insert(selected->title);
    } else if (auto displayed = categoriesWithRecent.snapshot(); !displayed->empty()) {
        loadedCategories.insert(displayed->front().title);
    }
    errorMessage = std::nullopt;
    if (currentEPGURLString && !currentEPGURLString->empty()) initializeEPGFromResolvedURL();
    // A rebuilt list drops the per-category guide marks, which belong to the old channels, and
    // schedules a resync. A first list starts the initial guide load instead.
    if (hadChannels) {
        categoriesWithEPG.clear();
        scheduleForegroundResync("channel list rebuilt", 3);
    } else {
        // The closure holds a shared pointer so that the model still exists when the task starts.
        // This requires the model to be owned by a shared_ptr.
        auto self = shared_from_this();
        (void)dispatch::spawn(dispatch::mainExecutor(),
                              [self]() -> dispatch::Task<void> { co_await self->startInitialGuideLoad(); });
    }
}

// The positions hold only for the list they were built from, so this has to run after every
// replacement of the channels. If an id occurs twice, the later position wins.
void LiveTVViewModel::rebuildChannelIndexMap() {
    auto list = channels.snapshot();
    channelIndexMap.clear();
    channelIndexMap.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) channelIndexMap[(*list)[i].id] = i;
}

void LiveTVViewModel::rebuildCategoryTitleMap() {
    std::unordered_map<std::string, Category> map;
    // A repeated title keeps its first category.
    for (const auto& c : *categories.snapshot()) map.try_emplace(c.title, c);
    // Swapped in as a whole, so titles that no longer exist do not linger.
    categoryTitleMap = std::move(map);
}

std::optional<Channel> LiveTVViewModel::channelWithId(const foundation::UUID& id) const {
    auto list = channels.snapshot();
    auto it = channelIndexMap.find(id);
    // The bounds check covers a map still describing a longer list than the one now held. The
    // caller gets a copy.
    if (it == channelIndexMap.end() || it->second >= list->size()) return std::nullopt;
    return (*list)[it->second];
}

// Recomputes the category order and visibility from the editor state without applying the channels
// again. It works on rawCategories, whose titles may already be renamed, so keys have to be traced
// back from names.
void LiveTVViewModel::syncUserPreferencesFromEditorPreferences() {
    if (!appState_ || !manager_) return;
    auto target = browsingPlaylistId.get();
    if (!target) target = manager_->activeLiveTVPlaylistId();
    if (!target) return;
    std::optional<MultiPlaylistConfiguration> playlist;
    for (const auto& p : manager_->playlists())
        if (p.id == *target) playlist = p;
    if (!playlist || playlist->editorPreferences.isEmpty()) return;
    const auto& prefs = playlist->editorPreferences;
    std::unordered_map<std::string, std::string> reverse;
    // Normalized in the same way as the displayed name, or the lookup would miss. If two keys
    // share a name, the first in map order is used.
    for (const auto& [key, name] : prefs.categoryNameByKey)
        if (auto n = normalizedEditorName(name)) reverse.try_emplace(*n, key);
    // If a category was renamed to "Kino", that title leads back to its stored key; a title
    // without a rename gets its key computed directly.
    auto keyOf = [&](const std::string& title) {
        if (auto it = reverse.find(title); it != reverse.end()) return it->second;
        return PlaylistEditorPreferences::categoryKey(title);
    };
    std::unordered_set<std::string> hiddenKeys(prefs.hiddenCategoryKeys.begin(), prefs.hiddenCategoryKeys.end());
    std::vector<std::string> visible, hidden;
    for (const auto& c : rawCategories) (hiddenKeys.count(keyOf(c.title)) ? hidden : visible).push_back(c.title);
    // Uses keyOf instead of orderedCategoryTitles, which would compute the key from the renamed
    // title and miss the stored position.
    auto ordered = orderedByKeys(visible, prefs.categoryOrderKeys, keyOf);
    std::cout << "[dash-sync] syncUserPreferencesFromEditorPreferences: playlist='" << playlist->name
              << "' catOrder=" << ordered.size() << " hidden=" << hidden.size() << std::endl;
    preferences_->applyEditorStateSync(ordered, hidden);
}

void LiveTVViewModel::clearEPGCache() {
    isLoadingEPG = false;
    logger_->info("[EPG] EPG cache cleared.");
}

// Clears the stored caches first, then the state in memory, then loads again. A cache that cannot
// be cleared does not stop the refresh.
dispatch::Task<void> LiveTVViewModel::refreshData() {
    // Keeps the model alive across the suspension points below, even if its last outside owner
    // lets go meanwhile.
    auto self = shared_from_this();
    logger_->info("LiveTVViewModel: Refreshing data");
    isLoadingData = false;
    isLoadingChannels = false;
    isLoadingEPG = false;
    clearEPGCache();
    if (appState_ && manager_) {
        auto manager = manager_;
        auto active = co_await manager->activeLiveTVPlaylist();
        if (active) {
            std::exception_ptr failure;
            try {
                co_await manager->clearCache(active->id);
            } catch (...) {
                // Only stored here and reported after the handler, where success and failure are
                // logged side by side.
                failure = std::current_exception();
            }
            if (failure) {
                logger_->logError(IPTVError::cacheError(failure));
            } else {
                logger_->info("Cleared cache for active Live TV playlist: " + active->name);
            }
        }
    }
    try {
        // A failure here is ignored on purpose of the flow: the reload below runs either way.
        co_await cache_->removeCache("current_playlist", CacheType::playlist);
    } catch (...) {
    }
    // Runs after the awaits above, so the old lists stay in place while the caches are being
    // cleared.
    clearLists();
    selectedChannel = std::nullopt;
    selectedCategory = std::nullopt;
    categoriesWithEPG.clear();
    categoryChannelsCache.clear();
    // With id and signature forgotten, the load below has no earlier playlist to compare against.
    lastLoadedPlaylistId.reset();
    lastLoadedPlaylistSignature.reset();
    lastProgramRefreshByTrigger.clear();
    lastProgramRefreshCategoryByTrigger.clear();
    // Has to come last, as the resets above would otherwise wipe what it has just loaded.
    co_await loadPlaylistData(false);
}

}  // namespace orvane
