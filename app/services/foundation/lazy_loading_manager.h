#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/playlist/playlist_source.h"
#include "app/model/vod/vod_type.h"
#include "app/services/foundation/vod_page_source.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class IPTVLogger;

// The bookkeeping of paginated loading, apart from the titles themselves: the next offset, the ids
// delivered so far and the two counters that end a category whose server pages badly.
struct PaginationBookkeeping {
    // The key of the served counts of a whole source (no category): U+0000 followed by "all".
    static const std::string allCategoriesKey;

    std::int64_t nextOffset = 0;
    std::set<foundation::UUID> loadedIds;
    std::int64_t consecutiveDuplicatePages = 0;
    std::int64_t consecutiveEmptyPages = 0;

    // Records one page (the ids of its titles in page order) and the count the library recorded
    // for it, if any; returns the positions of the titles that are new. May end the pagination
    // (hasMoreContent false) and writes the progress lines.
    std::vector<std::size_t> recordPage(const std::vector<foundation::UUID>& pageIds,
                                        std::optional<std::int64_t> recordedServed,
                                        const std::optional<std::string>& categoryId, bool& hasMoreContent,
                                        const IPTVLogger& logger);
    void reset();
};

// Loads the titles of one VOD category page by page as the user scrolls, dropping titles it has
// delivered before, and stops asking a source that keeps serving nothing new. Main executor only.
// Always held by a shared_ptr (make()): a load in progress keeps the manager alive across its
// awaits, so a screen that lets go of it mid-request frees nothing the request still touches.
template <class Content>
class LazyLoadingManager final : public combine::ObservableObject,
                                 public std::enable_shared_from_this<LazyLoadingManager<Content>> {
    struct Private {};

public:
    static inline const std::string& allCategoriesKey = PaginationBookkeeping::allCategoriesKey;

    static std::shared_ptr<LazyLoadingManager> make(std::int64_t pageSize, std::int64_t preloadThreshold,
                                                    std::shared_ptr<VODPageSource<Content>> vodManager,
                                                    const IPTVLogger& logger) {
        return std::make_shared<LazyLoadingManager>(Private{}, pageSize, preloadThreshold, std::move(vodManager),
                                                    logger);
    }
    LazyLoadingManager(Private, std::int64_t pageSize, std::int64_t preloadThreshold,
                       std::shared_ptr<VODPageSource<Content>> vodManager, const IPTVLogger& logger)
        : pageSize(pageSize), preloadThreshold(preloadThreshold), vodManager(std::move(vodManager)), logger(logger) {}

    combine::Published<bool> isLoadingMore{this, false};
    combine::Published<bool> hasMoreContent{this, true};
    combine::Published<std::optional<std::string>> loadingError{this, std::nullopt};

    const std::int64_t pageSize;
    const std::int64_t preloadThreshold;
    const std::shared_ptr<VODPageSource<Content>> vodManager;
    const IPTVLogger& logger;

    // Written by the owner: the context, and presets of the ids and offset already on screen.
    std::optional<PlaylistSource> currentSource;
    std::optional<std::string> currentCategoryId;
    std::optional<VODType> currentType;
    bool isCollection = false;
    bool isPlaylist = false;
    PaginationBookkeeping state;

    bool shouldLoadMore(std::int64_t currentIndex, std::int64_t totalCount) const {
        if (currentIndex < 1) return false;
        if (currentIndex < totalCount - preloadThreshold) return false;
        if (isLoadingMore.get()) return false;
        return hasMoreContent.get();
    }

    // Up to three page requests, stopping at the first that brings anything new.
    dispatch::Task<std::vector<Content>> loadMore() {
        const auto keepAlive = this->shared_from_this();
        std::vector<Content> result;
        if (!currentSource || !currentType || isLoadingMore.get() || !hasMoreContent.get()) co_return result;
        isLoadingMore = true;
        loadingError = std::nullopt;
        int attempts = 0;
        std::exception_ptr failure;
        do {
            try {
                auto page = co_await fetchNextPage();
                for (auto& item : page) result.push_back(std::move(item));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) break;
            ++attempts;
        } while (hasMoreContent.get() && result.empty() && attempts < 3);
        isLoadingMore = false;
        if (failure && result.empty()) std::rethrow_exception(failure);
        co_return result;
    }

    dispatch::Task<std::vector<Content>> fetchNextPage() {
        const auto keepAlive = this->shared_from_this();
        std::vector<Content> none;
        if (!currentSource || !currentType) co_return none;
        std::vector<Content> page;
        try {
            switch (*currentType) {
                case VODType::movie:
                    page = co_await vodManager->loadMovies(*currentSource, currentCategoryId, isCollection, isPlaylist,
                                                           pageSize, state.nextOffset);
                    break;
                case VODType::series:
                    page = co_await vodManager->loadTVShows(*currentSource, currentCategoryId, isCollection, isPlaylist,
                                                            pageSize, state.nextOffset);
                    break;
                case VODType::episode:
                case VODType::playlist:
                    hasMoreContent = false;
                    co_return none;
            }
        } catch (...) {
            reportFailure(std::current_exception());
            throw;
        }

        auto& counts = vodManager->lastServedPageCounts();
        std::optional<std::int64_t> recorded;
        if (auto it = counts.find(currentCategoryId.value_or(allCategoriesKey)); it != counts.end()) {
            recorded = it->second;
            counts.erase(it);
        }
        std::vector<foundation::UUID> ids;
        ids.reserve(page.size());
        for (const auto& item : page) ids.push_back(item.id);
        bool more = hasMoreContent.get();
        auto fresh = state.recordPage(ids, recorded, currentCategoryId, more, logger);
        if (more != hasMoreContent.get()) hasMoreContent = more;

        std::vector<Content> result;
        result.reserve(fresh.size());
        for (auto i : fresh) result.push_back(std::move(page[i]));
        co_return result;
    }

    void reset() {
        state.reset();
        isLoadingMore = false;
        hasMoreContent = true;
        loadingError = std::nullopt;
    }

private:
    void reportFailure(const std::exception_ptr& error);
};

// Logs a failed page request and keeps its text (out of line: IPTVError stays out of this header).
void reportPageFailure(const IPTVLogger& logger, const std::exception_ptr& error, std::string& description);

template <class Content>
void LazyLoadingManager<Content>::reportFailure(const std::exception_ptr& error) {
    std::string description;
    reportPageFailure(logger, error, description);
    loadingError = description;
}

}  // namespace orvane
