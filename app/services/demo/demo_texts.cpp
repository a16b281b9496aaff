/*
 * Builds the texts the demo server hands out: an M3U playlist, an XMLTV guide and a sliding HLS
 * playlist. Each follows from its arguments and, for the first two, the channel table. Playlist
 * and guide join up through the channel's guide id, and the stream paths written here have to
 * match the routes the server answers.
 */
#include "app/services/demo/demo_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/services/demo/demo_media.h"

namespace orvane::demo {

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00 UTC.
constexpr double kUnixOf2001 = 978307200.0;
constexpr int kSlotSeconds = 30 * 60;
constexpr int kWindowSegments = 4;

std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string xmltvTime(long long unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S +0000", &tm);
    return buffer;
}

std::string streamPath(const DemoChannel& c) {
    return c.delivery == DemoChannel::Delivery::hls ? "/hls/" + c.id + "/live.m3u8" : "/ts/" + c.id + ".ts";
}

}  // namespace

std::string demoPlaylistText(std::string_view base) {
    std::string b(base);
    std::string out = "#EXTM3U url-tvg=\"" + b + "/guide.xml\"\n";
    for (const auto& c : demoChannels()) {
        out += "#EXTINF:-1 tvg-id=\"" + c.guideId() + "\" tvg-name=\"" + c.name + "\" tvg-logo=\"" + b + "/logos/" +
               c.id + ".png\" group-title=\"" + c.group + "\"," + c.name + "\n";
        out += b + streamPath(c) + "\n";
    }
    return out;
}

std::string demoGuideText(double wallNow, std::string_view base) {
    std::string b(base);
    const long long now = static_cast<long long>(std::floor(wallNow + kUnixOf2001));
    // The division drops the part of the half hour already gone: 10:17 becomes 10:00, and six
    // hours back gives 04:00. The end is exclusive, at 10:00 the next day, which makes 60
    // programmes a channel.
    const long long firstSlot = now / kSlotSeconds * kSlotSeconds - 6 * 3600;
    const long long end = firstSlot + 30 * 3600;

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"Orvane demo\">\n";
    for (const auto& c : demoChannels()) {
        out += "  <channel id=\"" + c.guideId() + "\">\n    <display-name>" + xmlEscaped(c.name) +
               "</display-name>\n    <icon src=\"" + xmlEscaped(b + "/logos/" + c.id + ".png") + "\"/>\n  </channel>\n";
    }
    std::size_t channelIndex = 0;
    for (const auto& c : demoChannels()) {
        // Each channel starts one title further on than the one before it, so lists of equal
        // length don't run in step.
        std::size_t slot = channelIndex++;
        for (long long start = firstSlot; start < end; start += kSlotSeconds, ++slot) {
            // A channel needs at least one title, as a remainder by zero is undefined.
            const std::string& title = c.programmeTitles[slot % c.programmeTitles.size()];
            out += "  <programme start=\"" + xmltvTime(start) + "\" stop=\"" + xmltvTime(start + kSlotSeconds) +
                   "\" channel=\"" + c.guideId() + "\">\n    <title lang=\"en\">" + xmlEscaped(title) +
                   "</title>\n    <desc lang=\"en\">" +
                   xmlEscaped(title + " on " + c.name + ", made on this machine.") +
                   "</desc>\n    <category lang=\"en\">" + xmlEscaped(c.group) + "</category>\n  </programme>\n";
        }
    }
    out += "</tv>\n";
    return out;
}

std::string demoLivePlaylist(double elapsedSeconds) {
    // A negative time counts as 0. At 9.9 seconds the newest is 9 / 2 = 4 and the window starts at
    // 4 - 3 = 1; in the first seconds it holds fewer than four.
    const long long newest = static_cast<long long>(std::max(0.0, elapsedSeconds)) / DemoMedia::segmentSeconds;
    const long long first = std::max(0LL, newest - (kWindowSegments - 1));
    std::string out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(DemoMedia::segmentSeconds) +
                      "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) +
                      "\n#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(first / DemoMedia::segmentCount) + "\n";
    char duration[32];
    std::snprintf(duration, sizeof duration, "#EXTINF:%d.000,\n", DemoMedia::segmentSeconds);
    for (long long s = first; s <= newest; ++s) {
        // A loop start at the head of the window gets no tag, because the header's sequence
        // already counts it: with first = 5 and five segments a loop, 5 / 5 = 1.
        if (s != first && s % DemoMedia::segmentCount == 0) out += "#EXT-X-DISCONTINUITY\n";
        // The relative name resolves against the playlist's own address, so one text serves every
        // HLS channel.
        out += duration + std::to_string(s) + ".ts\n";
    }
    return out;
}

}  // namespace orvane::demo
