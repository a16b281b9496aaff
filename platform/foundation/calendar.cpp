/*
 * Converts between instants and calendar fields with ICU's Gregorian calendar. Each operation
 * builds a fresh ICU calendar for the identifier and zone, loads an instant or fields into it and
 * reads the result back, so no ICU state is shared between calls. ICU is given whole seconds,
 * while the fraction is split off beforehand and handled separately. Reading single fields and
 * comparing days both build on dateComponents().
 */
#include "platform/foundation/calendar.h"

#include <unicode/gregocal.h>

#include <cmath>
#include <memory>

#include "platform/foundation/icu_support.h"

namespace foundation {

namespace {

std::unique_ptr<icu::GregorianCalendar> makeCalendar(Calendar::Identifier id, const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU constructor adopts the zone pointer, hence release(). The root locale keeps week
    // settings independent of the user's locale.
    auto cal = std::make_unique<icu::GregorianCalendar>(icu_support::cloneZone(zone).release(), icu::Locale::getRoot(),
                                                        status);
    if (U_FAILURE(status)) return nullptr;
    // ISO weeks start on Monday, and week 1 is the first with at least four days in the year.
    // Year, month and day do not depend on these settings.
    if (id == Calendar::Identifier::iso8601) {
        cal->setFirstDayOfWeek(UCAL_MONDAY);
        cal->setMinimalDaysInFirstWeek(4);
    }
    // Lenient mode lets out-of-range fields roll over instead of failing, which date() and
    // startOfDay() rely on.
    cal->setLenient(true);
    return cal;
}

UCalendarDateFields fieldOf(CalendarComponent c) {
    switch (c) {
        case CalendarComponent::era:
            return UCAL_ERA;
        case CalendarComponent::year:
            return UCAL_YEAR;
        case CalendarComponent::month:
            return UCAL_MONTH;
        case CalendarComponent::day:
            return UCAL_DATE;
        case CalendarComponent::hour:
            // The 24-hour field; UCAL_HOUR counts within a half day.
            return UCAL_HOUR_OF_DAY;
        case CalendarComponent::minute:
            return UCAL_MINUTE;
        case CalendarComponent::second:
            return UCAL_SECOND;
        case CalendarComponent::weekday:
            return UCAL_DAY_OF_WEEK;
        case CalendarComponent::nanosecond:
            return UCAL_MILLISECOND;
    }
    return UCAL_MILLISECOND;
}

}  // namespace

Calendar::Calendar(Identifier identifier) : identifier_(identifier), timeZone_(TimeZone::current()) {}
Calendar::Calendar(Identifier identifier, TimeZone timeZone)
    : identifier_(identifier), timeZone_(std::move(timeZone)) {}

DateComponents Calendar::dateComponents(Date date) const {
    DateComponents out;
    auto cal = makeCalendar(identifier_, timeZone_);
    if (!cal) return out;
    // Whole seconds go through ICU; the fraction becomes the nanoseconds.
    double since1970 = date.timeIntervalSince1970();
    // Rounding down keeps the fraction non-negative before 1970 too: -0.25 splits into -1 and
    // 0.75, giving second 59 of the previous minute and 750000000 nanoseconds.
    double whole = std::floor(since1970);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(whole * 1000.0, status);
    out.timeZone = timeZone_;
    out.era = cal->get(UCAL_ERA, status);
    out.year = cal->get(UCAL_YEAR, status);
    // ICU counts months from 0, the components from 1; date() subtracts the 1 again.
    out.month = cal->get(UCAL_MONTH, status) + 1;
    out.day = cal->get(UCAL_DATE, status);
    out.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    out.minute = cal->get(UCAL_MINUTE, status);
    out.second = cal->get(UCAL_SECOND, status);
    out.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    out.nanosecond = static_cast<int>(std::lround((since1970 - whole) * 1e9));
    // Rounding can reach a full second: a fraction of 0.9999999996 rounds to 1000000000. Capping
    // it keeps the value in range without carrying into the second already read.
    if (*out.nanosecond >= 1000000000) out.nanosecond = 999999999;
    return out;
}

int Calendar::component(CalendarComponent component, Date date) const {
    // Works out the full set of fields for one value, so a caller needing several is better served
    // by dateComponents().
    auto c = dateComponents(date);
    switch (component) {
        case CalendarComponent::era:
            return *c.era;
        case CalendarComponent::year:
            return *c.year;
        case CalendarComponent::month:
            return *c.month;
        case CalendarComponent::day:
            return *c.day;
        case CalendarComponent::hour:
            return *c.hour;
        case CalendarComponent::minute:
            return *c.minute;
        case CalendarComponent::second:
            return *c.second;
        case CalendarComponent::nanosecond:
            return *c.nanosecond;
        case CalendarComponent::weekday:
            return *c.weekday;
    }
    return 0;
}

std::optional<Date> Calendar::date(const DateComponents& c) const {
    // An era, weekday or time zone alone does not make a date. The weekday is not used further
    // down either.
    if (!c.year && !c.month && !c.day && !c.hour && !c.minute && !c.second && !c.nanosecond) return std::nullopt;
    auto cal = makeCalendar(identifier_, c.timeZone ? *c.timeZone : timeZone_);
    if (!cal) return std::nullopt;
    // A new ICU calendar holds the current time; without clearing, fields not set below could take
    // part in the result.
    cal->clear();
    if (c.era) cal->set(UCAL_ERA, *c.era);
    cal->set(UCAL_YEAR, c.year.value_or(1));
    // Month 13 becomes ICU month 12, which rolls over to January of the next year.
    cal->set(UCAL_MONTH, c.month.value_or(1) - 1);
    cal->set(UCAL_DATE, c.day.value_or(1));
    cal->set(UCAL_HOUR_OF_DAY, c.hour.value_or(0));
    cal->set(UCAL_MINUTE, c.minute.value_or(0));
    cal->set(UCAL_SECOND, c.second.value_or(0));
    cal->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    Date d = icu_support::fromUDate(ms);
    // Added after the conversion, because ICU's finest field is the millisecond.
    if (c.nanosecond) d = d.addingTimeInterval(*c.nanosecond / 1e9);
    return d;
}

Date Calendar::startOfDay(Date date) const {
    auto cal = makeCalendar(identifier_, timeZone_);
    if (!cal) return date;
    UErrorCode status = U_ZERO_ERROR;
    // Loads the instant first, so that zeroing the time fields below keeps its local date. If ICU
    // fails, the date is returned unchanged.
    cal->setTime(std::floor(date.timeIntervalSince1970()) * 1000.0, status);
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    // Where midnight does not exist (a zone that springs forward at 00:00) ICU's lenient
    // resolution moves forward to the first valid instant.
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return date;
    return icu_support::fromUDate(ms);
}

std::optional<Date> Calendar::dateByAdding(CalendarComponent component, int value, Date date) const {
    // Nanoseconds have a fixed length and need no calendar.
    if (component == CalendarComponent::nanosecond) return date.addingTimeInterval(value / 1e9);
    auto cal = makeCalendar(identifier_, timeZone_);
    if (!cal) return std::nullopt;
    double since1970 = date.timeIntervalSince1970();
    double whole = std::floor(since1970);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(whole * 1000.0, status);
    // Adding weekdays means adding days.
    UCalendarDateFields field = component == CalendarComponent::weekday ? UCAL_DATE : fieldOf(component);
    // ICU adds in calendar terms: a day across a clock change keeps the local hour, and January 31
    // plus one month is pinned to the last day of February.
    cal->add(field, value, status);
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Puts back the fraction that was split off, so precision below a second survives the
    // addition.
    return icu_support::fromUDate(ms).addingTimeInterval(since1970 - whole);
}

bool Calendar::isDate(Date a, Date inSameDayAs) const {
    // Both instants are broken down in this calendar's zone, so the answer can differ for another
    // zone. The era is compared because year numbers repeat between eras.
    auto x = dateComponents(a), y = dateComponents(inSameDayAs);
    return x.era == y.era && x.year == y.year && x.month == y.month && x.day == y.day;
}

}  // namespace foundation
