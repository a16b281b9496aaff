#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"
#include "platform/oslog/logger.h"

namespace foundation {
class Decoder;
}
namespace network {
class URLSession;
}

namespace orvane {

// Where a part of a title lies, in seconds from its start.
struct IntroDBSegment {
    double startSec = 0;
    double endSec = 0;
    std::optional<double> confidence;
    std::optional<std::int64_t> submissionCount;
    bool operator==(const IntroDBSegment&) const = default;
    static IntroDBSegment decode(foundation::Decoder& decoder);
};

// A Plex server's marker and a Jellyfin server's media segment, as their clients hand them over.
struct PlexMarker {
    std::string type;
    double startSec = 0;
    double endSec = 0;
};
struct JellyfinMediaSegment {
    std::string type;
    std::int64_t startTicks = 0;
    std::int64_t endTicks = 0;
};

// The intro, recap and closing credits of a movie or an episode, from the segments API or built
// from a media server's markers, so the up-next controller treats every source alike.
struct IntroDBResponse {
    std::string imdbId;
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
    std::optional<IntroDBSegment> intro;
    std::optional<IntroDBSegment> recap;
    std::optional<IntroDBSegment> outro;
    bool operator==(const IntroDBResponse&) const = default;
    static IntroDBResponse decode(foundation::Decoder& decoder);

    // The last marker of each kind wins; never fails.
    static IntroDBResponse fromPlexMarkers(const std::vector<PlexMarker>& markers);
    // The first usable segment of each kind wins; nothing when none is usable.
    static std::optional<IntroDBResponse> fromJellyfinSegments(const std::vector<JellyfinMediaSegment>& segments);
};

// Asks the IntroDB segments API where a title's segments lie. No cache: one request per call; every
// failure gives nothing (callers treat it as no segments). Main thread.
class IntroDBService {
public:
    // The API's origin unless the standard defaults name another under "introDBBaseURL".
    static constexpr const char* defaultBaseURL = "https://api.introdb.app";

    static IntroDBService& shared();
    // `session` nullptr: a session of the default configuration with a 10 s request timeout.
    explicit IntroDBService(std::string baseURL, std::shared_ptr<network::URLSession> session = nullptr);

    const std::string& baseURL() const { return baseURL_; }

    dispatch::Task<std::optional<IntroDBResponse>> fetchSegments(std::string imdbId, std::int64_t season,
                                                                 std::int64_t episode);
    dispatch::Task<std::optional<IntroDBResponse>> fetchSegments(std::string imdbId);
    dispatch::Task<std::optional<IntroDBResponse>> fetch(std::optional<foundation::URL> url);

    // The request address: "/segments" under the base with the query items in order; nothing when
    // the base does not parse.
    std::optional<foundation::URL> segmentsURL(const std::string& imdbId,
                                               std::optional<std::pair<std::int64_t, std::int64_t>> episode) const;

private:
    std::string baseURL_;
    oslog::Logger logger_{"com.Orvane.orvane", "IntroDBService"};
    std::shared_ptr<network::URLSession> session_;
};

}  // namespace orvane
