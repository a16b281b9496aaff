/*
 * Turns WebVTT text into cues in three steps: check the signature, split the text into lines, then
 * walk the lines looking for timing lines. Each timing line takes the lines up to the next blank
 * one as its text, cleaned of tags and entities. A timestamp map found on the way sets a shift
 * that is added to the cues after it.
 */
#include "platform/av/player/webvtt.h"

#include <cstdlib>
#include <optional>

namespace av {
namespace {

// "hh:mm:ss.ttt" or "mm:ss.ttt".
std::optional<double> timestamp(std::string_view s) {
    // Reads two or three digit groups parted by colons, then a dot and the fraction. With two
    // groups the hours are 0: "01:02.000" gives parts 1 and 2, so 62 seconds. Minutes or seconds
    // above 59 are refused, hours are not limited.
    int parts[3] = {0, 0, 0};
    int n = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start || n >= 3) return std::nullopt;
        parts[n++] = std::atoi(std::string(s.substr(start, i - start)).c_str());
        if (i < s.size() && s[i] == ':') {
            ++i;
            continue;
        }
        break;
    }
    if (i >= s.size() || s[i] != '.' || n < 2) return std::nullopt;
    std::string_view frac = s.substr(i + 1, 3);
    if (frac.size() != 3) return std::nullopt;
    double ms = std::atoi(std::string(frac).c_str());
    double h = n == 3 ? parts[0] : 0, m = n == 3 ? parts[1] : parts[0], sec = n == 3 ? parts[2] : parts[1];
    if (m > 59 || sec > 59) return std::nullopt;
    return h * 3600 + m * 60 + sec + ms / 1000;
}

// Tags go first and entities are decoded after, so an escaped "&lt;" stays in the text instead of
// opening a tag.
std::string stripTags(std::string_view s) {
    std::string out;
    bool inTag = false;
    for (char c : s) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    // The common entities.
    auto replace = [&](std::string_view from, std::string_view to) {
        // The search goes on behind the inserted text, so a replacement is never itself replaced
        // in the same pass.
        for (std::size_t p = out.find(from); p != std::string::npos; p = out.find(from, p + to.size()))
            out.replace(p, from.size(), to);
    };
    replace("&lt;", "<");
    replace("&gt;", ">");
    replace("&nbsp;", "\xC2\xA0");
    // Last on purpose: "&amp;lt;" has to end as the text "&lt;", and decoding the ampersand
    // earlier would turn it into "<".
    replace("&amp;", "&");
    return out;
}

}  // namespace

std::vector<WebVTTCue> parseWebVTT(std::string_view text) {
    std::vector<WebVTTCue> out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.substr(0, 6) != "WEBVTT") return out;
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Lines may end in CRLF or LF; a "\r" left in place would keep a blank line from looking
        // empty, and the cue would not end there.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    double shift = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.rfind("X-TIMESTAMP-MAP=", 0) == 0) {
            double mpegts = 0, local = 0;
            std::string_view rest = line.substr(16);
            while (!rest.empty()) {
                auto comma = rest.find(',');
                std::string_view item = rest.substr(0, comma);
                if (item.rfind("MPEGTS:", 0) == 0) mpegts = std::atof(std::string(item.substr(7)).c_str());
                if (item.rfind("LOCAL:", 0) == 0) local = timestamp(item.substr(6)).value_or(0);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            // MPEGTS counts a 90 kHz clock: 900000 with LOCAL at 1 s gives 10 - 1 = 9 s to add. A
            // missing or unreadable LOCAL counts as 0.
            shift = mpegts / 90000.0 - local;
            continue;
        }
        auto arrow = line.find("-->");
        // Passes over the signature, notes, cue identifiers and blank lines alike.
        if (arrow == std::string_view::npos) continue;
        auto trim = [](std::string_view v) {
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
            return v;
        };
        std::string_view after = trim(line.substr(arrow + 3));
        auto start = timestamp(trim(line.substr(0, arrow)));
        // Cue settings such as "align:start" may follow the end time, so it is cut at the first
        // space or tab.
        auto end = timestamp(after.substr(0, after.find_first_of(" \t")));
        std::string body;
        std::size_t j = i + 1;
        for (; j < lines.size() && !lines[j].empty(); ++j) {
            if (!body.empty()) body += '\n';
            body += stripTags(lines[j]);
        }
        // Moves past the text even when the cue is then rejected, so that no line of it is taken
        // for a timing line.
        i = j;
        if (!start || !end || *end < *start) continue;
        out.push_back({*start + shift, *end + shift, body});
    }
    return out;
}

}  // namespace av
