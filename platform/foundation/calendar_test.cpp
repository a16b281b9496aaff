#include "platform/foundation/calendar.h"

#include <gtest/gtest.h>

using foundation::Calendar;
using foundation::CalendarComponent;
using foundation::Date;
using foundation::DateComponents;
using foundation::TimeZone;

namespace {
Calendar inZone(const char* id) { return Calendar(Calendar::Identifier::gregorian, *TimeZone::fromIdentifier(id)); }
Date ref(double t) { return Date::fromTimeIntervalSinceReferenceDate(t); }
}  // namespace

TEST(Calendar, ComponentsInAZone) {
    // 2024-07-01T12:00:00 in London (BST) is 741524400 reference seconds.
    auto c = inZone("Europe/London").dateComponents(ref(741524400.25));
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 7);
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(c.hour, 12);
    EXPECT_EQ(c.minute, 0);
    EXPECT_EQ(c.second, 0);
    EXPECT_EQ(c.nanosecond, 250000000);
    EXPECT_EQ(c.weekday, 2);  // Monday
    EXPECT_EQ(inZone("UTC").component(CalendarComponent::hour, ref(741524400)), 11);
    EXPECT_EQ(inZone("Asia/Kolkata").component(CalendarComponent::minute, ref(741524400)), 30);
    // Before the Unix epoch the fraction still counts forward from the whole second.
    auto before = inZone("UTC").dateComponents(Date::fromTimeIntervalSince1970(-0.5));
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.second, 59);
    EXPECT_EQ(before.nanosecond, 500000000);
}

TEST(Calendar, DateFromComponents) {
    DateComponents c;
    c.year = 2024;
    c.month = 1;
    c.day = 1;
    c.hour = 12;
    EXPECT_EQ(inZone("Europe/London").date(c), ref(725803200));
    c.timeZone = TimeZone::fromSecondsFromGMT(3600);
    EXPECT_EQ(inZone("Europe/London").date(c), ref(725799600));
    // Rolls over like the platform: month 14 of 2023 is February 2024.
    DateComponents roll;
    roll.year = 2023;
    roll.month = 14;
    roll.day = 29;
    roll.timeZone = TimeZone::utc();
    EXPECT_EQ(inZone("UTC").date(roll), ref(730944000 - 86400));  // 2024-02-29T00:00:00Z
    EXPECT_FALSE(inZone("UTC").date(DateComponents{}));
}

TEST(Calendar, StartOfDayAcrossDaylightSaving) {
    // 2024-03-31T01:30Z is 02:30 BST on the day the clocks go forward; the day began at 00:00 GMT.
    EXPECT_EQ(inZone("Europe/London").startOfDay(ref(733541400)), ref(733536000));
    // Sao Paulo skipped midnight on 2018-11-04: the day starts at 01:00 local (03:00Z).
    EXPECT_EQ(inZone("America/Sao_Paulo").startOfDay(ref(562993200 + 3600 * 5)), ref(562993200));
    // That day has 23 hours.
    EXPECT_TRUE(inZone("Europe/London").isDate(ref(733536000), ref(733536000 + 23 * 3600 - 1)));
    EXPECT_FALSE(inZone("Europe/London").isDate(ref(733536000), ref(733536000 + 23 * 3600)));
    EXPECT_TRUE(inZone("UTC").isDate(ref(733536000), ref(733536000 + 86399)));
}

TEST(Calendar, AddingComponents) {
    Calendar utc = inZone("UTC");
    Date jan31 = ref(728395200);  // 2024-01-31T12:00:00Z
    auto feb = utc.dateByAdding(CalendarComponent::month, 1, jan31);
    ASSERT_TRUE(feb);
    EXPECT_EQ(utc.component(CalendarComponent::day, *feb), 29);  // clamped to the month's end
    EXPECT_EQ(utc.component(CalendarComponent::month, *feb), 2);
    // A day across the London spring change is 23 hours long.
    Calendar london = inZone("Europe/London");
    auto next = london.dateByAdding(CalendarComponent::day, 1, ref(733536000 - 86400));
    EXPECT_EQ(next, ref(733536000));
    auto afterChange = london.dateByAdding(CalendarComponent::day, 1, ref(733536000));
    EXPECT_DOUBLE_EQ(afterChange->timeIntervalSince(ref(733536000)), 23 * 3600);
    EXPECT_EQ(utc.dateByAdding(CalendarComponent::minute, -90, jan31), ref(728395200 - 5400));
}
