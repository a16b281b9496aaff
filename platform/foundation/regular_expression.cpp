/*
 * Wraps ICU regular expressions behind a UTF-8 interface. A pattern is compiled once into an
 * immutable object shared by copies, and each search creates its own matcher, so concurrent
 * searches share no changing state. Searches that report ranges convert the text to UTF-16, let
 * ICU match, then map its offsets back to bytes through a table. Whole-text matching and
 * replacement need no ranges and skip that table.
 */
#include "platform/foundation/regular_expression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace foundation {

// Not modified once the constructor has stored it, which is what lets copies and threads share it.
struct RegularExpression::Impl {
    std::unique_ptr<icu::RegexPattern> compiled;
    std::shared_ptr<const std::vector<std::pair<std::string, int>>> names;
};

namespace {

// Ill-formed UTF-8 turns into U+FFFD here instead of failing.
icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// The searched text in UTF-16 for ICU, with a table from UTF-16 offsets to byte offsets of the
// (cleaned) UTF-8 text.
struct Subject {
    std::string utf8;
    icu::UnicodeString utf16;
    // One entry per UTF-16 unit plus one for the end. For "a€😀" it holds 0, 1, 4, 4, 8: both
    // halves of the surrogate pair point at the start of the character.
    std::vector<std::size_t> byteAt;

    explicit Subject(std::string_view text) {
        utf16 = toUnicode(text);
        // Byte offsets refer to this converted text, which can differ in length from the input
        // when that had invalid bytes.
        utf16.toUTF8String(utf8);  // invalid bytes become U+FFFD, as ICU read them
        byteAt.reserve(static_cast<std::size_t>(utf16.length()) + 1);
        std::size_t byte = 0;
        for (int32_t i = 0; i < utf16.length();) {
            UChar32 c = utf16.char32At(i);
            int32_t units = U16_LENGTH(c);
            std::size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            for (int32_t k = 0; k < units; ++k) byteAt.push_back(byte);
            byte += bytes;
            i += units;
        }
        // A match that ends at the end of the text has an end offset equal to the length, so the
        // table needs this extra slot.
        byteAt.push_back(byte);
    }
};

uint32_t flagsFor(const RegularExpressionOptions& o) {
    uint32_t f = 0;
    if (o.caseInsensitive) f |= UREGEX_CASE_INSENSITIVE;
    if (o.allowCommentsAndWhitespace) f |= UREGEX_COMMENTS;
    if (o.ignoreMetacharacters) f |= UREGEX_LITERAL;
    if (o.dotMatchesLineSeparators) f |= UREGEX_DOTALL;
    if (o.anchorsMatchLines) f |= UREGEX_MULTILINE;
    if (o.useUnixLineSeparators) f |= UREGEX_UNIX_LINES;
    if (o.useUnicodeWordBoundaries) f |= UREGEX_UWORD;
    return f;
}

// Group names in the order they appear; ICU maps a name to its number.
std::vector<std::pair<std::string, int>> groupNames(std::string_view pattern, const icu::RegexPattern& compiled) {
    std::vector<std::pair<std::string, int>> out;
    // The bound keeps pattern[i + 3] readable for the look-behind check below.
    for (std::size_t i = 0; i + 3 < pattern.size(); ++i) {
        // Skips the escaped character too, so the literal parenthesis in "\(?<" is not taken for
        // the start of a group.
        if (pattern[i] == '\\') {
            ++i;
            continue;
        }
        // "(?<=" and "(?<!" open look-behinds, not named groups. For "(?<year>" at 0 the closing
        // bracket is at 7, so the name has 7 - 0 - 3 = 4 characters.
        if (pattern.compare(i, 3, "(?<") == 0 && pattern[i + 3] != '=' && pattern[i + 3] != '!') {
            std::size_t end = pattern.find('>', i + 3);
            if (end == std::string_view::npos) break;
            std::string name(pattern.substr(i + 3, end - i - 3));
            UErrorCode err = U_ZERO_ERROR;
            int32_t n = compiled.groupNumberFromName(toUnicode(name), err);
            // Text that only looks like a group, for example inside a character set, has no number
            // in ICU and is dropped.
            if (U_SUCCESS(err)) out.emplace_back(name, n);
        }
    }
    return out;
}

template <class F>
void eachMatch(const icu::RegexPattern& pattern, const Subject& subject, F f) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(subject.utf16, err));
    if (U_FAILURE(err)) return;
    while (m->find(err) && U_SUCCESS(err)) {
        if (!f(*m)) break;
    }
}

}  // namespace

std::optional<std::string> RegexMatch::group(std::size_t index) const {
    auto r = range(index);
    if (!r) return std::nullopt;
    return text_.substr(r->start, r->length());
}

// Null names and an unknown name both give nullopt, the same answer as for a group that took no
// part.
std::optional<TextRange> RegexMatch::range(std::string_view name) const {
    if (!names_) return std::nullopt;
    for (const auto& [n, index] : *names_)
        if (n == name) return range(static_cast<std::size_t>(index));
    return std::nullopt;
}

std::optional<std::string> RegexMatch::group(std::string_view name) const {
    auto r = range(name);
    if (!r) return std::nullopt;
    return text_.substr(r->start, r->length());
}

// Compiles the pattern and gathers its group names, throwing with ICU's error name and offset if
// compilation fails.
RegularExpression::RegularExpression(std::string_view pattern, RegularExpressionOptions options) : pattern_(pattern) {
    UErrorCode err = U_ZERO_ERROR;
    UParseError parseError{};
    auto impl = std::make_shared<Impl>();
    impl->compiled.reset(icu::RegexPattern::compile(toUnicode(pattern), flagsFor(options), parseError, err));
    if (U_FAILURE(err) || !impl->compiled)
        throw RegularExpressionError("invalid regular expression \"" + std::string(pattern) +
                                     "\": " + u_errorName(err) + " at offset " + std::to_string(parseError.offset));
    // A literal pattern has no groups, so "(?<a>" in it is plain text and must not be scanned. The
    // table is shared with each match, which can then look up names after the expression is gone.
    impl->names = std::make_shared<const std::vector<std::pair<std::string, int>>>(
        options.ignoreMetacharacters ? std::vector<std::pair<std::string, int>>{}
                                     : groupNames(pattern, *impl->compiled));
    impl_ = std::move(impl);
}

// Turns only the pattern error into nullopt; other exceptions, such as running out of memory,
// still reach the caller.
std::optional<RegularExpression> RegularExpression::make(std::string_view pattern, RegularExpressionOptions options) {
    try {
        return RegularExpression(pattern, options);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

RegularExpression::~RegularExpression() = default;
// A copy shares the compiled pattern instead of compiling again. A moved-from expression has a
// null impl_ and must be assigned to before it is searched with.
RegularExpression::RegularExpression(const RegularExpression&) = default;
RegularExpression& RegularExpression::operator=(const RegularExpression&) = default;
RegularExpression::RegularExpression(RegularExpression&&) noexcept = default;
RegularExpression& RegularExpression::operator=(RegularExpression&&) noexcept = default;

std::size_t RegularExpression::numberOfCaptureGroups() const {
    UErrorCode err = U_ZERO_ERROR;
    // The count comes from a matcher without input. It leaves out group 0, the whole match.
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(err));
    return U_SUCCESS(err) ? static_cast<std::size_t>(m->groupCount()) : 0;
}

namespace {
RegexMatch makeMatch(const icu::RegexMatcher& m, const Subject& subject,
                     const std::shared_ptr<const std::vector<std::pair<std::string, int>>>& names) {
    std::vector<std::optional<TextRange>> ranges;
    // Runs through groupCount inclusive because 0 is the whole match. ICU gives start -1 for a
    // group that took no part: "(a)|(b)" on "b" yields 0-1, nullopt, 0-1.
    for (int32_t g = 0; g <= m.groupCount(); ++g) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t s = m.start(g, err);
        int32_t e = m.end(g, err);
        if (U_FAILURE(err) || s < 0)
            ranges.push_back(std::nullopt);
        else
            ranges.push_back(
                TextRange{subject.byteAt[static_cast<std::size_t>(s)], subject.byteAt[static_cast<std::size_t>(e)]});
    }
    // Each match takes its own copy of the whole searched text, so collecting many matches in a
    // long text costs memory accordingly.
    return RegexMatch(subject.utf8, std::move(ranges), names);
}
}  // namespace

std::vector<RegexMatch> RegularExpression::matches(std::string_view text) const {
    Subject subject(text);
    std::vector<RegexMatch> out;
    eachMatch(*impl_->compiled, subject, [&](const icu::RegexMatcher& m) {
        out.push_back(makeMatch(m, subject, impl_->names));
        return true;
    });
    return out;
}

std::optional<RegexMatch> RegularExpression::firstMatch(std::string_view text) const {
    Subject subject(text);
    std::optional<RegexMatch> out;
    eachMatch(*impl_->compiled, subject, [&](const icu::RegexMatcher& m) {
        out = makeMatch(m, subject, impl_->names);
        // Stops after one match, so the rest of the text is not searched.
        return false;
    });
    return out;
}

std::size_t RegularExpression::numberOfMatches(std::string_view text) const {
    Subject subject(text);
    std::size_t n = 0;
    // Counts without building RegexMatch objects, which avoids a text copy per match.
    eachMatch(*impl_->compiled, subject, [&](const icu::RegexMatcher&) {
        ++n;
        return true;
    });
    return n;
}

// Stricter than isMatch: "a+" is found in "aab" but does not match all of it. The converted text
// is a named local because the matcher keeps a reference to it.
bool RegularExpression::matchesEntirely(std::string_view text) const {
    icu::UnicodeString u = toUnicode(text);
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(u, err));
    if (U_FAILURE(err)) return false;
    bool r = m->matches(err);
    return U_SUCCESS(err) && r;
}

std::string RegularExpression::stringByReplacingMatches(std::string_view text,
                                                        std::string_view replacementTemplate) const {
    icu::UnicodeString u = toUnicode(text);
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(u, err));
    // Failing to create a matcher returns the text unchanged, whereas an error during replacement,
    // such as a reference to a group that doesn't exist, throws.
    if (U_FAILURE(err)) return std::string(text);
    // With pattern "(\w+)=(\w+)" and template "$2=$1", "a=b" becomes "b=a".
    icu::UnicodeString result = m->replaceAll(toUnicode(replacementTemplate), err);
    if (U_FAILURE(err)) throw RegularExpressionError(std::string("invalid replacement template: ") + u_errorName(err));
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string RegularExpression::escapedPattern(std::string_view text) {
    static const std::string_view meta = "\\^$.|?*+()[]{}-/#&~ \t\n";
    std::string out;
    for (char c : text) {
        if (meta.find(c) != std::string_view::npos) {
            // Tab and newline are written as a backslash and a letter, keeping the pattern free of
            // raw control characters.
            if (c == '\t') {
                out += "\\t";
                continue;
            }
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

std::string RegularExpression::escapedTemplate(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Only these two characters are special in a template: "$5" becomes "\$5" and is inserted
        // as text rather than read as group 5.
        if (c == '\\' || c == '$') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace foundation
