// The synchronous builders of the portal client: base, player-API, playback and guide addresses,
// the HTTP request, and the conversion of one live stream into a channel.

#include <cctype>

#include "app/model/playlist/channel.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/xtream/xtream_codes_client.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/url.h"
#include "platform/foundation/url_components.h"

namespace orvane {

namespace {

constexpr std::string_view kMask = "••••";

// Changes bytes one for one, so a position found in the result is valid in the original text too,
// which baseURL() depends on. The cast to unsigned char is needed because std::tolower is
// undefined for other negative values than EOF.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Query names and values: everything a query forbids, the item separators and "+" (which many
// portals read as a space) are percent-encoded.
const foundation::URLCharacterSet& queryValueAllowed() {
    static const foundation::URLCharacterSet set = foundation::URLCharacterSet::urlQueryItemAllowed().removing("+#");
    return set;
}

std::string encodeQueryValue(std::string_view text) { return foundation::percentEncode(text, queryValueAllowed()); }

// One path segment: "/", "?", "#", "%", spaces and non-ASCII bytes are encoded.
std::string encodePathSegment(std::string_view text) {
    return foundation::percentEncode(text, foundation::URLCharacterSet::urlPathComponentAllowed());
}

std::string_view segmentOf(XtreamStreamKind kind) {
    switch (kind) {
        case XtreamStreamKind::live:
            return "/live/";
        case XtreamStreamKind::movie:
            return "/movie/";
        case XtreamStreamKind::series:
            return "/series/";
    }
    return "/live/";
}

}  // namespace

// Reduces the stored address to the part that the builders append to. After normalisation,
// host:8080/c/player_api.php loses the script name and then the trailing slash, which leaves
// host:8080/c, so a path starting with a slash can follow directly.
std::string XtreamCodesClient::baseURL() const {
    std::string base = XtreamCredentials::normalizedServerURL(credentials_.serverUrl);
    constexpr std::string_view script = "player_api.php";
    std::string lower = asciiLowercased(base);
    // The search runs on the lower-case copy, so PLAYER_API.PHP is found too, while the erase
    // works on the original and keeps the case of the rest.
    auto at = lower.rfind(script);
    if (at != std::string::npos) base.erase(at, script.size());
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Only logs: the caller goes on building, so a loopback address is reported but not refused.
void XtreamCodesClient::loopbackGuard(const std::string& base, std::string_view message) const {
    if (base.find("localhost") != std::string::npos || base.find("127.0.0.1") != std::string::npos)
        logger_.logError(IPTVError::xtreamAPIError(std::string(message)));
}

// Does not return normally: it ends in a throw, and buildAPIURL() relies on that when it
// dereferences its optionals afterwards.
void XtreamCodesClient::warnInvalidServerURL() const {
    IPTVError error = IPTVError::invalidURL(credentials_.serverUrl);
    logger_.logError(error);
    // The toast runs later on the main thread; the error does not wait for it.
    if (auto toast = environment_.toast) {
        // The task captures copies of the toast pointer and the address rather than this, so it
        // may run after the client is gone.
        std::string address = credentials_.serverUrl;
        dispatch::spawn(dispatch::mainExecutor(), [toast, address]() -> dispatch::Task<void> {
            toast->warnInvalidServerAddress(address);
            co_return;
        });
    }
    throw error;
}

foundation::URL XtreamCodesClient::buildAPIURL(const std::optional<std::string>& action,
                                               const std::vector<foundation::URLQueryItem>& params) const {
    std::string base = baseURL();
    loopbackGuard(base, "Invalid server URL: localhost detected. Please configure proper Xtream server URL.");

    auto components = XtreamCredentials::serverComponents(base);
    if (!components) warnInvalidServerURL();

    std::vector<foundation::URLQueryItem> items;
    items.push_back({"username", encodeQueryValue(credentials_.username)});
    items.push_back({"password", encodeQueryValue(credentials_.password)});
    if (action) items.push_back({"action", encodeQueryValue(*action)});
    for (const auto& item : params) {
        // An item without a value stays without one instead of turning into an empty value.
        std::optional<std::string> value;
        if (item.value) value = encodeQueryValue(*item.value);
        items.push_back({encodeQueryValue(item.name), std::move(value)});
    }

    std::optional<foundation::URL> url;
    try {
        components->setPercentEncodedPath(playerAPIPath(components->percentEncodedPath()));
        components->setPercentEncodedQueryItems(items);
        url = components->url();
    } catch (const std::invalid_argument&) {
        // Parts that the components reject end in the same warning and error as an address that
        // could not be parsed.
        url.reset();
    }
    if (!url) warnInvalidServerURL();

    // The query holds the credentials, so the log gets the masked form while the caller gets the
    // real address.
    logger_.generalLogger.info("🌐 Built Xtream API URL: " + maskedURL(url->absoluteString()));
    return *url;
}

network::URLRequest XtreamCodesClient::makeRequest(const foundation::URL& url) const {
    network::URLRequest request(url, network::URLRequestCachePolicy::reloadIgnoringLocalCacheData, requestTimeout);
    request.httpMethod = "GET";
    request.setValue("application/json, text/javascript, */*; q=0.01", "Accept");
    request.setValue(
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
        "Safari/537.36",
        "User-Agent");
    request.setValue("no-cache", "Cache-Control");
    request.setValue("no-cache", "Pragma");
    request.setValue("keep-alive", "Connection");
    // Asking for these ourselves means the body arrives as sent; the request routine inflates it.
    request.setValue("gzip, deflate", "Accept-Encoding");
    request.maximumResponseBytes = maximumResponseBytes;
    auto languages = foundation::Bundle::preferredLanguages();
    if (!languages.empty() && !languages.front().empty()) request.setValue(languages.front(), "Accept-Language");
    return request;
}

// Puts the credentials into the path: live stream 42 with extension ts gives
// base/live/user/password/42.ts. They are encoded as segments, so a slash in a password becomes
// %2F and does not add a path level.
std::string XtreamCodesClient::streamURL(XtreamStreamKind type, std::int64_t streamId,
                                         std::string_view containerExtension) const {
    std::string base = baseURL();
    loopbackGuard(base, "Invalid server URL: localhost detected in stream URL construction");
    std::string url = base;
    url += segmentOf(type);
    url += encodePathSegment(credentials_.username);
    url += '/';
    url += encodePathSegment(credentials_.password);
    url += '/';
    url += std::to_string(streamId);
    url += '.';
    url += containerExtension;
    return url;
}

std::string XtreamCodesClient::xmltvURL() const {
    std::string base = baseURL();
    loopbackGuard(base, "Invalid server URL: localhost detected in EPG URL construction");
    // The credentials go into the query here, so they need the query encoding; a raw & or + would
    // change what the portal reads.
    return base + "/xmltv.php?username=" + encodeQueryValue(credentials_.username) +
           "&password=" + encodeQueryValue(credentials_.password);
}

// Replaces the values of username and password in the query and copies the rest as written, so
// ?username=ann&action=x becomes ?username=••••&action=x. Without a query the address comes back
// unchanged.
std::string XtreamCodesClient::maskedURL(std::string_view url) {
    auto queryStart = url.find('?');
    if (queryStart == std::string_view::npos) return std::string(url);
    auto fragmentStart = url.find('#', queryStart);
    std::string_view query =
        url.substr(queryStart + 1,
                   fragmentStart == std::string_view::npos ? std::string_view::npos : fragmentStart - queryStart - 1);
    std::string out(url.substr(0, queryStart + 1));
    std::size_t pos = 0;
    bool first = true;
    // The condition includes pos == query.size() so that an empty item after a final & is kept:
    // for a=1& the last round starts at 4 and appends only the separator.
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        std::string_view item = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!first) out += '&';
        first = false;
        auto eq = item.find('=');
        std::string_view name = item.substr(0, eq);
        // The name is compared decoded, so user%6Eame is masked as well; a name that cannot be
        // decoded is compared as written.
        std::string decodedName = foundation::percentDecode(name).value_or(std::string(name));
        if (eq != std::string_view::npos && (decodedName == "username" || decodedName == "password")) {
            out += name;
            out += '=';
            out += kMask;
        } else {
            out += item;
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    if (fragmentStart != std::string_view::npos) out += url.substr(fragmentStart);
    return out;
}

std::optional<Channel> XtreamCodesClient::convertToChannel(const XtreamChannelResponse& item, std::int64_t number,
                                                           const XtreamCategoryMap& categoryMap,
                                                           std::optional<XtreamOutputFormat> preferredFormat) const {
    if (!item.stream_id || !item.name || item.name->empty()) {
        logger_.warning("Skipping invalid Xtream channel: missing required fields");
        return std::nullopt;
    }
    const std::int64_t streamId = *item.stream_id;
    const std::string& name = *item.name;

    std::string extension;
    // An empty preference equals neither format, so the item's own extension is used, or ts when
    // it has none.
    if (preferredFormat == XtreamOutputFormat::m3u8)
        extension = "m3u8";
    else if (preferredFormat == XtreamOutputFormat::ts)
        extension = "ts";
    else
        extension = item.container_extension.value_or("ts");

    std::string url = streamURL(XtreamStreamKind::live, streamId, extension);

    ChannelLogo logo;
    logo.systemImage = "tv";
    if (item.stream_icon && !item.stream_icon->empty()) logo.remoteURL = foundation::URL::fromString(*item.stream_icon);

    // The map is tried first. An id that it lacks, or an item without an id, falls back to the
    // item's own category name and then to Uncategorized.
    bool fromMap = false;
    std::string category;
    if (item.category_id && !categoryMap.empty()) {
        if (auto found = categoryMap.find(*item.category_id); found != categoryMap.end()) {
            category = found->second;
            fromMap = true;
        }
    }
    if (!fromMap) category = item.category_name.value_or("Uncategorized");

    if (number <= 3) {
        // The log tells whether the map knows the id, even for an item without one.
        bool knownToMap = !categoryMap.empty() && categoryMap.contains(item.category_id.value_or(""));
        logger_.generalLogger.info("📝 XtreamChannel[" + std::to_string(number) + "] '" + name + "' -> category: '" +
                                   category + "' (category_id: " + item.category_id.value_or("nil") +
                                   ", from_map: " + (knownToMap ? "true" : "false") + ")");
    }

    bool supportsCatchup = item.tv_archive == 1;
    // A missing or non-numeric duration counts as 0. With catch-up on, anything below 1 becomes 7
    // days, so 0 gives 7 and 3 stays 3; without catch-up the value is passed on as it is.
    std::int64_t days = strictInteger(item.tv_archive_duration.value_or("0")).value_or(0);
    if (supportsCatchup && days < 1) days = 7;

    // An absent or empty guide id is replaced by the stream id in decimal, so the identity
    // function gets a value either way.
    std::string epgId =
        item.epg_channel_id && !item.epg_channel_id->empty() ? *item.epg_channel_id : std::to_string(streamId);

    Channel channel;
    // Must come before the moves below, which give up url and epgId. The address includes the
    // credentials and the extension, so a change in either gives the identity function a different
    // input.
    channel.id = environment_.channelIdentity(name, url, epgId);
    channel.number = number;
    channel.name = name;
    channel.logo = std::move(logo);
    channel.category = std::move(category);
    channel.streamUrl = std::move(url);
    channel.epgId = std::move(epgId);
    channel.metadata.language = item.tv_language;
    channel.metadata.country = item.tv_country;
    channel.supportsCatchup = supportsCatchup;
    channel.catchupDays = days;
    channel.streamId = streamId;
    // An absent flag does not equal 1, so such a channel is not marked as adult.
    channel.isAdult = item.is_adult == 1;
    return channel;
}

}  // namespace orvane
