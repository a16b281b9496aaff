/*
 * Checks zone lookup, offsets, identifier round trips and the choice of the current zone against
 * ICU's installed data. Two fixed instants, one in January and one in July, make daylight saving
 * visible without depending on today's date. The last test changes process-wide state, the
 * override and TZ, and clears both again.
 */
#include "platform/foundation/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>

using foundation::Date;
using foundation::TimeZone;

namespace {
Date jan15 = Date::fromTimeIntervalSince1970(1705320000);  // 2024-01-15T12:00:00Z
Date jul15 = Date::fromTimeIntervalSince1970(1721044800);  // 2024-07-15T12:00:00Z
}  // namespace

TEST(TimeZone, NamedZonesFollowTheTzDatabase) {
    struct Case {
        const char* id;
        // The column names follow the northern seasons. Sydney's January value is the daylight
        // one, 11 hours (39600), and Kolkata stays at 5.5 hours (19800) all year.
        int winter, summer;
    } cases[] = {
        {"Europe/London", 0, 3600},
        {"Europe/Berlin", 3600, 7200},
        {"America/New_York", -18000, -14400},
        {"Asia/Kolkata", 19800, 19800},
        {"Australia/Sydney", 39600, 36000},
        {"UTC", 0, 0},
        {"GMT", 0, 0},
    };
    for (const auto& c : cases) {
        auto z = TimeZone::fromIdentifier(c.id);
        ASSERT_TRUE(z) << c.id;
        EXPECT_EQ(z->identifier(), c.id);
        EXPECT_EQ(z->secondsFromGMT(jan15), c.winter) << c.id;
        EXPECT_EQ(z->secondsFromGMT(jul15), c.summer) << c.id;
        EXPECT_FALSE(z->fixedOffset());
    }
    EXPECT_TRUE(TimeZone::fromIdentifier("Europe/London")->isDaylightSavingTime(jul15));
    EXPECT_FALSE(TimeZone::fromIdentifier("Europe/London")->isDaylightSavingTime(jan15));
}

TEST(TimeZone, UnknownIdentifiersAreRefused) {
    // Among these, "GMT+0160" has 60 minutes, "GMT1" lacks a sign, "GMT+1:5" has a one-digit
    // minute and "UTC+123" an ambiguous digit count.
    for (const char* id : {"", "Not/AZone", "Europe/Londn", " Europe/London", "GMT+25", "GMT+0160", "GMT+", "GMT1",
                           "GMT+1:5", "UTC+123", "Etc/Unknown"})
        EXPECT_FALSE(TimeZone::fromIdentifier(id)) << id;
}

TEST(TimeZone, FixedOffsetsRoundTripThroughTheirIdentifiers) {
    struct Case {
        int seconds;
        const char* id;
    } cases[] = {
        {0, "GMT"},           {3600, "GMT+0100"},  {-18000, "GMT-0500"}, {19800, "GMT+0530"},
        {-34200, "GMT-0930"}, {50400, "GMT+1400"}, {3661, "GMT+010101"},
    };
    for (const auto& c : cases) {
        auto z = TimeZone::fromSecondsFromGMT(c.seconds);
        ASSERT_TRUE(z);
        EXPECT_EQ(z->identifier(), c.id);
        EXPECT_EQ(z->secondsFromGMT(jul15), c.seconds);
        auto back = TimeZone::fromIdentifier(z->identifier());
        ASSERT_TRUE(back) << c.id;
        EXPECT_EQ(back->secondsFromGMT(jan15), c.seconds);
        // Equality compares identifiers, so this shows that the parser and the formatter agree on
        // one spelling.
        EXPECT_EQ(*back, *z);
    }
    // One second past the limit on either side, which pins the 18-hour bound as inclusive.
    EXPECT_FALSE(TimeZone::fromSecondsFromGMT(18 * 3600 + 1));
    EXPECT_FALSE(TimeZone::fromSecondsFromGMT(-18 * 3600 - 1));

    // Shorter and colon forms that are accepted but not produced: 12:45 is 43200 + 2700 = 45900.
    std::pair<const char*, int> spellings[] = {
        {"GMT+1", 3600}, {"GMT+01:00", 3600}, {"UTC-05:30", -19800}, {"GMT-3", -10800}, {"GMT+12:45", 45900},
    };
    for (const auto& [id, seconds] : spellings) {
        auto z = TimeZone::fromIdentifier(id);
        ASSERT_TRUE(z) << id;
        EXPECT_EQ(z->fixedOffset(), seconds) << id;
    }
}

TEST(TimeZone, DefaultIsGMT) {
    TimeZone z;
    EXPECT_EQ(z.identifier(), "GMT");
    EXPECT_EQ(z.secondsFromGMT(jul15), 0);
}

TEST(TimeZone, CurrentCanBeOverridden) {
    TimeZone::setCurrentOverride(TimeZone::fromIdentifier("Asia/Tokyo"));
    EXPECT_EQ(TimeZone::current().identifier(), "Asia/Tokyo");
    // The override is consulted before TZ, so it must be cleared first or the Chicago check would
    // still see Tokyo.
    TimeZone::setCurrentOverride(std::nullopt);
    setenv("TZ", "America/Chicago", 1);
    EXPECT_EQ(TimeZone::current().identifier(), "America/Chicago");
    unsetenv("TZ");
    auto known = TimeZone::knownTimeZoneIdentifiers();
    EXPECT_NE(std::find(known.begin(), known.end(), "Europe/Berlin"), known.end());
}
