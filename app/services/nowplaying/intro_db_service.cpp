/*
 * Fetches the intro, recap and outro times of a title or of one episode as JSON, and builds the
 * same response type from Plex markers or Jellyfin segments. Both fetchSegments overloads make an
 * address and hand it to fetch, which turns a failed request, a status other than 200 or an
 * undecodable body into a log line and an empty optional.
 */
#include "app/services/nowplaying/intro_db_service.h"

#include <cctype>
#include <cmath>

#include "platform/foundation/codable.h"
#include "platform/foundation/error.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/url_session.h"
#include "platform/oslog/log_format.h"

namespace orvane {

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whole seconds, truncated toward zero; values beyond 64 bits are written as the float prints.
std::string wholeSeconds(double value) {
    // Converting a double outside the range of long long is undefined. The bound 9.2e18 lies just
    // under the limit of about 9.22e18; NaN and infinity also take the formatted path. 89.9 gives
    // "89".
    if (std::isfinite(value) && std::abs(value) < 9.2e18) return std::to_string(static_cast<long long>(value));
    return oslog::format("%.0f", std::trunc(value));
}

}  // namespace

// Both times are required, so a segment lacking one throws, and that fails the whole response it
// belongs to.
IntroDBSegment IntroDBSegment::decode(foundation::Decoder& decoder) {
    auto d = decoder.container();
    IntroDBSegment s;
    s.startSec = d.decode<double>("start_sec");
    s.endSec = d.decode<double>("end_sec");
    s.confidence = d.decodeIfPresent<double>("confidence");
    s.submissionCount = d.decodeIfPresent<std::int64_t>("submission_count");
    return s;
}

IntroDBResponse IntroDBResponse::decode(foundation::Decoder& decoder) {
    auto d = decoder.container();
    IntroDBResponse r;
    // The one required field here; a body without it ends in a decoding error, while absent
    // segments are accepted.
    r.imdbId = d.decode<std::string>("imdb_id");
    r.season = d.decodeIfPresent<std::int64_t>("season");
    r.episode = d.decodeIfPresent<std::int64_t>("episode");
    r.intro = d.decodeIfPresent<IntroDBSegment>("intro");
    r.recap = d.decodeIfPresent<IntroDBSegment>("recap");
    r.outro = d.decodeIfPresent<IntroDBSegment>("outro");
    return r;
}

// Types are compared without regard to case and unknown ones are skipped. A later marker of the
// same type replaces an earlier one, so of two credits markers the last stands. The response is
// returned even if nothing matched.
IntroDBResponse IntroDBResponse::fromPlexMarkers(const std::vector<PlexMarker>& markers) {
    IntroDBResponse r;
    for (const auto& m : markers) {
        auto type = lower(m.type);
        IntroDBSegment segment{m.startSec, m.endSec, std::nullopt, std::nullopt};
        if (type == "intro")
            r.intro = segment;
        else if (type == "credits")
            r.outro = segment;
        else if (type == "recap")
            r.recap = segment;
    }
    return r;
}

std::optional<IntroDBResponse> IntroDBResponse::fromJellyfinSegments(
    const std::vector<JellyfinMediaSegment>& segments) {
    IntroDBResponse r;
    for (const auto& s : segments) {
        // Drops empty and reversed ranges before they can take a slot from a usable segment.
        if (!(s.startTicks < s.endTicks)) continue;
        // A tick is 100 nanoseconds, ten million to the second, so 905,000,000 ticks become 90.5
        // seconds.
        IntroDBSegment segment{static_cast<double>(s.startTicks) / 10'000'000.0,
                               static_cast<double>(s.endTicks) / 10'000'000.0, std::nullopt, std::nullopt};
        auto type = lower(s.type);
        auto* slot = type == "intro" ? &r.intro : type == "outro" ? &r.outro : type == "recap" ? &r.recap : nullptr;
        // A null slot means an unknown type. A filled slot is kept, so here the first usable
        // segment of each type wins, unlike with the Plex markers.
        if (slot && !*slot) *slot = segment;
    }
    if (!r.intro && !r.recap && !r.outro) return std::nullopt;
    return r;
}

IntroDBService& IntroDBService::shared() {
    static IntroDBService* service = [] {
        // Read once, on first use; a later change of the setting does not reach the running
        // service.
        auto configured = foundation::UserDefaults::standard().string("introDBBaseURL");
        return new IntroDBService(configured && !configured->empty() ? *configured : defaultBaseURL);
    }();
    return *service;
}

IntroDBService::IntroDBService(std::string baseURL, std::shared_ptr<network::URLSession> session)
    : baseURL_(std::move(baseURL)), session_(std::move(session)) {
    // Only a session made here gets the ten-second request timeout; one passed in keeps its own
    // configuration.
    if (!session_) {
        auto configuration = network::URLSessionConfiguration::defaultConfiguration();
        configuration.timeoutIntervalForRequest = 10;
        session_ = std::make_shared<network::URLSession>(configuration);
    }
}

// Season and episode are added together or not at all: the pair {1, 3} adds season 1 and episode 3
// after the id. The result is nullopt if the base address does not parse.
std::optional<foundation::URL> IntroDBService::segmentsURL(
    const std::string& imdbId, std::optional<std::pair<std::int64_t, std::int64_t>> episode) const {
    auto components = foundation::URLComponents::fromString(baseURL_ + "/segments");
    if (!components) return std::nullopt;
    std::vector<foundation::URLQueryItem> items{{"imdb_id", imdbId}};
    if (episode) {
        items.push_back({"season", std::to_string(episode->first)});
        items.push_back({"episode", std::to_string(episode->second)});
    }
    components->setQueryItems(items);
    return components->url();
}

dispatch::Task<std::optional<IntroDBResponse>> IntroDBService::fetchSegments(std::string imdbId, std::int64_t season,
                                                                             std::int64_t episode) {
    co_return co_await fetch(segmentsURL(imdbId, std::pair{season, episode}));
}

dispatch::Task<std::optional<IntroDBResponse>> IntroDBService::fetchSegments(std::string imdbId) {
    co_return co_await fetch(segmentsURL(imdbId, std::nullopt));
}

dispatch::Task<std::optional<IntroDBResponse>> IntroDBService::fetch(std::optional<foundation::URL> url) {
    // An address that could not be built ends here, with no request and no log line.
    if (!url) co_return std::nullopt;
    // This copy keeps the session alive while the coroutine is suspended in the request.
    auto session = session_;
    const std::string address = url->absoluteString();
    std::optional<std::pair<foundation::Data, network::HTTPURLResponse>> loaded;
    std::string failure;
    try {
        loaded = co_await session->data(*url);
    } catch (const foundation::Error& e) {
        failure = e.localizedDescription();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Empty exactly when the request threw, because the assignment then never took place; failure
    // holds the text from the handler that ran.
    if (!loaded) {
        logger_.error("IntroDBService: fetch failed for %s — %s", address, failure);
        co_return std::nullopt;
    }
    auto& [body, response] = *loaded;
    // Any other status, even another success code such as 204, stops before decoding and is logged
    // as information, not as an error.
    if (response.statusCode() != 200) {
        logger_.info("IntroDBService: HTTP %ld for %s", static_cast<long>(response.statusCode()), address);
        co_return std::nullopt;
    }
    IntroDBResponse decoded;
    try {
        decoded = foundation::JSONDecoder().decode<IntroDBResponse>(body);
    } catch (const foundation::DecodingError& e) {
        logger_.error("IntroDBService: fetch failed for %s — %s", address, e.localizedDescription());
        co_return std::nullopt;
    } catch (const std::exception& e) {
        logger_.error("IntroDBService: fetch failed for %s — %s", address, std::string(e.what()));
        co_return std::nullopt;
    }
    std::string found;
    // Appends one segment to the log text, with a comma only if something is already there. An
    // intro from 12.7 to 89.9 seconds adds "intro(12s–89s)".
    auto describe = [&](const char* kind, const std::optional<IntroDBSegment>& s) {
        if (!s) return;
        if (!found.empty()) found += ", ";
        found += std::string(kind) + "(" + wholeSeconds(s->startSec) + "s–" + wholeSeconds(s->endSec) + "s)";
    };
    describe("intro", decoded.intro);
    describe("recap", decoded.recap);
    describe("outro", decoded.outro);
    if (!found.empty())
        logger_.info("IntroDBService: found %s for %s", found, address);
    else
        logger_.info("IntroDBService: no segments found for %s", address);
    // Returned even without a segment, so a caller can tell an answer with no times from a failed
    // fetch.
    co_return decoded;
}

}  // namespace orvane
