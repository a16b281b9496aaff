#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/playlist_source.h"
#include "platform/dispatch/task.h"

namespace orvane {

// The VOD library as paginated loading uses it: one page of titles by offset and limit, and the
// counts the add-on catalogue requests record of what they served. `Content` is the VOD model's
// title value; only its `id` is read here.
template <class Content>
class VODPageSource {
public:
    virtual ~VODPageSource() = default;

    virtual dispatch::Task<std::vector<Content>> loadMovies(PlaylistSource source,
                                                            std::optional<std::string> categoryId, bool isCollection,
                                                            bool isPlaylist, std::int64_t limit,
                                                            std::int64_t offset) = 0;
    virtual dispatch::Task<std::vector<Content>> loadTVShows(PlaylistSource source,
                                                             std::optional<std::string> categoryId, bool isCollection,
                                                             bool isPlaylist, std::int64_t limit,
                                                             std::int64_t offset) = 0;

    // Items served for the last page request, by category id (or the all-categories key); the
    // number may exceed the titles handed back. Readers remove the entry they read.
    virtual std::map<std::string, std::int64_t>& lastServedPageCounts() = 0;
};

}  // namespace orvane
