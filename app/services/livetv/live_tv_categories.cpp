// The category lists the live screens show, the filters every channel list passes through, and
// category selection.

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {
// Folds only ASCII letters; bytes of multi-byte UTF-8 characters fall outside 'A'..'Z' and pass
// through unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}
std::optional<std::string> titleOf(const std::optional<Category>& c) {
    if (!c) return std::nullopt;
    return c->title;
}
Category pseudoCategory(std::string title, std::vector<Channel> list) {
    Category c;
    c.title = std::move(title);
    // The count has to be read before the next line moves the list away.
    c.channelCount = static_cast<std::int64_t>(list.size());
    c.channels = std::move(list);
    return c;
}
// Title to its position in the user's order; a later duplicate wins.
std::unordered_map<std::string, std::size_t> positions(const std::vector<std::string>& order) {
    std::unordered_map<std::string, std::size_t> map;
    // For {"A", "B", "A"} the map ends as A=2, B=1.
    for (std::size_t i = 0; i < order.size(); ++i) map[order[i]] = i;
    return map;
}
}  // namespace

// Matches substrings without regard to ASCII case, so "ADULT Movies" and "Young Adult Drama" both
// count. Empty text does not match.
bool LiveTVViewModel::isAdultNamed(std::string_view text) {
    if (text.empty()) return false;
    if (text.find("🔞") != std::string_view::npos) return true;
    auto low = lowered(text);
    for (const char* word : {"xxx", "porn", "adult"})
        if (low.find(word) != std::string::npos) return true;
    return false;
}

// Keeps the input order. Hidden ids are dropped unless the user asked to see hidden channels; the
// content lock is applied separately, so showing hidden channels does not bring restricted ones
// back.
std::vector<Channel> LiveTVViewModel::filterHiddenAndAdultChannels(const std::vector<Channel>& input) const {
    static const std::unordered_set<foundation::UUID> none;
    // Held in a local so the set stays alive while the reference below points into it. The static
    // empty set gives that reference something to bind to when hidden channels are shown.
    auto hiddenSnapshot = preferences_->hiddenChannelIds.snapshot();
    const auto& hidden = preferences_->showHiddenChannels.get() ? none : *hiddenSnapshot;
    bool restricted = contentLock_->isContentRestricted();
    if (hidden.empty() && !restricted) return input;
    std::vector<Channel> out;
    out.reserve(input.size());
    for (const auto& ch : input) {
        if (hidden.count(ch.id)) continue;
        // Either the channel's own flag or a telling name or category title is enough to drop it,
        // which covers channels whose flag was not set.
        if (restricted && (ch.isAdult || isAdultNamed(ch.name) || isAdultNamed(ch.category))) continue;
        out.push_back(ch);
    }
    return out;
}

// Drops hidden and restricted titles, then puts titles found in the user's order first and the
// rest after them in input order. With order {Sport, News} and input {Kids, News, Sport} the
// result is Sport, News, Kids.
std::vector<Category> LiveTVViewModel::applyCategoryPreferences(const std::vector<Category>& input) const {
    auto hiddenList = preferences_->hiddenCategories.get();
    std::unordered_set<std::string> hidden(hiddenList.begin(), hiddenList.end());
    bool restricted = contentLock_->isContentRestricted();
    std::vector<Category> kept;
    kept.reserve(input.size());
    for (const auto& c : input) {
        if (hidden.count(c.title)) continue;
        if (restricted && isAdultNamed(c.title)) continue;
        kept.push_back(c);
    }
    auto order = preferences_->categoryOrder.get();
    if (order.empty()) return kept;
    auto pos = positions(order);
    std::vector<Category> listed, unlisted;
    for (auto& c : kept) (pos.count(c.title) ? listed : unlisted).push_back(std::move(c));
    // Only titles present in pos were put into listed, so at() cannot throw here.
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const Category& a, const Category& b) { return pos.at(a.title) < pos.at(b.title); });
    listed.insert(listed.end(), std::make_move_iterator(unlisted.begin()), std::make_move_iterator(unlisted.end()));
    return listed;
}

void LiveTVViewModel::rebuildCategoriesFromChannels() {
    auto list = channels.snapshot();
    // An empty channel list leaves the existing categories and caches as they are instead of
    // wiping them.
    if (list->empty()) return;
    // Records titles in the order they are first seen, because the unordered map keeps none; this
    // becomes the category order when the user has not set one.
    std::vector<std::string> titles;
    std::unordered_map<std::string, std::vector<foundation::UUID>> ids;
    for (const auto& ch : *list) {
        auto [it, inserted] = ids.try_emplace(ch.category);
        if (inserted) titles.push_back(ch.category);
        it->second.push_back(ch.id);
    }
    std::vector<Category> raw;
    raw.reserve(titles.size());
    for (const auto& t : titles) {
        Category c;
        c.title = t;
        // Counts are taken here, while ids still holds its lists; it is moved into the cache
        // further down. They are totals before hidden or restricted channels are removed.
        c.channelCount = static_cast<std::int64_t>(ids[t].size());
        raw.push_back(std::move(c));
    }
    categoryChannelsCache = std::move(ids);
    // The editor's list carries counts and titles from the previous channel set, so it must be
    // built again on next use.
    cachedCategoriesForFilterEditor.reset();
    rawCategories = std::move(raw);
    // rawCategories stays unfiltered so that preferences can be applied again later without
    // walking the channels.
    categories = applyCategoryPreferences(rawCategories);
}

// Adds the recents, favourites and sport rows to a copy of input, then sorts by the user's order
// if there is one. Recents and favourites need both their own setting on and their title absent
// from the hidden list, and a row with no channels is left out.
std::vector<Category> LiveTVViewModel::displayCategories(const std::vector<Category>& input) const {
    auto hiddenList = preferences_->hiddenCategories.get();
    std::unordered_set<std::string> hidden(hiddenList.begin(), hiddenList.end());
    bool recentShown = preferences_->showRecents.get() && !hidden.count(recentsCategoryTitle);
    bool favouritesShown = preferences_->showFavourites.get() && !hidden.count(favouritesCategoryTitle);
    auto order = preferences_->categoryOrder.get();
    auto firstIndexInOrder = [&](const std::string& title) -> std::optional<std::size_t> {
        auto it = std::find(order.begin(), order.end(), title);
        if (it == order.end()) return std::nullopt;
        return static_cast<std::size_t>(it - order.begin());
    };

    std::vector<Category> list = input;
    bool insertedRecent = false;
    if (recentShown) {
        auto recent = recentChannelsForDisplay();
        if (!recent.empty()) {
            // A saved position can lie beyond the current list, so it is clamped: position 6 with
            // three categories inserts at 3, the end.
            std::size_t at = std::min(firstIndexInOrder(recentsCategoryTitle).value_or(0), list.size());
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
                        pseudoCategory(recentsCategoryTitle, std::move(recent)));
            insertedRecent = true;
        }
    }
    if (favouritesShown) {
        if (auto fav = favouritesCategory()) {
            // Without a saved position, favourites go right after recents if that row was added,
            // otherwise to the front.
            std::size_t at = firstIndexInOrder(favouritesCategoryTitle).value_or(insertedRecent ? 1 : 0);
            at = std::min(at, list.size());
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(*fav));
        }
    }
    auto sportTitle = sportCategoryTitle();
    if (sportTitle) {
        auto sport = sportChannelsForDisplay();
        if (!sport.empty()) list.insert(list.begin(), pseudoCategory(*sportTitle, std::move(sport)));
    }
    // With no saved order the insert positions are final: sport, recents, favourites, then the
    // input categories.
    if (order.empty()) return list;
    auto pos = positions(order);
    // Lower sorts first. With order {News, Movies} the weights are sport INT64_MIN, recents -2,
    // favourites -1, News 0, Movies 1 and an unlisted Kids INT64_MAX. The sport row is tested
    // first, so a saved position cannot move it. Unlisted titles tie, and the stable sort keeps
    // them in their earlier order.
    auto weight = [&](const std::string& title) -> std::int64_t {
        if (sportTitle && title == *sportTitle) return INT64_MIN;
        if (auto it = pos.find(title); it != pos.end()) return static_cast<std::int64_t>(it->second);
        if (title == recentsCategoryTitle) return -2;
        if (title == favouritesCategoryTitle) return -1;
        return INT64_MAX;
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const Category& a, const Category& b) { return weight(a.title) < weight(b.title); });
    return list;
}

std::vector<Channel> LiveTVViewModel::recentChannelsForDisplay() const {
    auto recent = recentChannels.snapshot();
    auto list = channels.snapshot();
    // Before channels are loaded there is nothing to look up, so the stored recent entries are
    // shown directly.
    if (list->empty()) return filterHiddenAndAdultChannels(*recent);
    std::vector<Channel> out;
    for (const auto& r : *recent) {
        auto it = channelIndexMap.find(r.id);
        // Uses the entry from the current list rather than the stored one, and drops recents that
        // are no longer in the index. The bounds check keeps a position past the end of this
        // snapshot from being read.
        if (it != channelIndexMap.end() && it->second < list->size()) out.push_back((*list)[it->second]);
    }
    return filterHiddenAndAdultChannels(out);
}

std::vector<Channel> LiveTVViewModel::favouriteChannelsForDisplay() const {
    auto ids = preferences_->favouriteChannelIds.snapshot();
    if (ids->empty()) return {};
    return filterHiddenAndAdultChannels(channelsWithIds(*ids));
}

std::optional<Category> LiveTVViewModel::favouritesCategory() const {
    if (!preferences_->showFavourites.get()) return std::nullopt;
    auto fav = favouriteChannelsForDisplay();
    if (fav.empty()) return std::nullopt;
    return pseudoCategory(favouritesCategoryTitle, std::move(fav));
}

// Answers from the cache when it can, otherwise scans the channels and stores the result, which is
// why this method is not const.
std::vector<foundation::UUID> LiveTVViewModel::channelIdsForCategory(const std::string& title) {
    if (auto it = categoryChannelsCache.find(title); it != categoryChannelsCache.end()) return it->second;
    std::vector<foundation::UUID> ids;
    for (const auto& ch : *channels.snapshot())
        if (ch.category == title) ids.push_back(ch.id);
    // An empty result is not cached, so a title asked for before its channels arrive is scanned
    // again next time.
    if (!ids.empty()) categoryChannelsCache[title] = ids;
    return ids;
}

// The result follows the order of ids, and ids that the index cannot resolve are skipped, so it
// may be shorter than the input.
std::vector<Channel> LiveTVViewModel::channelsWithIds(const std::vector<foundation::UUID>& ids) const {
    auto list = channels.snapshot();
    std::vector<Channel> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        auto it = channelIndexMap.find(id);
        if (it != channelIndexMap.end() && it->second < list->size()) out.push_back((*list)[it->second]);
    }
    return out;
}

// The sport, recents and favourites titles are tested before the ordinary lookup, so they win over
// a channel category of the same name. The sport title counts only while there are matched
// channels; otherwise it is looked up like any other title.
std::vector<Channel> LiveTVViewModel::channelsForCategory(const std::string& title) {
    auto sport = sportCategoryTitle();
    if (sport && title == *sport && !currentSportMatchedChannels.snapshot()->empty()) return sportChannelsForDisplay();
    if (title == recentsCategoryTitle) return recentChannelsForDisplay();
    if (title == favouritesCategoryTitle) return favouriteChannelsForDisplay();
    return filterHiddenAndAdultChannels(channelsWithIds(channelIdsForCategory(title)));
}

void LiveTVViewModel::refreshSelectedCategoryChannels() {
    auto title = titleOf(*selectedCategory.snapshot());
    // With nothing selected the list is cleared, so channels of an earlier selection do not
    // linger.
    selectedCategoryChannels = title ? channelsForCategory(*title) : std::vector<Channel>{};
}

// Returns early only if the category is already selected, marked loaded and not in need of guide
// data. Otherwise it selects and marks the category at once and starts a guide reload on the main
// executor.
void LiveTVViewModel::selectCategory(const Category& category) {
    auto current = titleOf(*selectedCategory.snapshot());
    if (current == category.title && loadedCategories.count(category.title) && !categoryNeedsGuideLoad(category.title))
        return;
    if (focusDebounceTask) focusDebounceTask->cancel();
    focusDebounceTask.reset();
    selectedCategory = category;
    loadedCategories.insert(category.title);
    // The task holds a strong reference, so the view model lives until the reload ends; the focus
    // tasks below hold weak ones. The title is copied because the category reference may not
    // outlive this call.
    auto self = shared_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [self, title = category.title]() -> dispatch::Task<void> {
        co_await self->forceReloadCategoryGuide(title);
    });
}

// Clears the category's guide bookkeeping before loading, unless it was checked less than 2
// seconds ago. A check 1.5 seconds old goes to the plain load, while one exactly 2.0 seconds old,
// or none at all, takes the reset path. The title is taken by value so it survives suspension.
dispatch::Task<void> LiveTVViewModel::forceReloadCategoryGuide(std::string title) {
    // Keeps the object alive across the suspension points below, whatever the caller does with its
    // own reference.
    auto self = shared_from_this();
    auto it = lastEPGCheckTime.find(title);
    if (it != lastEPGCheckTime.end() && dispatch::clock().wallNow().timeIntervalSince(it->second) < 2.0) {
        co_await loadEPGForCategory(title);
        co_return;
    }
    lastEPGCheckTime[title] = foundation::Date::fromTimeIntervalSince1970(0);
    categoriesWithEPG.erase(title);
    co_await loadEPGForCategory(title);
}

void LiveTVViewModel::focusCategory(const Category& category) {
    if (focusDebounceTask) focusDebounceTask->cancel();
    focusDebounceTask.reset();
    if (titleOf(*selectedCategory.snapshot()) == category.title) return;
    selectedCategory = category;
    loadedCategories.insert(category.title);
    if (!categoryNeedsGuideLoad(category.title)) return;
    if (focusCategoryEPGTask) focusCategoryEPGTask->cancel();
    // A weak reference, so a task that has not yet started does not keep the view model alive.
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    focusCategoryEPGTask =
        dispatch::spawn(dispatch::mainExecutor(), [weak, title = category.title]() -> dispatch::Task<void> {
            if (auto self = weak.lock()) co_await self->loadEPGForCategory(title);
        });
}

// The selection moves at once; only the guide load (100 ms) and the loaded mark (250 ms) wait.
// Focusing A, B and C at 0, 50 and 100 ms cancels the tasks for A and B, so C alone loads its
// guide, if it needs one, at about 200 ms and is marked at about 350 ms.
void LiveTVViewModel::focusCategoryDebounced(const Category& category) {
    if (titleOf(*selectedCategory.snapshot()) == category.title) return;
    if (focusDebounceTask) focusDebounceTask->cancel();
    if (focusCategoryEPGTask) focusCategoryEPGTask->cancel();
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    if (categoryNeedsGuideLoad(category.title)) {
        focusCategoryEPGTask =
            dispatch::spawn(dispatch::mainExecutor(), [weak, title = category.title]() -> dispatch::Task<void> {
                try {
                    co_await dispatch::sleep(100ms);
                } catch (const dispatch::CancellationError&) {
                    co_return;
                }
                // Covers a cancellation that arrives after the sleep has finished but before the
                // load begins, when no exception is thrown.
                if (dispatch::isCancelled()) co_return;
                if (auto self = weak.lock()) co_await self->loadEPGForCategory(title);
            });
    }
    selectedCategory = category;
    focusDebounceTask =
        dispatch::spawn(dispatch::mainExecutor(), [weak, title = category.title]() -> dispatch::Task<void> {
            // A flag rather than an early return, so that both forms of cancellation reach the
            // same log line once the view model is known to be alive.
            bool cancelled = false;
            try {
                co_await dispatch::sleep(250ms);
            } catch (const dispatch::CancellationError&) {
                cancelled = true;
            }
            auto self = weak.lock();
            if (!self) co_return;
            if (cancelled || dispatch::isCancelled()) {
                self->logger().debug("❌ focusCategory debounce cancelled for: " + title);
            } else {
                self->loadedCategories.insert(title);
            }
        });
}

void LiveTVViewModel::rememberTuneInCategory(const foundation::UUID& channelId) {
    // With no selection the previously remembered pair is kept.
    if (auto title = titleOf(*selectedCategory.snapshot())) tuneInCategory = TuneInCategory{channelId, *title};
}

// Tries the category the channel was tuned in from, then the sport row, then the channel's own
// category. A remembered category that is no longer displayed falls through to the next choice,
// and nullopt means none of them fits.
std::optional<Category> LiveTVViewModel::categoryToFocus(const Channel& channel) const {
    auto displayed = categoriesWithRecent.snapshot();
    if (tuneInCategory && tuneInCategory->channelId == channel.id) {
        for (const auto& c : *displayed)
            if (c.title == tuneInCategory->title) return c;
    }
    if (auto sport = sportCategoryTitle()) {
        // Matched by id or stream URL, because a matched channel can carry a different id from the
        // one being looked up.
        auto list = sportChannelsForDisplay();
        for (const auto& ch : list)
            if (ch.id == channel.id || ch.streamUrl == channel.streamUrl) return pseudoCategory(*sport, list);
    }
    for (const auto& c : *displayed)
        if (c.title == channel.category) return c;
    return std::nullopt;
}

void LiveTVViewModel::handleContentRestrictionChange() {
    // The cached editor list was filtered under the previous lock state.
    cachedCategoriesForFilterEditor.reset();
    if (!rawCategories.empty()) {
        categories = applyCategoryPreferences(rawCategories);
    } else {
        rebuildCategoriesFromChannels();
    }
    refreshSelectedCategoryChannels();
    auto selected = titleOf(*selectedCategory.snapshot());
    if (!selected) return;
    auto displayed = categoriesWithRecent.snapshot();
    // A selection that is still displayed is kept; otherwise it moves to the first displayed
    // category, or to none if the list is empty.
    for (const auto& c : *displayed)
        if (c.title == *selected) return;
    if (displayed->empty()) {
        selectedCategory = std::nullopt;
    } else {
        selectedCategory = displayed->front();
    }
}

// Titles the user has hidden stay in the list, so they can be switched back on; adult titles are
// left out while content is restricted. The result is cached and has to be reset whenever the lock
// state or the categories change.
std::vector<Category> LiveTVViewModel::categoriesForFilterEditor() {
    if (cachedCategoriesForFilterEditor) return *cachedCategoriesForFilterEditor;
    std::vector<std::string> titles = allCategoryTitlesUnfiltered;
    if (titles.empty())
        for (const auto& c : rawCategories) titles.push_back(c.title);
    bool restricted = contentLock_->isContentRestricted();
    std::vector<Category> out;
    auto list = channels.snapshot();
    for (const auto& t : titles) {
        if (restricted && isAdultNamed(t)) continue;
        Category c;
        c.title = t;
        // The cached id list spares a scan of the whole channel list for each title.
        if (auto it = categoryChannelsCache.find(t); it != categoryChannelsCache.end()) {
            c.channelCount = static_cast<std::int64_t>(it->second.size());
        } else {
            c.channelCount =
                std::count_if(list->begin(), list->end(), [&](const Channel& ch) { return ch.category == t; });
        }
        out.push_back(std::move(c));
    }
    cachedCategoriesForFilterEditor = out;
    return out;
}

void LiveTVViewModel::seedLoadedCategories() {
    loadedCategories.clear();
    auto list = categories.snapshot();
    // Marks at most the first five categories as loaded; others are added as they are selected or
    // focused.
    for (std::size_t i = 0; i < list->size() && i < 5; ++i) loadedCategories.insert((*list)[i].title);
    if (!recentChannelsForDisplay().empty()) loadedCategories.insert(recentsCategoryTitle);
}

// ---- sports match ----

std::optional<std::string> LiveTVViewModel::sportCategoryTitle() const {
    auto event = currentSportEvent.snapshot();
    if (!*event) return std::nullopt;
    // Teams "Reds" and "Blues" give "Reds v Blues". Other methods recognise the sport row by
    // comparing against this exact text.
    return (*event)->homeTeam + " v " + (*event)->awayTeam;
}

// Looks the channel up by id first, then by stream URL, which still finds it if its id has
// changed. If both fail, the channel passed in is returned as it is.
Channel LiveTVViewModel::resolveChannel(const Channel& channel) const {
    auto list = channels.snapshot();
    if (auto it = channelIndexMap.find(channel.id); it != channelIndexMap.end() && it->second < list->size())
        return (*list)[it->second];
    for (const auto& ch : *list)
        if (ch.streamUrl == channel.streamUrl) return ch;
    return channel;
}

std::vector<Channel> LiveTVViewModel::sportChannelsForDisplay() const {
    std::vector<Channel> out;
    // A match that is not in the current list stays in as it was matched, whereas recents drop
    // such entries.
    for (const auto& m : *currentSportMatchedChannels.snapshot()) out.push_back(resolveChannel(m.channel));
    return filterHiddenAndAdultChannels(out);
}

// Compares event ids only, so setting an event with the same id does not rebuild the lists. Going
// from no event to one, or back, counts as a change. The old pointer must not be null.
void LiveTVViewModel::onSportEventSet(const std::shared_ptr<const std::optional<SportEvent>>& old) {
    auto now = currentSportEvent.snapshot();
    std::optional<std::string> a = *old ? std::optional<std::string>((*old)->id) : std::nullopt;
    std::optional<std::string> b = *now ? std::optional<std::string>((*now)->id) : std::nullopt;
    if (a != b) refreshDisplayCategories();
}

void LiveTVViewModel::onSportMatchesSet(const std::shared_ptr<const std::vector<MatchedChannel>>& old) {
    auto now = currentSportMatchedChannels.snapshot();
    bool same = old->size() == now->size();
    // Compares by position, so the same channels in another order count as a change. The size
    // check before the loop keeps the index into old in range.
    for (std::size_t i = 0; same && i < now->size(); ++i) same = (*old)[i].channel.id == (*now)[i].channel.id;
    if (same) return;
    refreshDisplayCategories();
    // The selected list is refreshed only if the sport row is selected. With no selection and no
    // event both sides are empty and compare equal, and the refresh then just leaves an empty
    // list.
    if (titleOf(*selectedCategory.snapshot()) == sportCategoryTitle()) refreshSelectedCategoryChannels();
}

}  // namespace orvane
