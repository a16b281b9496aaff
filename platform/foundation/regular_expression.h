#pragma once

// Regular expressions with ICU syntax (\p{L}, (?i), named groups, look-around), matched against
// UTF-8 text. Ranges are byte offsets into the text that was searched.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/text.h"

namespace foundation {

// Raised for a pattern ICU does not accept.
class RegularExpressionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct RegularExpressionOptions {
    bool caseInsensitive = false;
    bool allowCommentsAndWhitespace = false;
    bool ignoreMetacharacters = false;  // the pattern is a literal text
    bool dotMatchesLineSeparators = false;
    bool anchorsMatchLines = false;
    bool useUnixLineSeparators = false;
    bool useUnicodeWordBoundaries = false;
};

// One match: range 0 is the whole match, range n the n-th capture group (nullopt when the group
// took no part in the match).
class RegexMatch {
public:
    std::size_t numberOfRanges() const { return ranges_.size(); }
    std::optional<TextRange> range(std::size_t group = 0) const {
        return group < ranges_.size() ? ranges_[group] : std::nullopt;
    }
    // The text of a group, nullopt when it did not take part or does not exist.
    std::optional<std::string> group(std::size_t index = 0) const;
    std::optional<std::string> group(std::string_view name) const;
    std::optional<TextRange> range(std::string_view name) const;

    RegexMatch(std::string text, std::vector<std::optional<TextRange>> ranges,
               std::shared_ptr<const std::vector<std::pair<std::string, int>>> names)
        : text_(std::move(text)), ranges_(std::move(ranges)), names_(std::move(names)) {}

private:
    std::string text_;  // the searched text, so groups can be read after it is gone
    std::vector<std::optional<TextRange>> ranges_;
    std::shared_ptr<const std::vector<std::pair<std::string, int>>> names_;
};

// A compiled pattern; safe to use from several threads at once.
class RegularExpression {
public:
    // Throws RegularExpressionError for an invalid pattern.
    explicit RegularExpression(std::string_view pattern, RegularExpressionOptions options = {});
    static std::optional<RegularExpression> make(std::string_view pattern, RegularExpressionOptions options = {});
    ~RegularExpression();
    RegularExpression(const RegularExpression&);
    RegularExpression& operator=(const RegularExpression&);
    RegularExpression(RegularExpression&&) noexcept;
    RegularExpression& operator=(RegularExpression&&) noexcept;

    const std::string& pattern() const { return pattern_; }
    std::size_t numberOfCaptureGroups() const;

    // All non-overlapping matches, in order.
    std::vector<RegexMatch> matches(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::size_t numberOfMatches(std::string_view text) const;
    // Whether the pattern matches somewhere in the text.
    bool isMatch(std::string_view text) const { return firstMatch(text).has_value(); }
    // Whether the pattern matches the whole text.
    bool matchesEntirely(std::string_view text) const;

    // Replaces every match by the template, where $0..$n name groups, ${name} a named group and
    // "\" makes the next character literal.
    std::string stringByReplacingMatches(std::string_view text, std::string_view replacementTemplate) const;

    // The pattern / template that matches / produces `text` literally.
    static std::string escapedPattern(std::string_view text);
    static std::string escapedTemplate(std::string_view text);

private:
    struct Impl;
    std::string pattern_;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace foundation
