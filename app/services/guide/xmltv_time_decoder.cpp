/*
 * Turns the date text of a guide into an instant in seconds since 1970 UTC, or nullopt when no
 * form fits. decode() trims the text and tries the compact digit form, then the dashed form, then
 * a plain number of seconds; the first that succeeds wins, so their order decides how ambiguous
 * text is read. Both date forms check their fields with validFields() and meet in instant(), which
 * uses daysFromCivil() and subtracts the zone offset. No state is kept between calls.
 */
#include "app/services/guide/xmltv_time_decoder.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvane {
namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns a view into the caller's text, so it lives only as long as that text; text of nothing
// but white space becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

// Checks neither length nor characters: the caller must have made sure that `n` digits stand at
// `at`.
int digitsValue(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
    return v;
}

// "+hhmm", "+hh:mm", "+hh", "Z" after the date; nullopt when there is none (the caller takes UTC).
// `valid` turns false for an offset sign followed by too few digits.
std::optional<std::int64_t> readOffset(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size()) return std::nullopt;
    if (rest[i] == 'Z' || rest[i] == 'z') return 0;
    if (rest[i] != '+' && rest[i] != '-') return std::nullopt;
    int sign = rest[i] == '-' ? -1 : 1;
    ++i;
    std::array<int, 4> d{};
    std::size_t n = 0;
    while (i < rest.size() && n < 4) {
        if (rest[i] == ':') {
            ++i;
            continue;
        }
        if (!isDigit(rest[i])) break;
        d[n++] = rest[i] - '0';
        ++i;
    }
    // One digit isn't enough for an hour, so the result is the same as for no offset. With three
    // digits the hour is used and the minutes stay 0.
    if (n < 2) return std::nullopt;
    std::int64_t hours = d[0] * 10 + d[1];
    std::int64_t minutes = n == 4 ? d[2] * 10 + d[3] : 0;
    // "-0130" gives -(1 * 3600 + 30 * 60) = -5400.
    return sign * (hours * 3600 + minutes * 60);
}

// True when the text is empty or white space and one complete offset ("+01", "-0130", "+01:30",
// "Z"); a short compact form must end so, or "2024-01-01" would read as the year 2024.
bool isOnlyOffset(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    rest.remove_prefix(i);
    if (rest.empty() || rest == "Z" || rest == "z") return true;
    if (rest[0] != '+' && rest[0] != '-') return false;
    std::string digits;
    for (std::size_t k = 1; k < rest.size(); ++k) {
        // A colon is accepted only between hours and minutes, at index 3 of "+01:30". In
        // "2024-01-01" the rest is "-01-01", whose second dash fails the digit check below, which
        // leaves the text to decodeDashed().
        if (rest[k] == ':' && k == 3) continue;
        if (!isDigit(rest[k])) return false;
        digits += rest[k];
    }
    return digits.size() == 2 || digits.size() == 4;
}

// The offset is subtracted because local time east of UTC is ahead of it: 01:00 at +0100 has
// offset 3600 and becomes 00:00 UTC.
std::int64_t instant(int year, int month, int day, int hour, int minute, int second, std::int64_t offset) {
    return XMLTVTimeDecoder::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second - offset;
}

// Hour 24 and second 60 are refused, so "20240101240000" is not read as the following midnight.
bool validFields(int month, int day, int hour, int minute, int second) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

// "yyyy-MM-dd HH:mm:ss" with an optional fraction (".000") and an optional zone (" +0100",
// "+01:00", "Z"). The whole text must be read.
std::optional<std::int64_t> decodeDashed(std::string_view s) {
    // The fixed positions read below go up to index 18, so this length check has to come first.
    if (s.size() < 19) return std::nullopt;
    static constexpr std::array<std::size_t, 14> digitAt{0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (auto p : digitAt)
        if (!isDigit(s[p])) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int year = digitsValue(s, 0, 4), month = digitsValue(s, 5, 2), day = digitsValue(s, 8, 2);
    int hour = digitsValue(s, 11, 2), minute = digitsValue(s, 14, 2), second = digitsValue(s, 17, 2);
    if (!validFields(month, day, hour, minute, second)) return std::nullopt;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        // A point must be followed by at least one digit. The fraction is read past and doesn't
        // enter the result, so ".999" doesn't round up.
        if (i == start) return std::nullopt;
    }
    std::int64_t offset = 0;
    if (i < s.size()) {
        std::string_view rest = s.substr(i);
        // Only one space may stand before the zone; a second one stays in `rest` and makes the
        // checks below refuse the text.
        if (rest.front() == ' ') rest.remove_prefix(1);
        if (rest == "Z" || rest == "z") {
            offset = 0;
        } else {
            // Exactly "+hhmm" or "+hh:mm".
            if (rest.size() != 5 && rest.size() != 6) return std::nullopt;
            if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
            std::string digits;
            for (std::size_t k = 1; k < rest.size(); ++k) {
                if (rest[k] == ':' && k == 3 && rest.size() == 6) continue;
                if (!isDigit(rest[k])) return std::nullopt;
                digits += rest[k];
            }
            // Six characters without the colon, such as "+01000", come to five digits and are
            // refused here.
            if (digits.size() != 4) return std::nullopt;
            offset = (rest[0] == '-' ? -1 : 1) * (digitsValue(digits, 0, 2) * 3600 + digitsValue(digits, 2, 2) * 60);
        }
    }
    return instant(year, month, day, hour, minute, second, offset);
}

}  // namespace

std::int64_t XMLTVTimeDecoder::daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end. For 1 January 1970, y = 1969, era = 4, yoe = 369 and doy = 306, so doe
    // = 135080; 4 * 146097 + 135080 - 719468 = 0.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Integer division rounds toward zero, so negative years are shifted first: y = -1 gives era
    // -1 and yoe 399, which keeps yoe within 0 to 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = month > 2 ? month - 3 : month + 9;
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> XMLTVTimeDecoder::decodeCompact(std::string_view text) {
    std::array<int, 14> d{};
    std::size_t n = 0;
    std::size_t i = 0;
    std::size_t afterDigits = 0;
    for (; i < text.size() && n < 14; ++i) {
        char c = text[i];
        // Spaces and "T" between digits are skipped, so "20240101 1200" and "20240101T1200" both
        // give twelve digits.
        if (c == ' ' || c == 'T') continue;
        if (!isDigit(c)) break;
        d[n++] = c - '0';
        // Marks the end of the last digit, not of the scan. A skipped "T" after it stays in the
        // rest, so "20240101T" is refused.
        afterDigits = i + 1;
    }
    // The format allows every initial substring down to the year: 4, 6, 8, 10, 12 or 14 digits.
    if (n < 4 || n % 2 != 0) return std::nullopt;
    // Anything but an offset after a short form (a 13th digit, a letter) means it is not one.
    std::string_view rest = text.substr(afterDigits);
    if (n < 14 && !isOnlyOffset(rest)) return std::nullopt;
    // Parts that are absent take the start of the period: "2024" becomes 1 January 2024, 00:00:00.
    auto two = [&](std::size_t at, int fallback) { return at + 2 <= n ? d[at] * 10 + d[at + 1] : fallback; };
    int year = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
    int month = two(4, 1), day = two(6, 1), hour = two(8, 0), minute = two(10, 0), second = two(12, 0);
    if (!validFields(month, day, hour, minute, second)) return std::nullopt;
    // After fourteen digits the rest isn't checked for form; where readOffset() finds no offset in
    // it, the time is taken as UTC.
    std::int64_t offset = readOffset(rest).value_or(0);
    return instant(year, month, day, hour, minute, second, offset);
}

std::optional<foundation::Date> XMLTVTimeDecoder::decode(std::string_view raw) const {
    std::string_view text = trim(raw);
    if (text.empty()) return std::nullopt;
    if (auto s = decodeCompact(text)) return foundation::Date::fromTimeIntervalSince1970(static_cast<double>(*s));
    if (auto s = decodeDashed(text)) return foundation::Date::fromTimeIntervalSince1970(static_cast<double>(*s));
    // Seconds since 1970, only for texts that cannot be compact dates at all. from_chars reads in
    // the C locale whatever the process locale is.
    bool allDigits = true;
    for (char c : text)
        if (!isDigit(c)) allDigits = false;
    // "1704067200" has ten digits and fails as a compact date, since its day would be 72. It stops
    // here instead of being read as seconds, while "1704067200.5" or a number with an odd count of
    // digits goes on.
    if (allDigits && text.size() >= 4 && text.size() <= 14 && text.size() % 2 == 0) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which the finite check removes. Negative and small
    // numbers are refused too, so a stray "123" doesn't become a time in 1970.
    if (!std::isfinite(value) || value <= 10000) return std::nullopt;
    if (value >= 9.2e18) return std::nullopt;
    return foundation::Date::fromTimeIntervalSince1970(value);
}

}  // namespace orvane
