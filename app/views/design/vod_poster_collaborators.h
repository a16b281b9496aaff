#pragma once

// What the poster tile needs of the VOD model, the VOD library, TMDB and the watch-progress store:
// the fields it reads and the calls it makes, so that the tile can be built and tested before
// those subsystems land (their own types then stand behind these).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/vod/vod_content.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace ui::images {
class ImagePipeline;
}

namespace orvane {

class IPTVLogger;

// A runtime as the tiles badge it: nothing under a minute, "45m", "1h30m".
std::optional<std::string> formatShortDuration(std::optional<double> seconds);

// The VOD library's metadata fetch (cached and joined per title by the library). Throws on failure.
class VODMetadataFetching {
public:
    virtual ~VODMetadataFetching() = default;
    virtual dispatch::Task<VODMetadata> fetchMetadata(VODContent content) = 0;
};

// The TMDB details record, as far as the poster lookup reads it.
struct TMDBDetails {
    std::optional<std::string> posterPath;
};

// The TMDB service (an actor of its own; its calls hop there and back).
class TMDBPosterLookup {
public:
    virtual ~TMDBPosterLookup() = default;
    virtual dispatch::Task<std::optional<int>> resolveTMDBID(std::optional<std::string> tmdbId,
                                                             std::optional<std::string> imdbId, std::string title,
                                                             std::optional<int> year, bool isSeries) = 0;
    virtual dispatch::Task<std::optional<TMDBDetails>> fetchDetails(
        std::string path, std::vector<std::pair<std::string, std::string>> queryItems) = 0;
    virtual std::optional<foundation::URL> imageURL(std::optional<std::string> path, std::string size) const = 0;
};

// The watch-progress store: gives a found poster to the stored entries of the same title.
class WatchProgressPosterBackfilling {
public:
    virtual ~WatchProgressPosterBackfilling() = default;
    virtual void backfillPosterURL(const foundation::URL& url, const VODContent& content) = 0;
};

// What every poster tile on screen reaches through its environment: the image pipeline, the Plex
// rule for artwork addresses (the app state's), and the services of the replacement lookup.
// Main executor only.
class PosterArtworkServices final : public combine::ObservableObject {
public:
    std::shared_ptr<ui::images::ImagePipeline> images;
    std::function<std::optional<foundation::URL>(const std::optional<foundation::URL>&,
                                                 const std::optional<foundation::UUID>&)>
        plexAuthenticatedArtworkURL;
    std::shared_ptr<VODMetadataFetching> vodManager;
    std::shared_ptr<TMDBPosterLookup> tmdb;
    std::shared_ptr<WatchProgressPosterBackfilling> watchProgress;
    const IPTVLogger* logger = nullptr;  // the shared logger when null

    const IPTVLogger& log() const;
};

}  // namespace orvane
