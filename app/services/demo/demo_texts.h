#pragma once

#include <string>
#include <string_view>

#include "app/services/demo/demo_channels.h"

namespace orvane::demo {

// The demo's M3U playlist: every channel with its guide id, logo and category, its stream under
// `base` ("http://127.0.0.1:<port>"), and the guide's address in the header.
std::string demoPlaylistText(std::string_view base);

// An XMLTV guide for the demo channels: half-hour programmes from six hours before `wallNow` (seconds
// since 2001-01-01 UTC) to a day after it, so "now" and "next" always exist.
std::string demoGuideText(double wallNow, std::string_view base);

// The live HLS playlist of a channel `elapsedSeconds` after the server started: a sliding window over
// the looped segments, with a discontinuity where the loop starts again.
std::string demoLivePlaylist(double elapsedSeconds);

}  // namespace orvane::demo
