/*
 * Parses, composes, edits and resolves URLs following RFC 3986. A URL holds its text plus a layout
 * of part lengths, and accessors compute where a part starts from those lengths instead of storing
 * separate strings. Edits copy the parts out, change them, and go through fromParts, which
 * composes new text and a matching layout. The parser's delimiter order, the composer's and the
 * position arithmetic must stay in step, or accessors would cut the text at the wrong places.
 * Parts stay percent-encoded inside; decoding happens in some of the accessors.
 */
#include "platform/foundation/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace foundation {

namespace {

constexpr std::string_view kAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigit = "0123456789";
constexpr std::string_view kSubDelims = "!$&'()*+,;=";

URLCharacterSet unreservedSet() { return URLCharacterSet(kAlpha).adding(kDigit).adding("-._~"); }

// The cast matters: std::isxdigit is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Expects a character that isHex accepted; anything else gives a meaningless number.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Every character is in `allowed` or starts a valid "%XX".
bool validComponent(std::string_view s, const URLCharacterSet& allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" passes with 2 < 3, while "%4" fails with
            // 2 >= 2.
            if (i + 2 >= s.size()) return false;
            if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!allowed.contains(c)) {
            return false;
        }
    }
    return true;
}

// Written out instead of using std::isalpha so that the locale has no say in what counts as a
// letter.
bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool validScheme(std::string_view s) {
    if (s.empty() || !asciiLetter(s[0])) return false;
    for (char c : s)
        if (!asciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool validIPLiteral(std::string_view s) {
    if (s.empty()) return false;
    if (s[0] == 'v' || s[0] == 'V') {  // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        auto dot = s.find('.');
        // A dot at index 2 or later leaves at least one hex digit after the "v": "v1.a" passes,
        // "v.a" does not.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= s.size()) return false;
        for (std::size_t i = 1; i < dot; ++i)
            if (!isHex(s[i])) return false;
        static const URLCharacterSet rest = unreservedSet().adding(kSubDelims).adding(":");
        for (std::size_t i = dot + 1; i < s.size(); ++i)
            if (!rest.contains(s[i])) return false;
        return true;
    }
    // IPv6, optionally with an RFC 6874 zone ("%25" then unreserved / pct-encoded).
    std::string_view address = s;
    auto zone = s.find('%');
    if (zone != std::string_view::npos) {
        address = s.substr(0, zone);
        auto z = s.substr(zone);
        // At least four characters means that something follows "%25". For "fe80::1%25eth0" the
        // address is "fe80::1" and the zone text checked below is "eth0".
        if (z.size() < 4 || z.substr(0, 3) != "%25") return false;
        if (!validComponent(z.substr(3), unreservedSet())) return false;
    }
    // inet_pton needs a null-terminated string, which a string_view does not promise.
    std::string copy(address);
    in6_addr out{};
    return inet_pton(AF_INET6, copy.c_str(), &out) == 1;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Moves segments from in to out, dropping "." and letting ".." take back the last one moved.
    // "/a/b/../c" puts "/a" and "/b" in out, ".." removes "/b", and "/c" follows, giving "/a/c".
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            // Erases two characters of "/./", so the second slash stays to begin the next segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            // Takes the last segment off together with its slash. With nothing left to take, out
            // stays empty, so ".." cannot climb above the root. A final "/.." became "/" above, so
            // "/a/b/.." ends as "/a/".
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search starts at 1 to step over the segment's own leading slash. Empty segments
            // survive this way: "//a" comes out as "//a".
            std::size_t next = in.find('/', 1);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// Falls back to the encoded text when the decoded bytes are not UTF-8, so "%FF" is shown as "%FF"
// and the accessors need not fail.
std::string decodedOrRaw(std::string_view s) {
    auto d = percentDecode(s);
    return d ? *d : std::string(s);
}

// Reads a lead byte, which tells how many continuation bytes follow, then collects their payload
// bits into a code point. E2 82 AC starts with 2, becomes 130 and then 0x20AC.
bool validUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte without a lead, or a lead of F8 and above.
            return false;
        }
        // The sequence is cut off by the end of the text; checked before the loop reads ahead.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Refuses code points written with more bytes than needed, surrogates, and values past the
        // Unicode range. C0 AF decodes to 0x2F, below 0x80, so it cannot pass as another spelling
        // of "/".
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Splits the path into its last segment (without a trailing "/") and what precedes it.
struct LastSegment {
    std::size_t start;  // index of the segment's first character
    std::size_t end;    // one past its last character (before a trailing "/")
};
// Works on the encoded path and returns indexes into it, so callers can edit in place. "/a/b/"
// gives start 3 and end 4. An empty path and "/" have no segment.
std::optional<LastSegment> lastSegment(std::string_view path) {
    std::size_t end = path.size();
    if (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    auto slash = path.rfind('/', end - 1);
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    // Reached with an empty last segment, as in "//", where start and end are both 1.
    if (start >= end) return std::nullopt;
    return LastSegment{start, end};
}

}  // namespace

// ---- character sets ----

URLCharacterSet::URLCharacterSet(std::string_view characters) {
    for (char c : characters) {
        auto u = static_cast<unsigned char>(c);
        // Bytes of 128 and above are dropped, so a set built here cannot hold part of a non-ASCII
        // character.
        if (u < 128) set_.set(u);
    }
}

// Changes a copy, so the shared static sets can serve as starting points for others.
URLCharacterSet URLCharacterSet::adding(std::string_view characters) const {
    URLCharacterSet r = *this;
    for (char c : characters)
        if (static_cast<unsigned char>(c) < 128) r.set_.set(static_cast<unsigned char>(c));
    return r;
}

URLCharacterSet URLCharacterSet::removing(std::string_view characters) const {
    URLCharacterSet r = *this;
    for (char c : characters)
        if (static_cast<unsigned char>(c) < 128) r.set_.reset(static_cast<unsigned char>(c));
    return r;
}

const URLCharacterSet& URLCharacterSet::urlUnreserved() {
    static const URLCharacterSet s = unreservedSet();
    return s;
}
// The path, query and query-item sets are built up from this one, so a character added here
// becomes allowed in them too.
const URLCharacterSet& URLCharacterSet::urlPathComponentAllowed() {
    static const URLCharacterSet s = unreservedSet().adding(kSubDelims).adding(":@");
    return s;
}
const URLCharacterSet& URLCharacterSet::urlPathAllowed() {
    static const URLCharacterSet s = urlPathComponentAllowed().adding("/");
    return s;
}
const URLCharacterSet& URLCharacterSet::urlQueryAllowed() {
    static const URLCharacterSet s = urlPathAllowed().adding("?");
    return s;
}
// Shares the query's set, which includes "?" but not "#".
const URLCharacterSet& URLCharacterSet::urlFragmentAllowed() { return urlQueryAllowed(); }
const URLCharacterSet& URLCharacterSet::urlHostAllowed() {
    static const URLCharacterSet s = unreservedSet().adding(kSubDelims).adding(":[]");
    return s;
}
const URLCharacterSet& URLCharacterSet::urlUserAllowed() {
    static const URLCharacterSet s = unreservedSet().adding(kSubDelims);
    return s;
}
const URLCharacterSet& URLCharacterSet::urlPasswordAllowed() { return urlUserAllowed(); }
const URLCharacterSet& URLCharacterSet::urlQueryItemAllowed() {
    // "&" and "=" separate items and names from values in a query, so inside a name or value they
    // have to be encoded.
    static const URLCharacterSet s = urlQueryAllowed().removing("&=");
    return s;
}

// Works byte by byte, so a two-byte character such as "é" becomes "%C3%A9". A "%" outside the
// allowed set is encoded too, so text that is already encoded would be encoded twice: "%20" turns
// into "%2520".
std::string percentEncode(std::string_view text, const URLCharacterSet& allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (allowed.contains(c)) {
            out += c;
        } else {
            auto u = static_cast<unsigned char>(c);
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            // The first digit is the high half: "%2F" gives 2 * 16 + 15 = 47, the slash.
            out += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Tested on the whole result, because one character may be spread over several triplets. A "+"
    // is left as it is, not turned into a space.
    if (!validUTF8(out)) return std::nullopt;
    return out;
}

// ---- parsing ----

namespace detail {

std::optional<int> URLParts::port() const {
    // "host:" has a port text that is present but empty. It counts as no port here, while
    // compose() still writes the colon back.
    if (!portText || portText->empty()) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(portText->data(), portText->data() + portText->size(), v);
    // from_chars stops at the first non-digit without an error, so the end pointer must be checked
    // as well. Overflow is reported through ec.
    if (ec != std::errc() || p != portText->data() + portText->size()) return std::nullopt;
    return v;
}

// Optionals that are set but empty still write their delimiter, so "a?" and "a" stay different. A
// password is written only together with a user.
std::string URLParts::compose() const {
    std::string s;
    if (scheme) {
        s += *scheme;
        s += ':';
    }
    if (hasAuthority) {
        s += "//";
        if (user) {
            s += *user;
            if (password) {
                s += ':';
                s += *password;
            }
            s += '@';
        }
        // A host containing ":" gets brackets even without the flag, since its colons would
        // otherwise read as the start of a port.
        bool literal = hostIsIPLiteral || host.find(':') != std::string::npos;
        if (literal) s += '[';
        s += host;
        if (literal) s += ']';
        if (portText) {
            s += ':';
            s += *portText;
        }
    }
    s += path;
    if (query) {
        s += '?';
        s += *query;
    }
    if (fragment) {
        s += '#';
        s += *fragment;
    }
    return s;
}

std::size_t URLLayout::startOf(URLPart part) const {
    std::size_t at = 0;
    if (part == kURLScheme) return 0;
    if (has(kURLScheme)) at += length[kURLScheme] + 1;  // ":"
    if (hasAuthority) {
        at += 2;  // "//"
        if (part == kURLUser) return at;
        if (has(kURLUser)) {
            at += length[kURLUser];
            if (part == kURLPassword) return at + 1;
            if (has(kURLPassword)) at += 1 + length[kURLPassword];
            at += 1;  // "@"
        } else if (part == kURLPassword) {
            return at;
        }
        if (hostInBrackets) at += 1;
        if (part == kURLHost) return at;
        at += length[kURLHost];
        if (hostInBrackets) at += 1;
        if (part == kURLPort) return at + 1;
        if (has(kURLPort)) at += 1 + length[kURLPort];
    } else if (part != kURLPath && part != kURLQuery && part != kURLFragment) {
        return at;  // no authority: its parts are empty
    }
    if (part == kURLPath) return at;
    at += length[kURLPath];
    // The extra 1 steps over "?", which exists only if there is a query, so check for presence
    // before using this as a place in the text.
    if (part == kURLQuery) return at + 1;
    if (has(kURLQuery)) at += 1 + length[kURLQuery];
    return at + 1;  // the fragment, after "#"
}

std::optional<URLLayout> parseURLLayout(std::string_view text) {
    // Places are kept in 32 bits.
    if (text.size() > 0xFFFFFFFFu) return std::nullopt;
    // The parser peels parts off: scheme from the front, then fragment and query from the back,
    // then the authority. What is left is the path. Nothing is copied; the result is lengths and
    // flags.
    URLLayout p;
    auto mark = [&](URLPart part, std::string_view piece) {
        // Records the length and a presence bit, which keeps an empty part apart from a missing
        // one. The cast to uint8_t would drop the bit of a part numbered 8 or higher.
        p.length[part] = static_cast<std::uint32_t>(piece.size());
        p.present |= static_cast<std::uint8_t>(1u << part);
    };
    std::string_view rest = text;

    // scheme: only when a ":" comes before any "/", "?" or "#"
    // One scan for the first ":", "/", "?" or "#" (find_first_of looks up the set per character).
    std::size_t colon = std::string_view::npos;
    // In "a/b:c" the slash ends the scan first, so colon stays npos and the text is read as a
    // relative path.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == ':') colon = i;
        if (c == ':' || c == '/' || c == '?' || c == '#') break;
    }
    if (colon != std::string_view::npos) {
        auto scheme = rest.substr(0, colon);
        // Not a scheme: then it is a relative path whose first segment holds a ":", which RFC 3986
        // does not allow either.
        if (!validScheme(scheme)) return std::nullopt;
        mark(kURLScheme, scheme);
        rest.remove_prefix(colon + 1);
    }

    // The fragment goes first because it may contain "?": in "p#a?b" the fragment is "a?b" and
    // there is no query. A second "#" fails the character check.
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        auto frag = rest.substr(hash + 1);
        if (!validComponent(frag, URLCharacterSet::urlFragmentAllowed())) return std::nullopt;
        mark(kURLFragment, frag);
        rest = rest.substr(0, hash);
    }
    auto qm = rest.find('?');
    if (qm != std::string_view::npos) {
        auto q = rest.substr(qm + 1);
        if (!validComponent(q, URLCharacterSet::urlQueryAllowed())) return std::nullopt;
        mark(kURLQuery, q);
        rest = rest.substr(0, qm);
    }

    if (rest.substr(0, 2) == "//") {
        p.hasAuthority = true;
        rest.remove_prefix(2);
        // "?" and "#" are already cut off, so a slash or the end of the text closes the authority.
        // The path that remains is therefore empty or starts with "/".
        auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? rest.substr(rest.size()) : rest.substr(slash);

        // Splits at the last "@". An earlier one ends up in the user or password, whose sets do
        // not allow it, so "a@b@h" is refused.
        auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            auto c = userinfo.find(':');
            auto user = userinfo.substr(0, c);
            if (!validComponent(user, URLCharacterSet::urlUserAllowed())) return std::nullopt;
            // An empty user, as in "//@h", is still marked present so that the "@" is counted in
            // positions and written back.
            mark(kURLUser, user);
            if (c != std::string_view::npos) {
                auto pw = userinfo.substr(c + 1);
                // further ":" are legal inside the password
                static const URLCharacterSet passwordSet = URLCharacterSet::urlPasswordAllowed().adding(":");
                if (!validComponent(pw, passwordSet)) return std::nullopt;
                mark(kURLPassword, pw);
            }
        }

        std::string_view portPart;
        bool hasPort = false;
        // A bracketed address holds colons of its own, so the port is looked for after the "]" and
        // not by the last colon.
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            auto literal = authority.substr(1, close - 1);
            if (!validIPLiteral(literal)) return std::nullopt;
            // The stored length leaves the brackets out. hostInBrackets lets startOf() add them
            // back.
            mark(kURLHost, literal);
            p.hostIsIPLiteral = true;
            p.hostInBrackets = true;
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                hasPort = true;
                portPart = after.substr(1);
            }
        } else {
            // Cutting at the last colon leaves any earlier one in the host, where the set below
            // refuses it: "a:b:80" fails, and an IPv6 address needs brackets.
            auto c = authority.rfind(':');
            auto host = authority.substr(0, c);
            if (c != std::string_view::npos) {
                hasPort = true;
                portPart = authority.substr(c + 1);
            }
            static const URLCharacterSet regName = URLCharacterSet::urlUnreserved().adding(kSubDelims);
            if (!validComponent(host, regName)) return std::nullopt;
            mark(kURLHost, host);
        }
        if (hasPort) {
            if (portPart.find_first_not_of(kDigit) != std::string_view::npos) return std::nullopt;
            if (!portPart.empty()) {
                // Leading zeros are skipped for the range check: "000080" is checked as "80". For
                // "000" the search finds nothing, min() leaves digits empty, and v stays 0.
                auto digits = portPart.substr(std::min(portPart.find_first_not_of('0'), portPart.size()));
                // At most five digits reach from_chars, so v cannot overflow before it is
                // compared.
                if (digits.size() > 5) return std::nullopt;
                unsigned v = 0;
                std::from_chars(digits.data(), digits.data() + digits.size(), v);
                if (v > 65535) return std::nullopt;
            }
            // The original digits are marked, zeros included, because the layout must match the
            // text.
            mark(kURLPort, portPart);
        }
    }

    if (!validComponent(rest, URLCharacterSet::urlPathAllowed())) return std::nullopt;
    // Marked even when empty, so the path bit is set in each layout that parses.
    mark(kURLPath, rest);
    return p;
}

namespace {

std::string_view layoutPart(std::string_view text, const URLLayout& l, URLPart part) { return l.in(text, part); }
std::optional<std::string> layoutOptional(std::string_view text, const URLLayout& l, URLPart part) {
    // Shifts first, then masks. This is what gives "a?" an empty query and "a" none.
    if (!(l.present >> part & 1)) return std::nullopt;
    return std::string(layoutPart(text, l, part));
}

}  // namespace

URLParts partsFromLayout(std::string_view text, const URLLayout& l) {
    URLParts p;
    p.scheme = layoutOptional(text, l, kURLScheme);
    p.hasAuthority = l.hasAuthority;
    p.user = layoutOptional(text, l, kURLUser);
    p.password = layoutOptional(text, l, kURLPassword);
    // Host and path are plain strings, so an empty host and no authority look alike here;
    // hasAuthority tells them apart.
    p.host = std::string(layoutPart(text, l, kURLHost));
    p.hostIsIPLiteral = l.hostIsIPLiteral;
    p.portText = layoutOptional(text, l, kURLPort);
    p.path = std::string(layoutPart(text, l, kURLPath));
    p.query = layoutOptional(text, l, kURLQuery);
    p.fragment = layoutOptional(text, l, kURLFragment);
    return p;
}

std::optional<URLParts> parseURLReference(std::string_view text) {
    auto layout = parseURLLayout(text);
    if (!layout) return std::nullopt;
    return partsFromLayout(text, *layout);
}

// compose(), also noting where each part lands in the text.
std::string composeWithLayout(const URLParts& parts, URLLayout& l) {
    std::string s;
    auto put = [&](URLPart part, const std::string& piece, bool present = true) {
        // Checked before the cast, because a longer length would be cut to 32 bits and misplace
        // the parts after it. Throws std::length_error.
        if (s.size() + piece.size() > 0xFFFFFFFFu) throw std::length_error("URL text too long");
        l.length[part] = static_cast<std::uint32_t>(piece.size());
        if (present) l.present |= static_cast<std::uint8_t>(1u << part);
        s += piece;
    };
    // Clears whatever the caller's layout held, since put() only adds presence bits and would
    // leave old ones set.
    l = URLLayout{};
    l.hasAuthority = parts.hasAuthority;
    l.hostIsIPLiteral = parts.hostIsIPLiteral;
    if (parts.scheme) {
        put(kURLScheme, *parts.scheme);
        s += ':';
    }
    if (parts.hasAuthority) {
        s += "//";
        if (parts.user) {
            put(kURLUser, *parts.user);
            if (parts.password) {
                s += ':';
                put(kURLPassword, *parts.password);
            }
            s += '@';
        }
        bool literal = parts.hostIsIPLiteral || parts.host.find(':') != std::string::npos;
        // Kept apart from hostIsIPLiteral because positions depend on whether brackets were
        // written, which a ":" in the host also causes.
        l.hostInBrackets = literal;
        if (literal) s += '[';
        put(kURLHost, parts.host);
        if (literal) s += ']';
        if (parts.portText) {
            s += ':';
            put(kURLPort, *parts.portText);
        }
    }
    put(kURLPath, parts.path);
    if (parts.query) {
        s += '?';
        put(kURLQuery, *parts.query);
    }
    if (parts.fragment) {
        s += '#';
        put(kURLFragment, *parts.fragment);
    }
    return s;
}

}  // namespace detail

// ---- URL ----

std::optional<URL> URL::fromString(std::string_view text) {
    // The parser itself accepts empty text as an empty path, so the refusal has to be made here.
    if (text.empty()) return std::nullopt;
    auto layout = detail::parseURLLayout(text);
    if (!layout) return std::nullopt;
    URL u;
    // Text and layout belong together: the lengths fit this exact string, so replace both or
    // neither.
    u.text_ = std::string(text);
    u.layout_ = *layout;
    return u;
}

std::optional<URL> URL::fromString(std::string_view text, const URL& base) {
    // The empty reference means "the base itself" when resolving.
    if (text.empty()) return URL().resolvingAgainst(base);
    auto rel = fromString(text);
    if (!rel) return std::nullopt;
    return rel->resolvingAgainst(base);
}

detail::URLParts URL::parts() const { return detail::partsFromLayout(text_, layout_); }

// Joins the parts without checking their characters, so callers must pass text that is already
// percent-encoded.
URL URL::fromParts(detail::URLParts parts) {
    // Without an authority, a path starting with "//" would read back as one, and in a relative
    // reference a ":" in the first segment would read back as a scheme: write "/." or "./" in
    // front, which leaves the path's meaning as it is (RFC 3986 section 5.3).
    if (!parts.hasAuthority) {
        if (parts.path.rfind("//", 0) == 0)
            parts.path.insert(0, "/.");
        else if (!parts.scheme && parts.path.substr(0, parts.path.find('/')).find(':') != std::string::npos)
            parts.path.insert(0, "./");
    }
    URL u;
    u.text_ = detail::composeWithLayout(parts, u.layout_);
    return u;
}

URL URL::fileURL(const std::filesystem::path& path, std::optional<bool> isDirectory) {
    std::filesystem::path p = path;
    if (p.is_relative()) {
        // With an error code, a failing lookup of the working directory does not throw; the path
        // is then placed under "/".
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        p = ec ? std::filesystem::path("/") / p : cwd / p;
    }
    std::string s = p.string();
    if (!isDirectory && (s.empty() || s.back() != '/')) {
        std::error_code ec;
        // The disk is asked only if the caller did not say and the path has no trailing slash. A
        // missing file or an error counts as not a directory.
        isDirectory = std::filesystem::is_directory(p, ec);
    }
    // The slash decides how relative references resolve: "c" against "/a/b/" gives "/a/b/c", but
    // against "/a/b" it gives "/a/c".
    if (isDirectory.value_or(false) && (s.empty() || s.back() != '/')) s += '/';
    detail::URLParts parts;
    parts.scheme = "file";
    parts.hasAuthority = true;
    // Keep "?" "#" ";" out of the raw path so they are read back as part of the file name.
    parts.path = percentEncode(s, URLCharacterSet::urlPathAllowed().removing(";"));
    return fromParts(std::move(parts));
}

std::optional<std::string> URL::user() const {
    if (!has(detail::kURLUser)) return std::nullopt;
    return decodedOrRaw(view(detail::kURLUser));
}

std::optional<std::string> URL::password() const {
    if (!has(detail::kURLPassword)) return std::nullopt;
    return decodedOrRaw(view(detail::kURLPassword));
}

std::optional<std::string> URL::host() const {
    if (!layout_.hasAuthority || layout_.length[detail::kURLHost] == 0) return std::nullopt;
    return std::string(view(detail::kURLHost));
}

std::optional<int> URL::port() const {
    if (!has(detail::kURLPort)) return std::nullopt;
    auto text = view(detail::kURLPort);
    if (text.empty()) return std::nullopt;
    int v = 0;
    // Leading zeros do no harm: "0080" reads as 80.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string URL::path() const {
    std::string p = decodedOrRaw(view(detail::kURLPath));
    // Drops one trailing slash but leaves "/" alone, so "/a/b/" and "/a/b" answer the same path.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string URL::lastPathComponent() const {
    std::string_view path = view(detail::kURLPath);
    if (path == "/") return "/";
    auto seg = lastSegment(path);
    // Without a segment the path is either empty or made of slashes, such as "//".
    if (!seg) return path.empty() ? std::string() : std::string("/");
    return decodedOrRaw(path.substr(seg->start, seg->end - seg->start));
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension, and a final dot has nothing after it:
    // ".profile" and "a." give "", while "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return std::string();
    return last.substr(dot + 1);
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> out;
    std::string_view p = view(detail::kURLPath);
    if (!p.empty() && p[0] == '/') out.emplace_back("/");
    std::size_t i = 0;
    while (i < p.size()) {
        auto next = p.find('/', i);
        if (next == std::string_view::npos) next = p.size();
        // Split first, decode second, so an encoded slash stays within its component: "/a%2Fb/c"
        // gives "/", "a/b" and "c". Empty segments are skipped.
        if (next > i) out.push_back(decodedOrRaw(p.substr(i, next - i)));
        i = next + 1;
    }
    return out;
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    detail::URLParts parts = this->parts();
    // Takes plain text: a "%" becomes "%25". "/" is in the allowed set, so "a/b" adds two
    // segments.
    std::string encoded = percentEncode(component, URLCharacterSet::urlPathAllowed());
    bool endsWithSlash = !parts.path.empty() && parts.path.back() == '/';
    // Here and below exactly one slash is kept at the join: "/a/" with "/b" and "/a" with "b" both
    // give "/a/b".
    if (endsWithSlash && !encoded.empty() && encoded[0] == '/') encoded.erase(0, 1);
    // An empty path without an authority gets no slash, which would turn a relative reference into
    // an absolute one.
    if (!endsWithSlash && (!parts.path.empty() || parts.hasAuthority) && (encoded.empty() || encoded[0] != '/'))
        parts.path += '/';
    parts.path += encoded;
    if (isDirectory && (parts.path.empty() || parts.path.back() != '/')) parts.path += '/';
    return fromParts(std::move(parts));
}

URL URL::appendingPathExtension(std::string_view extension) const {
    auto seg = lastSegment(view(detail::kURLPath));
    if (!seg || extension.empty()) return *this;
    detail::URLParts parts = this->parts();
    // Inserting at the segment's end keeps a trailing slash behind the extension: "/a/b/" with "x"
    // gives "/a/b.x/". A "/" in the extension is encoded, so it cannot start a new segment.
    parts.path.insert(seg->end, "." + percentEncode(extension, URLCharacterSet::urlPathComponentAllowed()));
    return fromParts(std::move(parts));
}

URL URL::deletingLastPathComponent() const {
    auto seg = lastSegment(view(detail::kURLPath));
    if (!seg) return *this;
    detail::URLParts parts = this->parts();
    // Erases through the end of the path, trailing slash included: both "/a/b" and "/a/b/" leave
    // "/a/".
    parts.path.erase(seg->start);
    // Removing the one segment of "b" would leave an empty path, and an empty reference means the
    // base itself; "./" names the directory.
    if (parts.path.empty()) parts.path = "./";
    return fromParts(std::move(parts));
}

URL URL::deletingPathExtension() const {
    std::string_view path = view(detail::kURLPath);
    auto seg = lastSegment(path);
    if (!seg) return *this;
    auto segment = path.substr(seg->start, seg->end - seg->start);
    auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == segment.size()) return *this;
    detail::URLParts parts = this->parts();
    // Removes the dot and the extension but not what follows the segment. In "/a/b.txt" start is 3
    // and dot is 1, so four characters go from index 4, leaving "/a/b".
    parts.path.erase(seg->start + dot, segment.size() - dot);
    return fromParts(std::move(parts));
}

URL URL::replacingQuery(std::optional<std::string_view> percentEncodedQuery) const {
    detail::URLParts parts = this->parts();
    // The query is used unchecked and must already be encoded. nullopt removes it together with
    // its "?", while an empty string leaves a bare "?".
    parts.query = percentEncodedQuery ? std::optional<std::string>(std::string(*percentEncodedQuery)) : std::nullopt;
    return fromParts(std::move(parts));
}

URL URL::resolvingAgainst(const URL& baseURL) const {
    const detail::URLParts r = parts();
    const detail::URLParts base = baseURL.parts();
    detail::URLParts t;
    // A reference with its own scheme takes nothing from the base; only its dot segments are
    // cleaned.
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t = r;
            t.path = removeDotSegments(r.path);
        } else {
            t.hasAuthority = base.hasAuthority;
            t.user = base.user;
            t.password = base.password;
            t.host = base.host;
            t.hostIsIPLiteral = base.hostIsIPLiteral;
            t.portText = base.portText;
            if (r.path.empty()) {
                t.path = base.path;
                t.query = r.query ? r.query : base.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = removeDotSegments(r.path);
                } else {
                    // merge (section 5.2.3)
                    std::string merged;
                    if (base.hasAuthority && base.path.empty()) {
                        merged = "/" + r.path;
                    } else {
                        // Replaces what follows the base's last slash: "../g" against "/b/c/d"
                        // merges to "/b/c/../g" and cleans to "/b/g".
                        auto slash = base.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
        }
        t.scheme = base.scheme;
    }
    // The fragment comes from the reference alone; the base's is dropped.
    t.fragment = r.fragment;
    return fromParts(std::move(t));
}

URL URL::standardized() const {
    if (view(detail::kURLPath).empty()) return *this;
    detail::URLParts parts = this->parts();
    if (parts.path[0] == '/' || parts.scheme || parts.hasAuthority) {
        parts.path = removeDotSegments(parts.path);
    } else {
        // A relative path keeps its leading ".." segments: there is nothing to resolve them against.
        std::string lead;
        std::string_view rest = parts.path;
        while (rest.substr(0, 3) == "../") {
            lead += "../";
            rest.remove_prefix(3);
        }
        // The added slash makes the cleaning behave as for a rooted path and is cut off again.
        // Without it "a/../b" would come out as "/b", an absolute path; with it the result is "b".
        std::string cleaned = removeDotSegments("/" + std::string(rest));
        std::string kept = cleaned.empty() ? std::string() : cleaned.substr(1);
        // Without a leading "..", the remaining segments could read as something else: an empty
        // first segment ("/b", "//x") as an absolute path or an authority, a ":" in the first
        // segment as a scheme. A "./" in front keeps them a relative path (RFC 3986 section 4.2).
        if (lead.empty() && !kept.empty() &&
            (kept[0] == '/' || kept.substr(0, kept.find('/')).find(':') != std::string::npos))
            kept.insert(0, "./");
        parts.path = lead + kept;
        // "a/.." cleans down to nothing, and an empty path would no longer name a directory.
        if (parts.path.empty()) parts.path = "./";
    }
    return fromParts(std::move(parts));
}

bool URL::isFileURL() const {
    if (!has(detail::kURLScheme)) return false;
    std::string_view s = view(detail::kURLScheme);
    // The length test comes first so that the loop below stays within both strings. Letter case is
    // ignored because schemes are case-insensitive and the text keeps the spelling it was given.
    if (s.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != "file"[i]) return false;
    return true;
}

}  // namespace foundation
