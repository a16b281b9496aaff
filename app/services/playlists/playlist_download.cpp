/*
 * Handles the steps around an M3U download: rewriting a page address before the fetch, turning a
 * transport error or an HTTP status into an IPTVError whose message can name the host, and turning
 * the received body into UTF-8 text. The functions share no state and send no request themselves,
 * so the caller picks the order. Decoding needs the complete body, because one invalid byte near
 * the end changes how the whole text is read.
 */
#include "app/services/playlists/playlist_download.h"

#include <array>

#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"

namespace orvane {

namespace {

// Leaves out port, path and query, so an address on lists.example.org:8080 reads as
// lists.example.org. With a missing or empty host the whole address is used, so that the message
// still names its target.
std::string hostText(const foundation::URL& url) {
    if (auto host = url.host(); host && !host->empty()) return *host;
    return url.absoluteString();
}

// Wraps an HTTP failure as a URLError, so code that tests for that domain handles it like a
// transport failure. The full address travels in the user info, apart from the description.
IPTVError badResponse(const foundation::URL& url, std::string description) {
    foundation::Error::UserInfo info{{foundation::Error::localizedDescriptionKey, std::move(description)},
                                     {foundation::Error::failingURLStringKey, url.absoluteString()}};
    return IPTVError::networkError(
        foundation::Error(foundation::URLError::errorDomain, foundation::URLError::badServerResponse, std::move(info)));
}

// Writes at most three bytes, which covers code points up to 0xFFFF; callers here pass nothing
// above 0x2122. Traced: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::optional<foundation::URL> rawGitHubURL(const foundation::URL& url) {
    auto host = url.host();
    if (!host || host->find(kGitHubWebHost) == std::string::npos) return std::nullopt;
    bool hasBlob = false;
    // Compares whole path components, so a file called blob.m3u does not count as a blob segment.
    for (const auto& component : url.pathComponents())
        if (component == "blob") hasBlob = true;
    if (!hasBlob) return std::nullopt;
    // Starting from the complete URL keeps the scheme and the query; just the host and the path
    // are replaced.
    foundation::URLComponents components(url);
    components.setHost(kGitHubRawHost);
    std::string path = components.path();
    // Drops the segment but keeps one slash: /o/r/blob/main/a.m3u becomes /o/r/main/a.m3u.
    for (std::size_t at = path.find("/blob/"); at != std::string::npos; at = path.find("/blob/", at + 1))
        path.replace(at, 6, "/");
    components.setPath(path);
    return components.url();
}

IPTVError mapPlaylistNetworkError(const foundation::Error& error, const foundation::URL& url) {
    namespace E = foundation;
    const std::string h = hostText(url);
    // Codes have a meaning only within their domain, so an error from another domain is wrapped as
    // it is before the switch can misread its number.
    if (error.domain() != E::URLError::errorDomain) return IPTVError::networkError(error);
    switch (error.code()) {
        case E::URLError::cannotFindHost:
            return IPTVError::invalidURL("Cannot find server '" + h +
                                         "'. Check if the URL is correct or if the server is online.");
        // Domain and code stay the same and only the description is new, so callers that inspect
        // the code still recognize the failure.
        case E::URLError::cannotConnectToHost: {
            E::Error::UserInfo info{{E::Error::localizedDescriptionKey,
                                     "Cannot connect to '" + h + "'. The server may be down or blocking connections."}};
            return IPTVError::networkError(
                E::Error(E::URLError::errorDomain, E::URLError::cannotConnectToHost, std::move(info)));
        }
        case E::URLError::dnsLookupFailed:
            return IPTVError::invalidURL("DNS lookup failed for '" + h +
                                         "'. Check your internet connection or try a different DNS server.");
        case E::URLError::timedOut:
            return IPTVError::networkTimeout();
        case E::URLError::notConnectedToInternet:
            return IPTVError::networkUnavailable();
        case E::URLError::userCancelledAuthentication:
        case E::URLError::userAuthenticationRequired:
            return IPTVError::streamAuthenticationFailed();
        case E::URLError::resourceUnavailable:
            return IPTVError::streamUnavailable("Resource unavailable at '" + h + "'");
        // Codes without a wording of their own keep the original error with its description and
        // user info.
        default:
            return IPTVError::networkError(error);
    }
}

IPTVError mapPlaylistHTTPStatus(std::int64_t status, const foundation::URL& url) {
    const std::string h = hostText(url);
    switch (status) {
        case 400:
            return IPTVError::invalidURL("Bad request to '" + h + "'. The URL format may be incorrect.");
        case 401:
            return IPTVError::streamAuthenticationFailed();
        case 403:
            return IPTVError::streamGeoblocked();
        case 404:
            return IPTVError::streamUnavailable("Playlist not found at '" + h + "'. Check if the URL is correct.");
        case 408:
        case 504:
            return IPTVError::networkTimeout();
        case 429:
            return badResponse(url, "Too many requests to '" + h + "'. Please wait and try again later.");
        // Takes the remaining statuses, such as 500 or 418, and puts the number into the text
        // because nothing else in the error carries it.
        default:
            return badResponse(url, "Server error (" + std::to_string(status) + ") at '" + h + "'.");
    }
}

IPTVError playlistTooLargeError(std::int64_t limitBytes) {
    return IPTVError::parseError(
        "The playlist is larger than the limit of " + std::to_string(limitBytes / (1024 * 1024)) + " MB",
        std::string("M3U Download"));
}

std::string windows1252ToUTF8(std::string_view bytes) {
    // 0x80-0x9F; the others are Latin-1.
    static constexpr std::array<char16_t, 32> high = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    // The extra eighth leaves room for bytes that grow to two or three; a text with more of them
    // simply reallocates.
    out.reserve(bytes.size() + bytes.size() / 8);
    // The bytes are read as unsigned char, since 0xE9 would be negative where char is signed and
    // would pass the first comparison as ASCII. Byte 0x80 selects high[0], the euro sign.
    for (unsigned char b : bytes) {
        if (b < 0x80)
            out.push_back(static_cast<char>(b));
        else if (b < 0xA0)
            appendUTF8(out, high[b - 0x80]);
        else
            appendUTF8(out, b);
    }
    return out;
}

PlaylistText decodePlaylistText(std::string bytes) {
    // Tested before the UTF-8 check, because a NUL byte is valid UTF-8 and would pass it.
    if (bytes.find('\0') != std::string::npos)
        throw IPTVError::parseError("Unable to decode M3U content as UTF-8", std::string("M3U Download"));
    if (foundation::isValidUTF8(bytes)) return PlaylistText{std::move(bytes), false};
    std::string text = windows1252ToUTF8(bytes);
    // Frees the input's buffer as soon as the converted copy exists, which matters for large
    // lists.
    bytes.clear();
    bytes.shrink_to_fit();
    return PlaylistText{std::move(text), true};
}

}  // namespace orvane
