/*
 * Splits live addresses of the form server/user/password/digits, with an optional "live" segment
 * and file extension, into their parts. The three public matching methods go through matchLive,
 * which has matchBody cut the path into segments and idSegment check the last one. The pieces stay
 * views into the caller's text until a public method copies them into its result. Two regular
 * expressions describe the same shape and are compiled on first use.
 */
#include <array>

#include "app/model/playlist/channel.h"
#include "app/services/playlist/catchup_url_builder.h"
#include "app/services/playlist/m3u_text.h"
#include "platform/foundation/regular_expression.h"

namespace orvane {

namespace {

// Null when the pattern does not compile, so callers have to check the pointer.
const foundation::RegularExpression* compileOnce(std::string_view pattern) {
    auto compiled = foundation::RegularExpression::make(pattern);
    if (!compiled) return nullptr;
    return new foundation::RegularExpression(std::move(*compiled));  // kept for the process
}

// Length of a line break that ends the text, or 0. A final break is where "$" also matches.
std::size_t finalBreakLength(std::string_view s) {
    if (s.empty()) return 0;
    auto last = static_cast<unsigned char>(s.back());
    // "\r\n" counts as one break of two bytes, so "12\r\n" is cut back to "12".
    if (last == '\n') return s.size() >= 2 && s[s.size() - 2] == '\r' ? 2 : 1;
    if (last >= 0x0B && last <= 0x0D) return 1;
    // The UTF-8 forms of U+0085 (C2 85) and, below, of U+2028 and U+2029 (E2 80 A8 and A9).
    if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2 && last == 0x85) return 2;
    if (s.size() >= 3 && static_cast<unsigned char>(s[s.size() - 3]) == 0xE2 &&
        static_cast<unsigned char>(s[s.size() - 2]) == 0x80 && (last == 0xA8 || last == 0xA9))
        return 3;
    return 0;
}

// The last segment: one or more digits, then optionally "." and word characters, to the end.
// Returns the digit run.
std::optional<std::string_view> idSegment(std::string_view segment) {
    // decodeAt reports the byte length of each character, so digits outside ASCII are stepped over
    // whole.
    std::size_t i = 0, len = 0;
    while (i < segment.size() && m3u::isPatternDigit(m3u::decodeAt(segment, i, &len))) i += len;
    if (i == 0) return std::nullopt;
    std::string_view digits = segment.substr(0, i);
    if (i == segment.size()) return digits;
    if (segment[i] != '.') return std::nullopt;
    std::size_t j = i + 1;
    while (j < segment.size() && m3u::isPatternWordCharacter(m3u::decodeAt(segment, j, &len))) j += len;
    // Refuses a dot with nothing behind it ("1.") and anything after the word characters
    // ("1.ts.bak" stops at the second dot).
    if (j == i + 1 || j != segment.size()) return std::nullopt;
    return digits;
}

// Views into the scanned text, valid only as long as that text lives.
struct LiveMatch {
    std::string_view server, username, password, id;
};

std::optional<LiveMatch> matchBody(std::string_view s) {
    std::size_t schemeEnd;
    if (s.starts_with("http://"))
        schemeEnd = 7;
    else if (s.starts_with("https://"))
        schemeEnd = 8;
    else
        return std::nullopt;
    std::size_t slash = s.find('/', schemeEnd);
    if (slash == std::string_view::npos || slash == schemeEnd) return std::nullopt;

    std::array<std::string_view, 4> segments;
    std::size_t count = 0;
    std::size_t start = slash + 1;
    while (true) {
        std::size_t next = s.find('/', start);
        std::string_view piece =
            s.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        // An empty piece means a doubled or trailing slash. The count test must come before the
        // store below, or a fifth segment would be written past the array.
        if (piece.empty() || count == segments.size()) return std::nullopt;
        segments[count++] = piece;
        if (next == std::string_view::npos) break;
        start = next + 1;
    }
    // With three segments the first is the user name even if it reads "live": "/live/pass/9" gives
    // user "live". With four, the first must be "live" and is skipped.
    std::size_t first;
    if (count == 3)
        first = 0;
    else if (count == 4 && segments[0] == "live")
        first = 1;
    else
        return std::nullopt;
    auto id = idSegment(segments[first + 2]);
    if (!id) return std::nullopt;
    return LiveMatch{s.substr(0, slash), segments[first], segments[first + 1], *id};
}

// Only one break is cut: "1.ts\n\n" becomes "1.ts\n", which matchBody refuses.
std::optional<LiveMatch> matchLive(std::string_view s) {
    if (auto m = matchBody(s)) return m;
    // "$" also matches in front of one line break that ends the text.
    if (std::size_t cut = finalBreakLength(s)) return matchBody(s.substr(0, s.size() - cut));
    return std::nullopt;
}

}  // namespace

// Groups 1 to 3 are server, user name and password; the digits are matched but not captured.
const foundation::RegularExpression* CatchupURLBuilder::xtreamLiveURLPattern() {
    static const foundation::RegularExpression* pattern =
        compileOnce(R"(^(https?://[^/]+)/(?:live/)?([^/]+)/([^/]+)/\d+(?:\.\w+)?$)");
    return pattern;
}

// The same pattern with the digit run captured as group 4.
const foundation::RegularExpression* CatchupURLBuilder::xtreamLiveURLWithIDPattern() {
    static const foundation::RegularExpression* pattern =
        compileOnce(R"(^(https?://[^/]+)/(?:live/)?([^/]+)/([^/]+)/(\d+)(?:\.\w+)?$)");
    return pattern;
}

// The digits are not converted, so an address whose id is too large still matches; the id in the
// result is just 0.
std::optional<XtreamLiveURLParts> CatchupURLBuilder::matchXtreamLiveURL(std::string_view url) {
    auto m = matchLive(url);
    if (!m) return std::nullopt;
    return XtreamLiveURLParts{std::string(m->server), std::string(m->username), std::string(m->password), 0};
}

// Empty both when the address does not match and when strictInteger refuses the digits.
std::optional<std::int64_t> CatchupURLBuilder::xtreamLiveStreamID(std::string_view url) {
    auto m = matchLive(url);
    if (!m) return std::nullopt;
    return strictInteger(m->id);
}

// Stricter than matchXtreamLiveURL: the digits must also convert, so a 20-digit id gives no result
// here.
std::optional<XtreamLiveURLParts> CatchupURLBuilder::parseXtreamLiveURL(std::string_view url) {
    auto m = matchLive(url);
    if (!m) return std::nullopt;
    auto id = strictInteger(m->id);
    if (!id) return std::nullopt;
    return XtreamLiveURLParts{std::string(m->server), std::string(m->username), std::string(m->password), *id};
}

}  // namespace orvane
