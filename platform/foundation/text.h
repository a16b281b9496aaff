#pragma once

// Unicode text helpers with the rules the app's Swift origins rely on, over ICU. Texts are UTF-8;
// invalid bytes are read as U+FFFD. "Characters" are extended grapheme clusters, and text equality
// is canonical equivalence (a precomposed "é" equals "e" + U+0301).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

enum class ComparisonResult { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

// ---- characters ----
// Number of extended grapheme clusters ("🇩🇪" and "👩‍👩‍👧" are one each).
std::size_t characterCount(std::string_view text);
// The grapheme clusters, in order.
std::vector<std::string> characters(std::string_view text);
// The first `count` characters (all of them when there are fewer).
std::string prefixCharacters(std::string_view text, std::size_t count);
// Whether the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts at text[i] (1 for ASCII), or 0 when the
// bytes there are not one (a stray continuation, an overlong form, a surrogate, past U+10FFFF or cut
// short). `i` must be inside the text.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// ---- case ----
// Full Unicode case mapping independent of any language ("ß" upper-cases to "SS",
// "İ" lower-cases to "i" + U+0307), as the platform's lowercased() / uppercased().
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// With a language's rules: "tr" maps "I" to "ı" and "i" to "İ"; "lt", "az" likewise differ.
std::string lowercased(std::string_view text, std::string_view localeIdentifier);
std::string uppercased(std::string_view text, std::string_view localeIdentifier);
// Default case folding, for caseless matching ("Straße" and "STRASSE" fold alike).
std::string caseFolded(std::string_view text);

// ---- white space ----
// Space separators (general category Zs) and tab.
bool isWhitespace(char32_t c);
// The above plus the separators Zl and Zp, U+000A to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
std::string trimmingWhitespace(std::string_view text);
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// ---- normalisation and equality ----
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// Canonical equivalence, with letter case counting.
bool canonicallyEqual(std::string_view a, std::string_view b);
// A hash that agrees with canonicallyEqual (equal texts hash equal).
std::size_t canonicalHash(std::string_view text);
// The platform's plain string order: code points of the NFC forms.
bool canonicalLess(std::string_view a, std::string_view b);

// Hash / equality functors for unordered containers keyed by text under canonical equivalence.
struct CanonicalTextHash {
    std::size_t operator()(std::string_view s) const { return canonicalHash(s); }
};
struct CanonicalTextEqual {
    bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};

// ---- comparison ----
// Case-insensitive, canonical-equivalence aware, in code point order; no language rules.
ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
// The collation of a language (empty identifier: the process's default locale), ignoring case
// but not accents.
ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                                 std::string_view localeIdentifier = {});
// File-browser order: a language's collation, case-insensitive, digit runs compared as numbers
// ("file2" before "file10"); texts equal under these rules are ordered by their exact forms.
ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b,
                                          std::string_view localeIdentifier = {});
// The collation of a language with all differences counting (case and accents).
ComparisonResult localizedCompare(std::string_view a, std::string_view b, std::string_view localeIdentifier = {});

// ---- searching ----
struct SearchOptions {
    bool caseInsensitive = false;
    bool diacriticInsensitive = false;
};
// Byte range [start, end) of a match in the text it was found in.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t length() const { return end - start; }
    bool operator==(const TextRange&) const = default;
};
// The first occurrence of `needle` in `text` under canonical equivalence and the options; the
// range covers whole code points of `text`. An empty needle is never found.
std::optional<TextRange> rangeOf(std::string_view text, std::string_view needle, SearchOptions options = {});
bool contains(std::string_view text, std::string_view needle, SearchOptions options = {});
// Case- and accent-insensitive containment with a language's collation (the platform's
// localizedStandardContains).
bool localizedStandardContains(std::string_view text, std::string_view needle, std::string_view localeIdentifier = {});

// ---- code points ----
// Appends the UTF-8 form of one code point.
void appendUTF8(std::string& out, char32_t c);
// The code points of a UTF-8 text.
std::u32string codePoints(std::string_view text);

}  // namespace foundation
