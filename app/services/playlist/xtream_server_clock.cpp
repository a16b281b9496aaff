/*
 * Learns one time zone per server, keyed by host and port, and keeps the table in memory and in
 * the user defaults. A lookup claims the server's key, builds the request address, fetches and
 * decodes the reply and hands its fields to record, which resolves a zone and stores the table if
 * that zone is new or changed. The zone table and the set of claimed keys share one lock, which is
 * not held during the network request or the defaults write. Stored zones are loaded once, in the
 * constructor.
 */
#include "app/services/playlist/xtream_server_clock.h"

#include <cmath>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/lenient_json.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/url_request.h"
#include "platform/network/url_session.h"

namespace orvane {

namespace {

// A missing member and one of another type both give nothing, so "timezone":5 leaves that field
// empty instead of failing the whole reply.
std::optional<std::string> stringMember(const foundation::JSONObject& object, std::string_view key) {
    const foundation::JSONValue* value = object.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->stringValue();
}

}  // namespace

XtreamServerClock::Response XtreamServerClock::Response::decode(std::string_view body) {
    auto json = foundation::JSONValue::parseIfValid(body);
    if (!json) throw foundation::DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    const foundation::JSONObject* object = json->objectValue();
    if (!object)
        throw foundation::DecodingError::typeMismatch(
            "Response", {},
            "Expected to decode Dictionary<String, Any> but found " + m3u::jsonTypePhrase(*json) + " instead.");
    Response response;
    const foundation::JSONValue* info = object->find("server_info");
    // A reply without server information is still a valid Response; lookUpIfNeeded is what treats
    // it as a failure.
    if (!info || info->isNull()) return response;
    const foundation::JSONObject* infoObject = info->objectValue();
    if (!infoObject)
        throw foundation::DecodingError::typeMismatch(
            "Info", {foundation::CodingKey::key("server_info")},
            "Expected to decode Dictionary<String, Any> but found " + m3u::jsonTypePhrase(*info) + " instead.");
    Info decoded;
    decoded.timezone = stringMember(*infoObject, "timezone");
    decoded.timeNow = stringMember(*infoObject, "time_now");
    decoded.timestampNow = m3u::lenientInteger(*infoObject, "timestamp_now");
    response.server_info = std::move(decoded);
    return response;
}

XtreamServerClock& XtreamServerClock::shared() {
    static XtreamServerClock clock(foundation::UserDefaults::standard());
    return clock;
}

// Only a reference to the defaults is kept, so they must outlive the clock.
XtreamServerClock::XtreamServerClock(foundation::UserDefaults& defaults) : defaults_(defaults) {
    auto stored = defaults_.dictionary(defaultsKey);
    if (!stored) return;
    // The whole table is checked before anything is added, so an odd value cannot leave it half
    // loaded.
    for (const auto& [key, value] : *stored)
        if (!value.isString()) return;  // one odd value and the whole table is ignored
    // An identifier that names no known zone drops only its own entry.
    for (const auto& [key, value] : *stored)
        if (auto zone = foundation::TimeZone::fromIdentifier(*value.get<std::string>())) zones_.emplace(key, *zone);
}

std::optional<std::string> XtreamServerClock::serverKey(std::string_view url) {
    auto components = foundation::URLComponents::fromString(url);
    if (!components) return std::nullopt;
    auto host = components->host();
    if (!host || host->empty()) return std::nullopt;
    int port;
    // Without a port in the address, "https" in any letter case means 443; any other scheme, or
    // none, means 80.
    if (auto explicitPort = components->port())
        port = *explicitPort;
    else
        port = components->scheme() && foundation::lowercased(*components->scheme()) == "https" ? 443 : 80;
    return foundation::lowercased(*host) + ":" + std::to_string(port);
}

std::optional<foundation::TimeZone> XtreamServerClock::timeZone(std::string_view serverURL) const {
    auto key = serverKey(serverURL);
    if (!key) return std::nullopt;
    std::lock_guard guard(lock_);
    auto it = zones_.find(*key);
    if (it == zones_.end()) return std::nullopt;
    return it->second;
}

// Only a hint, as it claims nothing: another thread may begin the lookup right after this returns
// true. beginLookup checks again.
bool XtreamServerClock::needsLookup(std::string_view serverURL) const {
    auto key = serverKey(serverURL);
    if (!key) return false;
    std::lock_guard guard(lock_);
    return !zones_.contains(*key) && !lookedUp_.contains(*key);
}

// The check and the insert happen under one lock, so of two callers at the same moment only one
// gets true. The key is not taken out again, which is why a failed lookup is not repeated.
bool XtreamServerClock::beginLookup(std::string_view serverURL) {
    auto key = serverKey(serverURL);
    if (!key) return false;
    std::lock_guard guard(lock_);
    if (zones_.contains(*key) || lookedUp_.contains(*key)) return false;
    lookedUp_.insert(*key);
    return true;
}

std::optional<std::string> XtreamServerClock::lookupURL(std::string_view serverURL, std::string_view username,
                                                        std::string_view password) {
    auto components = foundation::URLComponents::fromString(serverURL);
    if (!components) return std::nullopt;
    std::string path = components->percentEncodedPath();
    // Keeps a base path and avoids a double slash: "/portal/" becomes "/portal/player_api.php".
    if (!path.empty() && path.back() == '/') path.pop_back();
    path += "/player_api.php";
    try {
        components->setPercentEncodedPath(path);
        // "+" is encoded too: the portals read it as a space.
        components->setPercentEncodedQuery("username=" + m3u::queryComponent(m3u::credentialFromPath(username)) +
                                           "&password=" + m3u::queryComponent(m3u::credentialFromPath(password)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto url = components->url();
    if (!url) return std::nullopt;
    return url->absoluteString();
}

// The strings are taken by value because the coroutine can suspend, and views might outlive the
// caller's text.
dispatch::Task<void> XtreamServerClock::lookUpIfNeeded(std::string serverURL, std::string username,
                                                       std::string password) {
    if (!serverKey(serverURL)) co_return;
    // The key is claimed before the address is built, so a server whose address cannot be built is
    // not tried again either.
    if (!beginLookup(serverURL)) co_return;
    auto text = lookupURL(serverURL, username, password);
    if (!text) co_return;
    auto url = foundation::URL::fromString(*text);
    if (!url) co_return;

    std::optional<Response> response;
    // Any exception from the request or the decoding ends as an empty response, which keeps the
    // coroutine from throwing. The HTTP status plays no part; only the body decides.
    try {
        network::URLRequest request(*url, network::URLRequestCachePolicy::useProtocolCachePolicy, 8.0);
        auto [body, http] = co_await network::URLSession::shared().data(std::move(request));
        response = Response::decode(body.toString());
    } catch (...) {
        response.reset();
    }
    // Covers both a request or decode that threw and a reply that carries no server_info.
    if (!response || !response->server_info) {
        IPTVLogger::shared().generalLogger.error(
            "⚠️ %s", std::string_view("Xtream server time zone lookup failed; catchup uses the device time zone"));
        co_return;
    }
    const auto& info = *response->server_info;
    record(info.timezone, info.timeNow, info.timestampNow, serverURL);
}

void XtreamServerClock::record(const std::optional<std::string>& timezone, const std::optional<std::string>& timeNow,
                               std::optional<std::int64_t> timestampNow, std::string_view serverURL) {
    auto key = serverKey(serverURL);
    if (!key) return;
    // Resolved before the lock is taken, as it uses only the arguments. If nothing resolves, a
    // zone known from before stays.
    auto zone = resolveTimeZone(timezone, timeNow, timestampNow);
    if (!zone) return;

    std::optional<foundation::TimeZone> previous;
    foundation::DefaultsValue::Dictionary snapshot;
    {
        std::lock_guard guard(lock_);
        auto it = zones_.find(*key);
        if (it != zones_.end()) previous = it->second;
        zones_.insert_or_assign(*key, *zone);
        // The defaults hold the table as one value, so a change to one server writes all entries.
        // They are copied here because zones_ may be read only under the lock.
        for (const auto& [server, known] : zones_)
            snapshot.emplace(server, foundation::DefaultsValue(known.identifier()));
    }
    // An unchanged zone ends here, so repeated replies from one server cause no further writes.
    if (previous && *previous == *zone) return;
    defaults_.set(defaultsKey, foundation::DefaultsValue(std::move(snapshot)));
}

// A zone name wins if it is known. Otherwise the offset comes from the server's wall clock against
// its timestamp: "2024-05-01 22:07:30" with 1714593600 (20:00:00 UTC) differs by 7650 s, which is
// 8.5 quarter hours, rounded to 9, or 8100 s.
std::optional<foundation::TimeZone> XtreamServerClock::resolveTimeZone(const std::optional<std::string>& timezone,
                                                                       const std::optional<std::string>& timeNow,
                                                                       std::optional<std::int64_t> timestampNow) {
    if (timezone) {
        std::string trimmed = foundation::trimmingWhitespace(*timezone);
        if (!trimmed.empty())
            if (auto zone = foundation::TimeZone::fromIdentifier(trimmed)) return zone;
    }
    if (!timeNow || !timestampNow) return std::nullopt;
    // Reading the local wall-clock text as if it were UTC makes its distance from the true
    // timestamp equal to the server's offset.
    static const foundation::DateFormatter wallClock("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", foundation::TimeZone::utc());
    auto parsed = wallClock.date(*timeNow);
    if (!parsed) return std::nullopt;
    double difference = parsed->timeIntervalSince1970() - static_cast<double>(*timestampNow);
    // Rounding to quarter hours absorbs a small gap between the two fields: 7620 s is 8.47
    // quarters, becomes 8, and gives 7200 s.
    double quarters = std::round(difference / 900.0);  // halves away from zero
    double offset = quarters * 900.0;
    // 50400 s is 14 hours, which is still accepted; 15 hours, or 54000 s, gives no zone.
    if (std::fabs(offset) > 50400.0) return std::nullopt;
    return foundation::TimeZone::fromSecondsFromGMT(static_cast<int>(offset));
}

}  // namespace orvane
