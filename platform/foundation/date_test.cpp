/*
 * Checks that a date converts between the Unix epoch and the 2001 reference epoch, which lie
 * 978307200 seconds apart, and that arithmetic, ordering, the current time and hashing agree with
 * that.
 */
#include "platform/foundation/date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unordered_set>

using foundation::Date;

TEST(Date, ReferenceDateConversions) {
    // 2024-01-01T12:00:00Z is 1704110400 Unix seconds and 725803200 reference seconds.
    struct Case {
        double since1970, sinceReference;
    } cases[] = {
        {978307200.0, 0.0},   {0.0, -978307200.0}, {1704110400.0, 725803200.0}, {1704110400.25, 725803200.25},
        {-1.5, -978307201.5},
    };
    // Fractions such as .25 and .5 are exact in binary, so the two ways of building a date can be
    // compared with ==. For example, -1.5 - 978307200 is -978307201.5.
    for (const auto& c : cases) {
        Date d = Date::fromTimeIntervalSince1970(c.since1970);
        EXPECT_DOUBLE_EQ(d.timeIntervalSinceReferenceDate(), c.sinceReference);
        EXPECT_DOUBLE_EQ(d.timeIntervalSince1970(), c.since1970);
        EXPECT_EQ(Date::fromTimeIntervalSinceReferenceDate(c.sinceReference), d);
    }
    EXPECT_EQ(Date().timeIntervalSinceReferenceDate(), 0.0);
}

TEST(Date, ArithmeticAndOrder) {
    Date a = Date::fromTimeIntervalSinceReferenceDate(100);
    Date b = a.addingTimeInterval(25.5);
    EXPECT_DOUBLE_EQ(b.timeIntervalSince(a), 25.5);
    EXPECT_DOUBLE_EQ(a.timeIntervalSince(b), -25.5);
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_EQ(a + 25.5, b);
    EXPECT_EQ(b - 25.5, a);
    Date c = a;
    c += 25.5;
    EXPECT_EQ(c, b);
    EXPECT_LT(Date::distantPast(), a);
    EXPECT_GT(Date::distantFuture(), Date::now());
}

TEST(Date, NowIsTheWallClock) {
    auto now = Date::now();
    auto wall = static_cast<double>(std::time(nullptr));
    // std::time drops the fraction of a second, so the two clocks can differ by almost a second
    // even when read together; the tolerance covers that and a slow run.
    EXPECT_NEAR(now.timeIntervalSince1970(), wall, 2.0);
    EXPECT_NEAR(now.timeIntervalSinceNow(), 0.0, 2.0);
}

TEST(Date, EqualInstantsHashAlike) {
    std::unordered_set<Date> set;
    set.insert(Date::fromTimeIntervalSinceReferenceDate(0.0));
    // 0.0 and -0.0 compare equal but have different bits, so a hash taken from the raw bits would
    // leave two entries in the set. The third date is the same instant reached from the Unix
    // epoch.
    set.insert(Date::fromTimeIntervalSinceReferenceDate(-0.0));
    set.insert(Date::fromTimeIntervalSince1970(978307200.0));
    EXPECT_EQ(set.size(), 1u);
}
