/*
 * Decides after each page that arrives which titles are new, where the next request starts and
 * whether asking goes on. LazyLoadingManager::fetchNextPage calls recordPage once a request has
 * succeeded, keeps the items at the returned positions and publishes the flag it gets back. A
 * failed request goes to reportPageFailure instead, so offset, ids and counters stay as they were.
 */
#include "app/services/foundation/lazy_loading_manager.h"

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/localized_error.h"

namespace orvane {

// The length is given because the literal starts with a NUL: built from the bare pointer, the
// string would end there and be empty.
const std::string PaginationBookkeeping::allCategoriesKey = std::string("\0all", 4);

std::vector<std::size_t> PaginationBookkeeping::recordPage(const std::vector<foundation::UUID>& pageIds,
                                                           std::optional<std::int64_t> recordedServed,
                                                           const std::optional<std::string>& categoryId,
                                                           bool& hasMoreContent, const IPTVLogger& logger) {
    // New against the ids known before this page: repeats inside one page both count as new.
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < pageIds.size(); ++i) {
        if (!loadedIds.contains(pageIds[i])) fresh.push_back(i);
    }
    for (auto i : fresh) loadedIds.insert(pageIds[i]);

    const auto returned = static_cast<std::int64_t>(pageIds.size());
    const std::int64_t served = recordedServed.value_or(returned);
    // Titles already known still move the offset, as they took up places in the source's list. The
    // larger number wins: 50 recorded for 20 titles moves it by 50, 0 recorded for 20 titles by
    // 20.
    nextOffset += std::max(served, returned);

    if (served == 0) {
        if (++consecutiveEmptyPages >= 2) hasMoreContent = false;
    } else {
        consecutiveEmptyPages = 0;
    }
    // A page with served 0 and nothing new leaves the duplicate count alone, so duplicate, empty,
    // duplicate, duplicate still reaches three and ends the category.
    if (!fresh.empty()) {
        consecutiveDuplicatePages = 0;
    } else if (served >= 1) {
        if (++consecutiveDuplicatePages >= 3) hasMoreContent = false;
    }

    const std::string category = categoryId.value_or("all");
    const auto total = static_cast<std::int64_t>(loadedIds.size());
    if (hasMoreContent && !fresh.empty()) {
        logger.generalLogger.debug("🔍 %s", "LazyLoadingManager: " + category + " +" + std::to_string(fresh.size()) +
                                               " of " + std::to_string(served) + " served (offset now " +
                                               std::to_string(nextOffset) + ", total " + std::to_string(total) + ")");
    }
    if (!hasMoreContent) {
        const std::string reason = consecutiveEmptyPages >= 2
                                       ? std::to_string(consecutiveEmptyPages) + " empty response(s)"
                                       : std::to_string(consecutiveDuplicatePages) + " page(s) with no new items";
        logger.generalLogger.info("%s", "LazyLoadingManager: " + category + " pagination finished after " +
                                            std::to_string(total) + " item(s), offset " + std::to_string(nextOffset) +
                                            " \u2014 " + reason);
    }
    return fresh;
}

void PaginationBookkeeping::reset() {
    nextOffset = 0;
    loadedIds.clear();
    consecutiveDuplicatePages = 0;
    consecutiveEmptyPages = 0;
}

void reportPageFailure(const IPTVLogger& logger, const std::exception_ptr& error, std::string& description) {
    logger.logError(IPTVError::unknown(error));
    description = localizedDescriptionOf(error);
}

}  // namespace orvane
