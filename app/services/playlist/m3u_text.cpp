/*
 * Works on UTF-8 bytes directly and decodes a code point only where an ASCII match borders on a
 * non-ASCII byte. Trimming, prefix and search functions settle their matches through
 * startsCharacter and endsCharacter, which ask ICU whether the neighbour joins the match. Line
 * handling takes another path: nextCandidate skips to a byte that might begin a break and
 * breakLength decides whether it does. LineSplitter and countLines share this pair, which keeps
 * their line counts equal for the same text.
 */
#include "app/services/playlist/m3u_text.h"

#include <unicode/uchar.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <locale.h>

#include "platform/foundation/text.h"

namespace orvane::m3u {

// `i` must be below the size of `s`. The lead byte tells how many continuation bytes follow, and
// each of them adds six bits: E2 84 AA starts with 2, becomes 0x84 and then 0x212A. On malformed
// input the length stays 1, so a caller that steps by it moves on by a single byte.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t* length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    *length = 1;
    if (b0 < 0x80) return b0;
    int extra;
    char32_t c;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        // A continuation byte without a lead byte, or 0xF8 and above.
        return 0xFFFD;
    }
    // The sequence would run past the end of the text, so its bytes must not be read.
    if (i + extra >= s.size()) return 0xFFFD;
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b & 0x3F);
    }
    *length = static_cast<std::size_t>(extra) + 1;
    return c;
}

// Steps back over at most three continuation bytes, the most a sequence can have, and decodes
// forward from there. `end` must be at least 1.
char32_t decodeBefore(std::string_view s, std::size_t end, std::size_t* length) {
    std::size_t start = end - 1;
    int back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    std::size_t len = 0;
    char32_t c = decodeAt(s, start, &len);
    // The decoded sequence has to end exactly at `end`. For C3 A9 80 with `end` 3 the walk goes
    // back to C3, whose sequence ends at 2, so the last byte is malformed on its own.
    if (start + len != end) {
        *length = 1;
        return 0xFFFD;
    }
    *length = len;
    return c;
}

bool isPatternWordCharacter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // The zero-width non-joiner and joiner are format characters, which neither the alphabetic
    // property nor the categories below include.
    if (c == 0x200C || c == 0x200D) return true;
    auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    return (U_GET_GC_MASK(u) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool isPatternSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isPatternDigit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool joinsPrevious(char32_t c) {
    // The one ASCII pair that forms a single character, CR LF, is handled by the callers.
    if (c < 0x80) return false;
    auto v = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return v == U_GCB_EXTEND || v == U_GCB_ZWJ || v == U_GCB_SPACING_MARK;
}

bool joinsNext(char32_t c) {
    if (c < 0x80) return false;
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

namespace {

bool isControlByte(unsigned char b) { return b < 0x20 || b == 0x7F; }

// No character joins the ASCII byte at i from behind.
bool startsCharacter(std::string_view s, std::size_t i) {
    if (i == 0) return true;
    auto prev = static_cast<unsigned char>(s[i - 1]);
    auto cur = static_cast<unsigned char>(s[i]);
    if (prev == '\r' && cur == '\n') return false;
    if (prev < 0x80) return true;
    // Control characters stand alone under the grapheme rules, so even a Prepend character before
    // one does not join it.
    if (isControlByte(cur)) return true;
    std::size_t len = 0;
    return !joinsNext(decodeBefore(s, i, &len));
}

// Nothing joins the ASCII byte before `end` from ahead.
bool endsCharacter(std::string_view s, std::size_t end) {
    if (end >= s.size()) return true;
    // With text left after `end`, `end` must be at least 1.
    auto last = static_cast<unsigned char>(s[end - 1]);
    auto next = static_cast<unsigned char>(s[end]);
    if (last == '\r' && next == '\n') return false;
    if (next < 0x80) return true;
    // A combining mark after a line feed or tab does not attach to it, so the control byte is
    // still a whole character.
    if (isControlByte(last)) return true;
    std::size_t len = 0;
    return !joinsPrevious(decodeAt(s, end, &len));
}

bool isEntryTrimByte(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace

// Subtracting 0x20 as unsigned wraps smaller bytes to huge values, so one comparison accepts 0x20
// to 0x7F in front. A control byte there, such as the CR before a LF, goes to the full test
// instead.
bool isWholeCharacterAt(std::string_view text, std::size_t i) {
    // The usual case: printable ASCII on both sides.
    if ((i == 0 || static_cast<unsigned char>(text[i - 1]) - 0x20u < 0x60u) &&
        (i + 1 >= text.size() || static_cast<unsigned char>(text[i + 1]) < 0x80))
        return true;
    return startsCharacter(text, i) && endsCharacter(text, i + 1);
}

// Each end stops at the first byte that is not in the set or is joined to its neighbour. In
// "x\r\n" the line feed belongs to the CR before it, so nothing is cut. The result is a view into
// `s` and lives no longer than its text.
std::string_view entryTrim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isEntryTrimByte(static_cast<unsigned char>(s[b])) && endsCharacter(s, b + 1)) ++b;
    while (e > b && isEntryTrimByte(static_cast<unsigned char>(s[e - 1])) && startsCharacter(s, e - 1)) --e;
    return s.substr(b, e - b);
}

// Offset 0 always starts a character, so only the end of the prefix needs a boundary test.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
           endsCharacter(text, prefix.size());
}

bool containsCharacters(std::string_view text, std::string_view needle) {
    std::size_t from = 0;
    while (true) {
        auto at = text.find(needle, from);
        if (at == std::string_view::npos) return false;
        if (startsCharacter(text, at) && endsCharacter(text, at + needle.size())) return true;
        // A refused match does not end the search: in "true" + U+0301 + " true" the first hit is
        // rejected and the second is found.
        from = at + 1;
    }
}

bool containsCharactersIgnoringASCIICase(std::string_view text, std::string_view needle) {
    // An empty needle has no first byte for front() below, so it is answered here.
    if (needle.empty() || text.size() < needle.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const char first = needle.front();
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (lower(text[at]) != first) continue;
        std::size_t k = 1;
        while (k < needle.size() && lower(text[at + k]) == needle[k]) ++k;
        if (k == needle.size() && startsCharacter(text, at) && endsCharacter(text, at + needle.size())) return true;
    }
    return false;
}

bool isASCII(std::string_view text) {
    // Eight bytes at a time: called for most texts of every entry.
    const char* p = text.data();
    std::size_t n = text.size();
    // Collects the bits of all bytes and looks at the high bits once at the end, which keeps the
    // loop free of branches.
    std::uint64_t any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        any |= w;
    }
    // The remaining bytes go into the lowest byte, which the mask covers as well.
    for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

// The length can change: U+0130 grows from two bytes to three and U+212A shrinks from three to
// one, so offsets in the result do not fit the input. Lowering single bytes is correct because the
// bytes of longer sequences are all 0x80 or above.
std::string foldForASCIIMatch(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 'A' && b <= 'Z') {
            out.push_back(static_cast<char>(b + 32));
        } else if (b == 0xC4 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB0) {
            out += "i\xCC\x87";  // U+0130 lower-cases to "i" + U+0307
            ++i;
        } else if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
                   static_cast<unsigned char>(text[i + 2]) == 0xAA) {
            out.push_back('k');  // U+212A KELVIN SIGN
            i += 2;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

std::string lowercasedText(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    return foundation::lowercased(text);
}

std::optional<double> numberParse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto first = static_cast<unsigned char>(text.front());
    // strtod skips leading white space, so " 1" would otherwise pass as a complete number.
    if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // Made once and kept for the life of the process. It fixes the decimal point to "." whatever
    // locale the program has set.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // A view need not end in a NUL, which strtod needs.
    std::string copy(text);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    // The conversion must use up the whole text: for "2h" it stops at "h" and there is no value. A
    // number too large for a double, such as "1e999", is used up completely and gives infinity.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

bool truthTest(std::string_view value) {
    if (value.find('1') != std::string_view::npos) return true;
    return containsCharacters(foldForASCIIMatch(value), "true");
}

namespace {

// Length of the line break starting at i, or 0.
inline std::size_t breakLength(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x0A && b <= 0x0D) {
        // CR LF is one break of two bytes, whereas LF CR is two breaks of one.
        if (b == 0x0D && i + 1 < s.size() && s[i + 1] == '\n') return 2;
        return 1;
    }
    // C2 85 is U+0085, and E2 80 A8 and E2 80 A9 are U+2028 and U+2029. Other sequences with these
    // lead bytes, such as the no-break space C2 A0, end up as 0.
    if (b == 0xC2) {
        if (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
    } else if (b == 0xE2) {
        if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
            auto c = static_cast<unsigned char>(s[i + 2]);
            if (c == 0xA8 || c == 0xA9) return 3;
        }
    }
    return 0;
}

// Marks bytes that can begin a break. For the two lead bytes this is only a candidate, which
// breakLength has to confirm.
struct BreakTable {
    bool at[256] = {};
    constexpr BreakTable() {
        for (int b = 0x0A; b <= 0x0D; ++b) at[b] = true;
        at[0xC2] = at[0xE2] = true;
    }
};
constexpr BreakTable kBreakTable;

inline bool mayStartBreak(unsigned char b) { return kBreakTable.at[b]; }

// Eight bytes at a time: whether a word holds a byte below 0x0E or one of the given bytes.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
// Sets the high bit of each byte below `n`: for `n` 0x0E, 0x0A gives 0xFC and is marked, 0x41
// gives 0x33 and is not. A borrow can also mark the byte above a real hit, for example 0x0E, so
// the result tells whether a word has a hit but not reliably where. `n` must not exceed 0x80.
inline std::uint64_t bytesBelow(std::uint64_t w, unsigned char n) { return (w - kOnes * n) & ~w & kHighs; }
// XOR turns a matching byte into zero, the one value below 1.
inline std::uint64_t bytesEqual(std::uint64_t w, unsigned char b) { return bytesBelow(w ^ (kOnes * b), 1); }

// The first position at or after `i` whose byte may start a line break (or, with `alsoHash`, is
// "#"); `n` when there is none.
inline std::size_t nextCandidate(const char* data, std::size_t i, std::size_t n, bool alsoHash) {
#if defined(__SSE2__)
    // Sixteen bytes at a time, and the first hit straight from the mask: every byte of the text
    // passes through here twice (the line count, then the split).
    const __m128i lf = _mm_set1_epi8(0x0A), three = _mm_set1_epi8(3);
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2)), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
    const __m128i hash = _mm_set1_epi8('#');
    // Loads full blocks only, so no byte at or after `n` is read.
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i fromLF = _mm_sub_epi8(v, lf);  // 0x0A..0x0D become 0..3
        // SSE2 has no unsigned byte comparison. A byte equals its minimum with 3 exactly when it
        // is at most 3; a tab wraps to 0xFF and drops out.
        __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(fromLF, three), fromLF);
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, e2)));
        if (alsoHash) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, hash));
        // The mask holds one bit per byte with the first byte lowest, so the count of trailing
        // zeros is the offset of the first hit. It must not be zero, for which __builtin_ctz is
        // undefined.
        if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, data + i, sizeof w);
        // This test is wider than the table, since it also stops at a tab. The byte loop below
        // finds the exact place or passes over the false hit.
        std::uint64_t hit = bytesBelow(w, 0x0E) | bytesEqual(w, 0xC2) | bytesEqual(w, 0xE2);
        if (alsoHash) hit |= bytesEqual(w, '#');
        if (hit) break;
        i += 8;
    }
    for (; i < n; ++i) {
        auto b = static_cast<unsigned char>(data[i]);
        if (mayStartBreak(b) || (alsoHash && b == '#')) return i;
    }
    return n;
}

}  // namespace

bool LineSplitter::next(std::string_view& line) {
    if (done_) return false;
    const std::size_t n = text_.size();
    const char* data = text_.data();
    for (std::size_t i = nextCandidate(data, pos_, n, false); i < n; i = nextCandidate(data, i + 1, n, false)) {
        std::size_t len = breakLength(text_, i);
        if (len == 0) continue;
        line = text_.substr(pos_, i - pos_);
        pos_ = i + len;
        return true;
    }
    // What follows the last break is a line even when it is empty, so "a\n" gives "a" and "". The
    // flag is needed because a position at the end of the text can also mean that this empty line
    // is still to come.
    line = text_.substr(pos_);
    done_ = true;
    return true;
}

std::size_t countLines(std::string_view text, std::size_t* entryLines) {
    static constexpr std::string_view entryMark = "#EXTINF:";
    // Starts at 1 for the line that no break ends, so an empty text has one line.
    std::size_t count = 1, entries = 0;
    const std::size_t n = text.size();
    const char* data = text.data();
    for (std::size_t i = nextCandidate(data, 0, n, true); i < n; i = nextCandidate(data, i + 1, n, true)) {
        auto b = static_cast<unsigned char>(data[i]);
        if (b == '#') {
            if (n - i >= entryMark.size() && std::memcmp(data + i, entryMark.data(), entryMark.size()) == 0) ++entries;
            continue;
        }
        std::size_t len = breakLength(text, i);
        if (len == 0) continue;
        ++count;
        // Together with the loop's own i + 1 this steps past the whole break. For a CR LF at 7 the
        // scan goes on at 9 and does not count the LF again.
        i += len - 1;
    }
    if (entryLines) *entryLines = entries;
    return count;
}

}  // namespace orvane::m3u
