#pragma once

// The M3U side of a playlist load: the GitHub page rewrite, the texts of transport and HTTP
// failures, the size limit and the text decoding of a downloaded playlist.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/foundation/iptv_error.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

namespace orvane {

inline constexpr std::string_view kGitHubWebHost = "github.com";
inline constexpr std::string_view kGitHubRawHost = "raw.githubusercontent.com";

// The raw-content address of a GitHub page address with a "blob" segment, else nothing.
std::optional<foundation::URL> rawGitHubURL(const foundation::URL& url);

// The app's error for a failed transfer of `url`.
IPTVError mapPlaylistNetworkError(const foundation::Error& error, const foundation::URL& url);
// The app's error for an answer outside 200-299.
IPTVError mapPlaylistHTTPStatus(std::int64_t status, const foundation::URL& url);

// The error of a download that grew past `limitBytes`.
IPTVError playlistTooLargeError(std::int64_t limitBytes);

// A downloaded playlist as text. Many older lists are Latin-1 or Windows-1252 rather than UTF-8:
// a body that is not valid UTF-8 is read as Windows-1252 (`windows1252` tells the caller to warn).
// A body with NUL bytes is no text at all and fails with the parse error. The bytes are taken by
// value and, when they are UTF-8, handed back without a copy.
struct PlaylistText {
    std::string text;
    bool windows1252 = false;
};
PlaylistText decodePlaylistText(std::string bytes);

// Windows-1252 bytes as UTF-8 (the five unassigned bytes map to the C1 controls, as browsers do).
std::string windows1252ToUTF8(std::string_view bytes);

}  // namespace orvane
