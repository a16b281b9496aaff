#pragma once

#include <optional>

#include "platform/foundation/date.h"
#include "platform/foundation/time_zone.h"

namespace foundation {

enum class CalendarComponent { era, year, month, day, hour, minute, second, nanosecond, weekday };

// Broken-down calendar fields; absent fields are left out (nullopt).
struct DateComponents {
    std::optional<TimeZone> timeZone;
    std::optional<int> era;
    std::optional<int> year;
    std::optional<int> month;  // 1-12
    std::optional<int> day;    // 1-31
    std::optional<int> hour;   // 0-23
    std::optional<int> minute;
    std::optional<int> second;
    std::optional<int> nanosecond;
    std::optional<int> weekday;  // 1 = Sunday ... 7 = Saturday

    bool operator==(const DateComponents&) const = default;
};

// A Gregorian calendar (ICU) working in one time zone.
class Calendar {
public:
    enum class Identifier { gregorian, iso8601 };

    // The calendar in the current time zone (TimeZone::current()).
    explicit Calendar(Identifier identifier = Identifier::gregorian);
    Calendar(Identifier identifier, TimeZone timeZone);
    static Calendar current() { return Calendar(); }

    Identifier identifier() const { return identifier_; }
    const TimeZone& timeZone() const { return timeZone_; }
    void setTimeZone(TimeZone zone) { timeZone_ = std::move(zone); }
    // 1 = Sunday (gregorian), 2 = Monday (iso8601).
    int firstWeekday() const { return identifier_ == Identifier::iso8601 ? 2 : 1; }

    // All fields of `date` in the calendar's zone (timeZone set to it).
    DateComponents dateComponents(Date date) const;
    int component(CalendarComponent component, Date date) const;
    // The instant of the components in their own zone when set, else the calendar's. Missing
    // fields take their lowest value (year 1, month 1, day 1, 00:00:00); out-of-range values roll
    // over (month 13 is January of the next year). nullopt when no year, month or day is set and no
    // time field either.
    std::optional<Date> date(const DateComponents& components) const;
    // Local midnight that starts the day holding `date` (the first instant of the day where a
    // zone skips midnight).
    Date startOfDay(Date date) const;
    std::optional<Date> dateByAdding(CalendarComponent component, int value, Date date) const;
    bool isDate(Date a, Date inSameDayAs) const;

private:
    Identifier identifier_;
    TimeZone timeZone_;
};

}  // namespace foundation
