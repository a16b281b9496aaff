/*
 * Lists the ids to try for a channel: the id as given, then possibly one with its picture-quality
 * ending cut off. A last dotted part of one to three letters is set aside and put back afterwards,
 * so "News24HD.uk" also yields "News24.uk". Matching uses a lowercased copy, while the result is
 * cut from the original characters and keeps their case.
 */
#include "app/services/guide/channel_id_fallback.h"

#include <unicode/uchar.h>

#include <array>

#include "platform/foundation/text.h"

namespace orvane {
namespace {

// Longer, more specific forms before the shorter ones they end with.
constexpr std::array<std::string_view, 16> qualitySuffixes{
    "uhd5.1", "uhd 5.1", "fhd5.1", "fhd 5.1", "4kuhd", "8kuhd", "ultrahd", "ultra hd",
    "uhd",    "fhd",     "qhd",    "4k",      "8k",    "hevc",  "hd",      "sd",
};

bool isSeparator(const std::string& c) { return c == " " || c == "." || c == "-" || c == "_"; }

bool isLetter(const std::string& character) {
    auto cps = foundation::codePoints(character);
    // The first code point decides, so a letter followed by combining marks still counts.
    return !cps.empty() && u_isalpha(static_cast<UChar32>(cps.front()));
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> fallbackChannelIds(std::string_view id) {
    if (id.empty()) return {};
    std::vector<std::string> out{std::string(id)};
    std::string base(id), tail;
    if (auto dot = id.rfind('.'); dot != std::string_view::npos) {
        std::string after(id.substr(dot + 1));
        auto chars = foundation::characters(after);
        bool region = !chars.empty() && chars.size() <= 3;
        for (const auto& c : chars) region = region && isLetter(c);
        if (region) {
            base = std::string(id.substr(0, dot));
            tail = "." + after;
        }
    }
    std::string lowerBase = foundation::lowercased(base);
    auto chars = foundation::characters(base);
    for (std::string_view suffix : qualitySuffixes) {
        // The first usable match ends the search, so order matters: with "hd" tried before "uhd",
        // "News UHD" would become "News U".
        if (!endsWith(lowerBase, suffix)) continue;
        // The suffixes are ASCII: as many characters as bytes.
        if (chars.size() < suffix.size()) continue;
        // Separators are trimmed at both ends of what remains: "News 24 - HD" gives "News 24".
        std::size_t end = chars.size() - suffix.size(), begin = 0;
        while (begin < end && isSeparator(chars[begin])) ++begin;
        while (end > begin && isSeparator(chars[end - 1])) --end;
        // An id such as "HD" leaves nothing in front of the suffix, so it gets no candidate.
        if (begin == end) continue;
        std::string stem;
        for (std::size_t i = begin; i < end; ++i) stem += chars[i];
        std::string candidate = stem + tail;
        if (candidate != id) out.push_back(candidate);
        return out;
    }
    return out;
}

}  // namespace orvane
