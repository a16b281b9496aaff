#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace av {

// A WebVTT cue on the media time axis: an HLS subtitle segment's X-TIMESTAMP-MAP (MPEGTS and
// LOCAL) moves its cue times onto the timestamps of the media it goes with. Text keeps its line
// breaks; tags (<i>, <c.x>, <v Name>) are removed.
struct WebVTTCue {
    double start = 0;
    double end = 0;
    std::string text;
    bool operator==(const WebVTTCue&) const = default;
};

// Cues of a WebVTT document, in document order; malformed cues are skipped. Empty for a text
// without the WEBVTT signature.
std::vector<WebVTTCue> parseWebVTT(std::string_view text);

}  // namespace av
