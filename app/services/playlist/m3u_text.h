#pragma once

// Text rules of playlist reading, written as byte scans over UTF-8 so that the per-line work stays
// cheap on lists of hundreds of thousands of entries. Where a rule speaks of characters (grapheme
// clusters), the scans check the neighbours of an ASCII match so that a space or quote that a
// following combining mark joins into one character is not taken for itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::m3u {

// One code point of UTF-8 text at byte `i` (U+FFFD for a malformed sequence); `length` gets its
// byte count (at least 1).
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t* length);
// The code point that ends right before byte `end`.
char32_t decodeBefore(std::string_view text, std::size_t end, std::size_t* length);

// The classes of the ICU pattern syntax: \w, \s and \d.
bool isPatternWordCharacter(char32_t c);
bool isPatternSpace(char32_t c);
bool isPatternDigit(char32_t c);

// Whether `c` joins the character before it (Extend, ZWJ, SpacingMark of the grapheme rules).
bool joinsPrevious(char32_t c);
// Whether a character after `c` joins it (Prepend).
bool joinsNext(char32_t c);

// Whether the ASCII byte at `i` is a character of its own: nothing joins it on either side.
bool isWholeCharacterAt(std::string_view text, std::size_t i);

// Trims spaces, tabs, line feeds and carriage returns from both ends, compared as whole
// characters (a CR LF pair is one character and stays).
std::string_view entryTrim(std::string_view text);

// Whether `text` begins with the ASCII `prefix` and the prefix ends on a character boundary.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix);
// Whether `text` holds the ASCII `needle` starting and ending on character boundaries.
bool containsCharacters(std::string_view text, std::string_view needle);
// The same with ASCII letters compared without case; `needle` is lower-case ASCII.
bool containsCharactersIgnoringASCIICase(std::string_view text, std::string_view needle);

bool isASCII(std::string_view text);
// The lower-case form as far as ASCII needles can tell: ASCII letters lowered, and the two
// non-ASCII letters whose lower case is ASCII ("İ" and the Kelvin sign) mapped; other bytes kept.
std::string foldForASCIIMatch(std::string_view text);
// Full Unicode lower case, with an ASCII fast path.
std::string lowercasedText(std::string_view text);

// A text that the C library's locale-independent conversion reads completely as a double.
std::optional<double> numberParse(std::string_view text);
// Lower-cased value contains "true", or the value contains "1".
bool truthTest(std::string_view value);

// Splits text at every newline character (U+000A-U+000D, U+0085, U+2028, U+2029; CR LF is one
// break). Empty pieces are kept: n breaks give n + 1 lines.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view text) : text_(text) {}
    // The next line, or false after the last one.
    bool next(std::string_view& line);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool done_ = false;
};
// The number of lines; `entryLines`, when given, gets the number of "#EXTINF:" occurrences (an
// upper bound on the entries of a playlist).
std::size_t countLines(std::string_view text, std::size_t* entryLines = nullptr);

}  // namespace orvane::m3u
