// The catalogue operations: live channels (with the one-time favourites migration), the three
// category lists, movie and series lists, and movie and series details.

#include <map>

#include "app/services/playlist/m3u_parser.h"
#include "app/services/xtream/xtream_codes_client.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {

// Key under which the finished migration is remembered in the user defaults. Another string would
// read as not done, and the migration would run again on installations that already have the flag.
constexpr const char* kMigrationFlag = "XtreamEpgIdFallbackMigrationV1Done";

// The result goes into the log line only; a missing format reads as "default".
std::string_view formatName(std::optional<XtreamOutputFormat> format) {
    if (!format) return "default";
    return *format == XtreamOutputFormat::m3u8 ? "m3u8" : "ts";
}

// A preferred format wins over what the item reports: with m3u8 preferred, an item whose container
// is "ts" still yields "m3u8". Without a preference the item's own extension is used, and "ts"
// when it has none.
std::string liveExtension(const XtreamChannelResponse& item, std::optional<XtreamOutputFormat> preferredFormat) {
    if (preferredFormat == XtreamOutputFormat::m3u8) return "m3u8";
    if (preferredFormat == XtreamOutputFormat::ts) return "ts";
    return item.container_extension.value_or("ts");
}

std::vector<foundation::URLQueryItem> listParams(const std::optional<std::string>& categoryId,
                                                 std::optional<std::int64_t> limit,
                                                 std::optional<std::int64_t> offset) {
    std::vector<foundation::URLQueryItem> params;
    // A category excludes paging: category "5" with limit 10 and offset 20 sends category_id=5
    // alone. The test is for presence, not content, so an empty id is still sent as an empty
    // category_id.
    if (categoryId) {
        params.push_back({"category_id", *categoryId});
        return params;
    }
    // Limit and offset are independent, so an offset of 100 without a limit is sent by itself.
    if (limit) params.push_back({"limit", std::to_string(*limit)});
    if (offset) params.push_back({"offset", std::to_string(*offset)});
    return params;
}

std::vector<foundation::URLQueryItem> idParam(std::string name, std::int64_t id) {
    return {foundation::URLQueryItem{std::move(name), std::to_string(id)}};
}

}  // namespace

// Runs the whole load inside one tracked job: request, conversion, id clean-up, then the
// favourites migration. The category map and the format are taken by value because the coroutine
// still needs them after it has been suspended.
dispatch::Task<std::vector<Channel>> XtreamCodesClient::loadChannels(
    XtreamCategoryMap categoryMap, std::optional<XtreamOutputFormat> preferredFormat) {
    co_await isolated();
    logger_.generalLogger.info(
        "Loading channels from Xtream Codes (preferredFormat: " + std::string(formatName(preferredFormat)) + ")");
    auto jobs = environment_.jobs;
    const foundation::UUID token = co_await jobs->startProcess(std::string("Xtream Load Channels"), {});
    // Awaiting the job tracker can resume the coroutine elsewhere, so it returns to the client's
    // own executor before using members again. The same step follows the other awaits on the
    // tracker.
    co_await isolated();

    // C++ forbids co_await inside a catch handler, so the exception is parked here and rethrown
    // once the job has been closed.
    std::exception_ptr failure;
    std::vector<Channel> channels;
    try {
        auto items = co_await request<std::vector<XtreamChannelResponse>>(std::string("get_live_streams"));
        logger_.generalLogger.info("Received " + std::to_string(items.size()) + " channels from Xtream server");
        channels.reserve(items.size());
        std::int64_t position = 0;
        for (const auto& item : items) {
            // The position advances for skipped items too: if the second of three items can't be
            // converted, the third still gets position 3.
            if (auto channel = convertToChannel(item, ++position, categoryMap, preferredFormat))
                channels.push_back(std::move(*channel));
        }
        // A channel listed in several categories derives one id in each; favourites, selection and
        // recents need one id per entry, and the first occurrence keeps the derived one.
        M3UParser::makeChannelIDsUnique(channels);
        logger_.generalLogger.info("Successfully converted " + std::to_string(channels.size()) + " Xtream channels");
        // Must come after the loop, because the items are moved away here. It sits inside the try
        // block, so an exception from the migration also closes the job and reaches the caller.
        co_await migrateFavouritesIfNeeded(std::move(items), preferredFormat);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and failure alike, and placed before the rethrow so that a failed load
    // doesn't leave its job open.
    co_await jobs->endProcess(token);
    co_await isolated();
    if (failure) std::rethrow_exception(failure);
    co_return channels;
}

// Recomputes for each affected item the id it had before and the id it has now, and hands the
// old-to-new map to the favourites. The items are owned by this coroutine, so they outlive the
// caller's suspension.
dispatch::Task<void> XtreamCodesClient::migrateFavouritesIfNeeded(std::vector<XtreamChannelResponse> items,
                                                                  std::optional<XtreamOutputFormat> preferredFormat) {
    // An injected store takes precedence; otherwise the process-wide one holds the flag.
    foundation::UserDefaults& defaults =
        environment_.defaults ? *environment_.defaults : foundation::UserDefaults::standard();
    if (defaults.boolValue(kMigrationFlag)) co_return;

    // Ids derived before live channels without a guide id fell back to their stream id.
    std::map<foundation::UUID, foundation::UUID> map;
    for (const auto& item : items) {
        // An item with a guide id derives its id from that, so the fallback never changed it. A
        // null and an empty guide id both count as none.
        if (item.epg_channel_id && !item.epg_channel_id->empty()) continue;
        // Name and stream id both feed the derivation, so an item lacking either has no id to
        // migrate.
        if (!item.stream_id || !item.name || item.name->empty()) continue;
        std::string url = streamURL(XtreamStreamKind::live, *item.stream_id, liveExtension(item, preferredFormat));
        // Both ids use the same name and URL and differ only in the guide id: for stream 2 the old
        // one is derived with none, the new one with "2".
        foundation::UUID oldId = environment_.channelIdentity(*item.name, url, std::nullopt);
        foundation::UUID newId = environment_.channelIdentity(*item.name, url, std::to_string(*item.stream_id));
        if (oldId != newId) map.insert_or_assign(oldId, newId);
    }
    // With nothing to rename, the flag is set at once and the hop to the main thread is saved.
    if (map.empty()) {
        defaults.set(kMigrationFlag, true);
        co_return;
    }
    logger_.generalLogger.info("XtreamCodesClient: Migrating " + std::to_string(map.size()) +
                               " favourite channel UUID(s) due to epgId fallback change");
    // Copied while still on the client's executor, so that environment_ isn't read from the main
    // thread.
    auto favourites = environment_.favourites;
    co_await dispatch::hop(dispatch::mainExecutor());
    favourites->migrateFavouriteChannelIds(map);
    // Back on the client's executor before the flag is written. Writing it last means that a
    // migration that throws leaves it unset, and the next load tries again.
    co_await isolated();
    defaults.set(kMigrationFlag, true);
}

// The three category loaders differ in the action they request and in their log text. They open no
// tracked job, unlike the channel, movie and series lists.
dispatch::Task<std::vector<XtreamCategory>> XtreamCodesClient::loadCategories() {
    co_await isolated();
    logger_.generalLogger.info("Loading categories from Xtream Codes");
    auto categories = co_await request<std::vector<XtreamCategory>>(std::string("get_live_categories"));
    logger_.generalLogger.info("Loaded " + std::to_string(categories.size()) + " categories from Xtream server");
    co_return categories;
}

dispatch::Task<std::vector<XtreamCategory>> XtreamCodesClient::loadVODCategories() {
    co_await isolated();
    logger_.generalLogger.info("Loading VOD categories from Xtream Codes");
    auto categories = co_await request<std::vector<XtreamCategory>>(std::string("get_vod_categories"));
    logger_.generalLogger.info("Loaded " + std::to_string(categories.size()) + " VOD categories from Xtream server");
    co_return categories;
}

dispatch::Task<std::vector<XtreamCategory>> XtreamCodesClient::loadSeriesCategories() {
    co_await isolated();
    logger_.generalLogger.info("Loading series categories from Xtream Codes");
    auto categories = co_await request<std::vector<XtreamCategory>>(std::string("get_series_categories"));
    logger_.generalLogger.info("Loaded " + std::to_string(categories.size()) + " series categories from Xtream server");
    co_return categories;
}

// Shared body of loadVOD and loadSeries. The job name goes to the tracker, the noun to the log and
// the action to the portal; parameters are by value so that the coroutine frame owns them across
// suspensions.
template <class Item>
dispatch::Task<std::vector<Item>> XtreamCodesClient::loadTrackedList(std::string jobName, std::string noun,
                                                                     std::string action,
                                                                     std::optional<std::string> categoryId,
                                                                     std::optional<std::int64_t> limit,
                                                                     std::optional<std::int64_t> offset) {
    co_await isolated();
    logger_.generalLogger.info("Loading " + noun + " content from Xtream Codes");
    auto jobs = environment_.jobs;
    std::map<std::string, std::string> metadata;
    // Only a missing category becomes "all"; an empty one is recorded as an empty string.
    metadata["category"] = categoryId.value_or("all");
    const foundation::UUID token = co_await jobs->startProcess(std::move(jobName), std::move(metadata));
    co_await isolated();
    if (categoryId) logger_.generalLogger.info("Loading " + noun + " for category: " + *categoryId);

    std::exception_ptr failure;
    std::vector<Item> items;
    try {
        auto params = listParams(categoryId, limit, offset);
        items = co_await request<std::vector<Item>>(std::move(action), std::move(params));
        logger_.generalLogger.info("Loaded " + std::to_string(items.size()) + " " + noun + " items from Xtream server");
    } catch (...) {
        failure = std::current_exception();
    }
    co_await jobs->endProcess(token);
    co_await isolated();
    if (failure) std::rethrow_exception(failure);
    co_return items;
}

// Not a coroutine itself: it passes on the task of loadTrackedList, which holds its own copies of
// the arguments. A limit or offset has no effect when a category is given.
dispatch::Task<std::vector<XtreamVODItem>> XtreamCodesClient::loadVOD(std::optional<std::string> categoryId,
                                                                      std::optional<std::int64_t> limit,
                                                                      std::optional<std::int64_t> offset) {
    return loadTrackedList<XtreamVODItem>("Xtream Load VOD", "VOD", "get_vod_streams", std::move(categoryId), limit,
                                          offset);
}

dispatch::Task<std::vector<XtreamSeriesItem>> XtreamCodesClient::loadSeries(std::optional<std::string> categoryId,
                                                                            std::optional<std::int64_t> limit,
                                                                            std::optional<std::int64_t> offset) {
    return loadTrackedList<XtreamSeriesItem>("Xtream Load Series", "series", "get_series", std::move(categoryId), limit,
                                             offset);
}

dispatch::Task<XtreamVODInfo> XtreamCodesClient::loadVODInfo(std::int64_t vodId) {
    co_await isolated();
    logger_.generalLogger.info("Loading VOD info for ID: " + std::to_string(vodId));
    auto info = co_await request<XtreamVODInfo>(std::string("get_vod_info"), idParam("vod_id", vodId));
    // The details block and the name in it are both optional. "Unknown" is for the log only; the
    // caller receives the reply unchanged.
    std::string name = info.info && info.info->name ? *info.info->name : "Unknown";
    logger_.generalLogger.info("Loaded VOD info for: " + name);
    co_return info;
}

dispatch::Task<XtreamSeriesInfo> XtreamCodesClient::loadSeriesInfo(std::int64_t seriesId) {
    co_await isolated();
    logger_.generalLogger.info("Loading series info for ID: " + std::to_string(seriesId));
    auto info = co_await request<XtreamSeriesInfo>(std::string("get_series_info"), idParam("series_id", seriesId));
    // Same fallback as for movies: a reply without usable details is logged as "Unknown" and still
    // returned.
    std::string name = info.info && info.info->name ? *info.info->name : "Unknown";
    logger_.generalLogger.info("Loaded series info for: " + name);
    co_return info;
}

}  // namespace orvane
