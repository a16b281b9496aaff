#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/date.h"
#include "platform/foundation/time_zone.h"

namespace foundation {

// Formats and parses dates with a Unicode (ICU) date pattern such as "yyyy-MM-dd HH:mm:ss" or
// "yyyyMMddHHmmss Z", or with a date and time style, in a locale and a time zone.
//
// Parsing is strict, like the platform's default: the whole text must match the pattern (no
// trailing characters) and out-of-range fields (month 13, 30 February) fail. For fixed formats use
// the locale "en_US_POSIX", which no user setting changes.
//
// Safe to use from several threads at once.
class DateFormatter {
public:
    enum class Style { none, shortStyle, medium, longStyle, full };

    // Locale: the process's locale (LANG); time zone: TimeZone::current(); no pattern.
    DateFormatter();
    DateFormatter(std::string dateFormat, std::string localeIdentifier, TimeZone timeZone);
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    ~DateFormatter();

    const std::string& dateFormat() const { return dateFormat_; }
    void setDateFormat(std::string pattern);
    // Sets the pattern that best fits a skeleton ("yMMMd", "jm") in the formatter's locale.
    void setLocalizedDateFormatFromTemplate(std::string_view skeleton);
    const std::string& localeIdentifier() const { return locale_; }
    void setLocaleIdentifier(std::string identifier);
    const TimeZone& timeZone() const { return timeZone_; }
    void setTimeZone(TimeZone zone);
    bool isLenient() const { return lenient_; }
    void setLenient(bool lenient);
    // Styles replace the pattern while either is not none.
    void setDateStyle(Style style);
    void setTimeStyle(Style style);

    std::string string(Date date) const;
    std::optional<Date> date(std::string_view text) const;

private:
    struct Cache;
    void invalidate();
    Cache& cache() const;

    std::string dateFormat_;
    std::string locale_;
    TimeZone timeZone_;
    bool lenient_ = false;
    Style dateStyle_ = Style::none;
    Style timeStyle_ = Style::none;

    mutable std::mutex mutex_;
    mutable std::unique_ptr<Cache> cache_;
};

// ISO 8601 text, by default the internet date-time form "2024-01-01T12:00:00Z" in GMT.
// Each option switches one element on; parsing expects exactly the elements the options ask for
// (a formatter with fractional seconds does not read text without them, and the reverse).
class ISO8601DateFormatter {
public:
    enum Options : unsigned {
        withYear = 1u << 0,
        withMonth = 1u << 1,
        withWeekOfYear = 1u << 2,
        withDay = 1u << 4,
        withTime = 1u << 5,
        withTimeZone = 1u << 6,
        withSpaceBetweenDateAndTime = 1u << 7,
        withDashSeparatorInDate = 1u << 8,
        withColonSeparatorInTime = 1u << 9,
        withColonSeparatorInTimeZone = 1u << 10,
        withFractionalSeconds = 1u << 11,
        withFullDate = withYear | withMonth | withDay | withDashSeparatorInDate,
        withFullTime = withTime | withColonSeparatorInTime | withTimeZone | withColonSeparatorInTimeZone,
        withInternetDateTime = withFullDate | withFullTime,
    };

    explicit ISO8601DateFormatter(unsigned options = withInternetDateTime, TimeZone timeZone = TimeZone::gmt());

    unsigned formatOptions() const { return options_; }
    void setFormatOptions(unsigned options);
    const TimeZone& timeZone() const { return formatter_.timeZone(); }
    void setTimeZone(TimeZone zone) { formatter_.setTimeZone(std::move(zone)); }

    std::string string(Date date) const { return formatter_.string(date); }
    std::optional<Date> date(std::string_view text) const;

    // The ICU pattern the options give (for tests and diagnostics).
    const std::string& pattern() const { return formatter_.dateFormat(); }

    static std::string string(Date date, TimeZone timeZone, unsigned options);

private:
    unsigned options_;
    DateFormatter formatter_;
};

}  // namespace foundation
