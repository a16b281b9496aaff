/*
 * Applies the write rules of the channel-list preferences. Changes go to the published field first
 * and then to the virtual store or remove, so observers hear of them before storage does. A list
 * above the size limit still takes effect in memory but is not stored.
 */
#include "app/views/livetv/live_tv_list_preferences.h"

#include "platform/oslog/logger.h"

namespace orvane {

namespace {
const oslog::Logger& logger() {
    static const oslog::Logger instance("com.Orvane", "UserPreferences");
    return instance;
}

std::size_t jsonSize(const std::vector<std::string>& value) {
    // ["a","b"]: brackets, quotes and commas; escapes only make it larger, and the limit is far.
    std::size_t size = 2;
    // Each text adds two quotes and a comma. For ["a","b"] this gives 2 + 4 + 4 = 10, one more
    // than its real 9 characters, as the last text has no comma.
    for (const auto& s : value) size += s.size() + 3;
    return size;
}
}  // namespace

double channelRowBottomInset(TVOSChannelRowSpacingPreference spacing) {
    switch (spacing) {
        case TVOSChannelRowSpacingPreference::compact:
            return 2;
        case TVOSChannelRowSpacingPreference::snug:
            return 4;
        case TVOSChannelRowSpacingPreference::default_:
            return 6;
        case TVOSChannelRowSpacingPreference::comfortable:
            return 12;
        case TVOSChannelRowSpacingPreference::spacious:
            return 20;
    }
    // Reached only by a value outside the enumerators; it gets the default_ inset.
    return 6;
}

void LiveTVListPreferences::safeSet(const std::vector<std::string>& value, const std::string& key) {
    if (jsonSize(value) > maximumValueBytes) {
        logger().error("UserPreferences: value for " + key + " too large, not saved");
        return;
    }
    store(key, value);
}

void LiveTVListPreferences::setHiddenCategories(const std::vector<std::string>& titles) {
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (const auto& t : titles)
        if (seen.insert(t).second) unique.push_back(t);
    const auto& current = hiddenCategories.get();
    // Compared as sets, so a new order or a repeat alone changes nothing: {"b","a"} over {"a","b"}
    // returns here.
    if (seen == std::unordered_set<std::string>(current.begin(), current.end())) return;
    hiddenCategories = unique;
    safeSet(unique, hiddenCategoriesKey);
}

void LiveTVListPreferences::resetCategoryOrder() {
    categoryOrder = std::vector<std::string>{};
    remove(categoryOrderKey);
    logger().info("UserPreferences: Reset category order to playlist default");
}

}  // namespace orvane
