/*
 * Turns "orvane" URLs into typed links. parse() picks the branch by scheme and host, and
 * parseCallback() reads the action from the path and its values from the query. An unknown scheme,
 * host or action gives no link, while an unreadable position only leaves that field empty.
 */
#include "app/services/foundation/app_deep_link.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"

namespace orvane {
namespace {

// Changes A to Z only, whatever the locale; other bytes pass through.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<AppDeepLink> AppDeepLink::parse(const foundation::URL& url) {
    const auto& scheme = url.scheme();
    if (!scheme || asciiLower(*scheme) != "orvane") return std::nullopt;
    auto host = url.host();
    // "orvane:add-playlist" has no host and ends here.
    if (!host) return std::nullopt;
    std::string lowerHost = foundation::lowercased(*host);
    if (lowerHost == "x-callback-url") return parseCallback(url);
    // Path, query and fragment are ignored for this host.
    if (lowerHost == "add-playlist") return addPlaylist();
    return std::nullopt;
}

std::optional<double> AppDeepLink::parsePosition(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    // from_chars() takes neither a leading plus nor a "0x" prefix, so both are removed by hand.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto format = std::chars_format::general;
    // A bare "0x" stays in the general format, where reading stops at the x and the end check
    // rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        format = std::chars_format::hex;
        text.remove_prefix(2);
    }
    // A sign of its own is taken above; a second one (or a blank) makes the text no number.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    // The whole text must be used up, so "12abc" and "12 " fail; "1e400" fails as out of range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) value = -value;
    // inf, nan and negative positions would poison the watch progress they are written to.
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    // "-0" passes the check above as negative zero and is returned as plain 0.
    return value == 0 ? 0.0 : value;
}

std::optional<AppDeepLink> AppDeepLink::parseCallback(const foundation::URL& url) {
    const std::string path = url.percentEncodedPath();
    // A path that can't be decoded is used as it stands.
    std::string decodedPath = foundation::percentDecode(path).value_or(std::string(path));
    std::string_view trimmed = decodedPath;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    // Only outer slashes are gone: "/PlaybackDidFinish/" matches below, "/a/playbackDidFinish"
    // does not.
    std::string action = foundation::lowercased(trimmed);

    foundation::URLComponents components(url);
    std::vector<foundation::URLQueryItem> items =
        components.queryItems().value_or(std::vector<foundation::URLQueryItem>{});
    // The key must be given in lower case. The first item of that name decides, even when it has
    // no value.
    auto parameter = [&](std::string_view key) -> std::optional<std::string> {
        for (const auto& item : items)
            if (foundation::lowercased(item.name) == key) return item.value;
        return std::nullopt;
    };

    std::optional<foundation::UUID> contentId;
    if (auto text = parameter("contentid")) contentId = foundation::UUID::fromString(*text);

    if (action == "playbackdidfinish") {
        std::optional<double> position;
        if (auto text = parameter("position")) position = parsePosition(*text);
        return infusePlaybackFinished(contentId, position, parameter("lastplayedurl"));
    }
    if (action == "playbackdidfail")
        return infusePlaybackFailed(contentId, parameter("errorcode"), parameter("errormessage"));
    return std::nullopt;
}

}  // namespace orvane
