/*
 * Formats and parses dates through one ICU formatter per DateFormatter, built on first use and
 * kept in cache_. The setters store a value and drop that cache, so the next string or date call
 * rebuilds it from the current settings; both calls hold mutex_ while they build and use it.
 * ISO8601DateFormatter turns its option bits into an ICU pattern and hands the work to a
 * DateFormatter it owns.
 */
#include "platform/foundation/date_formatter.h"

#include <unicode/dtptngen.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>

#include "platform/foundation/icu_support.h"

namespace foundation {

namespace {

std::string processLocale() {
    // The first variable that names a locale wins, after its encoding or modifier is cut:
    // "de_DE.UTF-8" gives "de_DE", "C.UTF-8" gives "en_US_POSIX". A value that is nothing but a
    // suffix leaves an empty name, and the search goes on.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s = v;
        s = s.substr(0, s.find_first_of(".@"));
        if (s == "C" || s == "POSIX") return "en_US_POSIX";
        if (!s.empty()) return s;
    }
    return "en_US";
}

icu::DateFormat::EStyle icuStyle(DateFormatter::Style s) {
    switch (s) {
        case DateFormatter::Style::none:
            return icu::DateFormat::kNone;
        case DateFormatter::Style::shortStyle:
            return icu::DateFormat::kShort;
        case DateFormatter::Style::medium:
            return icu::DateFormat::kMedium;
        case DateFormatter::Style::longStyle:
            return icu::DateFormat::kLong;
        case DateFormatter::Style::full:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

// A Cache whose format is null records that ICU could not build one, so the attempt is not
// repeated until a setting changes.
struct DateFormatter::Cache {
    std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter() : locale_(processLocale()), timeZone_(TimeZone::current()) {}

DateFormatter::DateFormatter(std::string dateFormat, std::string localeIdentifier, TimeZone timeZone)
    : dateFormat_(std::move(dateFormat)), locale_(std::move(localeIdentifier)), timeZone_(std::move(timeZone)) {}

// The mutex and the cache are left out: the copy gets its own and builds its ICU formatter on
// first use.
DateFormatter::DateFormatter(const DateFormatter& o)
    : dateFormat_(o.dateFormat_),
      locale_(o.locale_),
      timeZone_(o.timeZone_),
      lenient_(o.lenient_),
      dateStyle_(o.dateStyle_),
      timeStyle_(o.timeStyle_) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& o) {
    // Needed before the lock: on self-assignment the scoped_lock below would take the same mutex
    // twice.
    if (this == &o) return *this;
    // Taking both mutexes in one step prevents deadlock when two threads assign a = b and b = a.
    std::scoped_lock g(mutex_, o.mutex_);
    dateFormat_ = o.dateFormat_;
    locale_ = o.locale_;
    timeZone_ = o.timeZone_;
    lenient_ = o.lenient_;
    dateStyle_ = o.dateStyle_;
    timeStyle_ = o.timeStyle_;
    cache_.reset();
    return *this;
}

// Defined here because destroying cache_ needs the complete Cache type.
DateFormatter::~DateFormatter() = default;

void DateFormatter::invalidate() {
    // mutex_ is not recursive, so a caller must not already hold it.
    std::lock_guard g(mutex_);
    cache_.reset();
}

void DateFormatter::setDateFormat(std::string pattern) {
    dateFormat_ = std::move(pattern);
    // cache() prefers a style over the pattern, so the styles are cleared to let the new pattern
    // take effect.
    dateStyle_ = timeStyle_ = Style::none;
    invalidate();
}

void DateFormatter::setLocalizedDateFormatFromTemplate(std::string_view skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(icu::Locale::createCanonical(locale_.c_str()), status));
    if (U_FAILURE(status) || !gen) return;
    icu::UnicodeString best = gen->getBestPattern(icu_support::toUnicode(skeleton), status);
    if (U_FAILURE(status)) return;
    // Stores a finished pattern, so a later change of locale does not match the skeleton again.
    setDateFormat(icu_support::toUTF8(best));
}

void DateFormatter::setLocaleIdentifier(std::string identifier) {
    locale_ = std::move(identifier);
    invalidate();
}

void DateFormatter::setTimeZone(TimeZone zone) {
    timeZone_ = std::move(zone);
    invalidate();
}

void DateFormatter::setLenient(bool lenient) {
    lenient_ = lenient;
    invalidate();
}

void DateFormatter::setDateStyle(Style style) {
    dateStyle_ = style;
    invalidate();
}

void DateFormatter::setTimeStyle(Style style) {
    timeStyle_ = style;
    invalidate();
}

// Called with mutex_ held.
DateFormatter::Cache& DateFormatter::cache() const {
    if (cache_) return *cache_;
    auto c = std::make_unique<Cache>();
    icu::Locale locale = icu::Locale::createCanonical(locale_.c_str());
    UErrorCode status = U_ZERO_ERROR;
    if (dateStyle_ != Style::none || timeStyle_ != Style::none) {
        c->format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle_), icuStyle(timeStyle_), locale));
    } else {
        c->format = std::make_unique<icu::SimpleDateFormat>(icu_support::toUnicode(dateFormat_), locale, status);
        // The constructor reports a bad pattern only through status, and the object exists either
        // way; dropping it makes string and date return their empty results.
        if (U_FAILURE(status)) c->format.reset();
    }
    if (c->format) {
        c->format->adoptTimeZone(icu_support::cloneZone(timeZone_).release());
        c->format->setLenient(lenient_);
    }
    cache_ = std::move(c);
    return *cache_;
}

std::string DateFormatter::string(Date date) const {
    std::lock_guard g(mutex_);
    auto& c = cache();
    if (!c.format) return std::string();
    icu::UnicodeString out;
    c.format->format(icu_support::toUDate(date), out);
    return icu_support::toUTF8(out);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    icu::UnicodeString u = icu_support::toUnicode(text);
    std::lock_guard g(mutex_);
    auto& c = cache();
    if (!c.format) return std::nullopt;
    icu::ParsePosition pos(0);
    UDate ms = c.format->parse(u, pos);
    // parse may stop early without an error: for "yyyy-MM-dd" the text "2024-01-01x" ends at index
    // 10 of 11 and is refused. The length test covers empty text, which an empty pattern would
    // otherwise match.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length() || u.length() == 0) return std::nullopt;
    return icu_support::fromUDate(ms);
}

// ---- ISO 8601 ----

namespace {

std::string isoPattern(unsigned o) {
    using F = ISO8601DateFormatter;
    const bool dash = o & F::withDashSeparatorInDate;
    const bool week = o & F::withWeekOfYear;
    std::string date;
    auto addDate = [&](const char* piece) {
        if (!date.empty() && dash) date += '-';
        date += piece;
    };
    if (o & F::withYear) addDate(week ? "YYYY" : "yyyy");
    if (o & F::withMonth) addDate("MM");
    if (week) addDate("'W'ww");
    // A day with neither month nor week is the day of the year, so year and day with dashes give
    // "yyyy-DDD".
    if (o & F::withDay) addDate(week ? "ee" : (o & F::withMonth) ? "dd" : "DDD");

    std::string s = date;
    if (o & F::withTime) {
        // Letters are pattern symbols in ICU, so a literal T is quoted. Time alone gets no
        // separator.
        if (!date.empty()) s += (o & F::withSpaceBetweenDateAndTime) ? " " : "'T'";
        const char* colon = (o & F::withColonSeparatorInTime) ? ":" : "";
        s += std::string("HH") + colon + "mm" + colon + "ss";
        if (o & F::withFractionalSeconds) s += ".SSS";
    }
    if (o & F::withTimeZone) s += (o & F::withColonSeparatorInTimeZone) ? "XXXXX" : "XX";
    return s;
}

}  // namespace

ISO8601DateFormatter::ISO8601DateFormatter(unsigned options, TimeZone timeZone)
    : options_(options), formatter_(isoPattern(options), "en_US_POSIX", std::move(timeZone)) {}

void ISO8601DateFormatter::setFormatOptions(unsigned options) {
    // options_ and the pattern must change together, since date() reads options_ to decide whether
    // to look for a long fraction.
    options_ = options;
    formatter_.setDateFormat(isoPattern(options));
}

std::optional<Date> ISO8601DateFormatter::date(std::string_view text) const {
    if (!(options_ & withFractionalSeconds)) return formatter_.date(text);
    // ICU scales a long fraction by a power of ten that overflows (it divides by zero from about 35
    // digits on). Digits past the nanosecond add nothing a Date can hold, so they are cut first.
    constexpr std::size_t kMaxFractionDigits = 9;
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return formatter_.date(text);
    std::size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end - dot - 1 <= kMaxFractionDigits) return formatter_.date(text);
    // "12:00:00.1234567890123Z" keeps .123456789, and the text from end on, here Z, is put back.
    std::string cut(text.substr(0, dot + 1 + kMaxFractionDigits));
    cut.append(text.substr(end));
    return formatter_.date(cut);
}

std::string ISO8601DateFormatter::string(Date date, TimeZone timeZone, unsigned options) {
    return ISO8601DateFormatter(options, std::move(timeZone)).string(date);
}

}  // namespace foundation
