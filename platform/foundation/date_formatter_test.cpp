/*
 * Checks the pattern-based formatter and the ISO 8601 formatter against instants written as
 * seconds since 2001-01-01T00:00:00Z. Tables drive the cases with many rows: a row gives the
 * pattern or options, a zone and the text, and the loop builds a new formatter from it. Parsing is
 * checked for wrong input as well as right, since a rejected text must come back as an empty
 * optional. Formatting and parsing are also chained, so that text written by a formatter has to
 * read back as the same instant, including when several threads share one formatter.
 */
#include "platform/foundation/date_formatter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using foundation::Date;
using foundation::DateFormatter;
using foundation::ISO8601DateFormatter;
using foundation::TimeZone;

namespace {
Date ref(double t) { return Date::fromTimeIntervalSinceReferenceDate(t); }
// The identifier must be one that fromIdentifier knows, because its result is dereferenced without
// a check.
TimeZone zone(const char* id) { return *TimeZone::fromIdentifier(id); }
}  // namespace

TEST(DateFormatter, FixedPatternsParseInTheirZone) {
    struct Case {
        const char* pattern;
        const char* zone;
        const char* text;
        // An empty value means that the text must be rejected.
        std::optional<double> expected;  // reference seconds
    } cases[] = {
        {"yyyyMMddHHmmss Z", "Europe/London", "20240101120000 +0100", 725799600},
        {"yyyyMMddHHmmss Z", "Europe/London", "19991231230000 -0530", -31606200},
        {"yyyyMMddHHmmss", "Europe/London", "20240101120000", 725803200},
        {"yyyyMMddHHmmss", "Europe/London", "20240701120000", 741524400},
        {"yyyy-MM-dd HH:mm:ss Z", "UTC", "2024-01-01 12:00:00 +0100", 725799600},
        {"yyyy-MM-dd HH:mm:ss", "UTC", "2024-02-29 23:59:59", 730943999},
        {"yyyy-MM-dd HH:mm:ss", "GMT+0100", "2024-01-01 12:00:00", 725799600},
        // strict: trailing text, missing parts, impossible dates and a missing zone fail
        {"yyyyMMddHHmmss", "UTC", "20240101120000 +0100", std::nullopt},
        {"yyyyMMddHHmmss Z", "UTC", "20240101120000", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "UTC", "2024-01-01", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "UTC", "2024-02-30 10:00:00", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "UTC", "2024-13-01 10:00:00", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "UTC", "", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "UTC", "garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        // An offset in the text wins over the formatter's zone: "20240101120000 +0100" is 11:00
        // UTC although London is on UTC in January. Without an offset the zone decides, daylight
        // saving included, so 12:00 in London on 1 July is 11:00 UTC, or 741524400.
        DateFormatter f(c.pattern, "en_US_POSIX", zone(c.zone));
        auto d = f.date(c.text);
        if (c.expected) {
            // ASSERT leaves the test here, so the next line never dereferences an empty optional.
            ASSERT_TRUE(d) << c.pattern << " / " << c.text;
            EXPECT_EQ(*d, ref(*c.expected)) << c.pattern << " / " << c.text;
        } else {
            EXPECT_FALSE(d) << c.pattern << " / " << c.text;
        }
    }
}

TEST(DateFormatter, FormatsWithPatternLocaleAndZone) {
    Date d = ref(741524400);  // 2024-07-01T11:00:00Z
    EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", zone("UTC")).string(d), "2024-07-01 11:00:00");
    // London is one hour ahead of UTC in July, so 11:00Z is written as 12:00 with +0100.
    EXPECT_EQ(DateFormatter("yyyyMMddHHmmss Z", "en_US_POSIX", zone("Europe/London")).string(d),
              "20240701120000 +0100");
    EXPECT_EQ(DateFormatter("EEE, dd MMM yyyy HH:mm:ss zzz", "en_US_POSIX", zone("GMT")).string(d),
              "Mon, 01 Jul 2024 11:00:00 GMT");
    EXPECT_EQ(DateFormatter("EEEE d MMMM", "de_DE", zone("Europe/Berlin")).string(d), "Montag 1 Juli");
    // -19800 seconds is five and a half hours behind UTC, which turns 11:00 into 05:30.
    EXPECT_EQ(DateFormatter("HH:mm", "en_US_POSIX", *TimeZone::fromSecondsFromGMT(-19800)).string(d), "05:30");

    DateFormatter f("yyyy-MM-dd", "en_US_POSIX", zone("UTC"));
    // Zone and pattern can be changed after construction, and the next call to string must use the
    // new values. 11:00Z on 1 July is already 01:00 on 2 July at UTC+14, hence "02/07/24" below.
    f.setTimeZone(zone("Pacific/Kiritimati"));  // UTC+14
    EXPECT_EQ(f.string(ref(741524400 + 11 * 3600)), "2024-07-02");
    f.setDateFormat("dd/MM/yy");
    EXPECT_EQ(f.string(d), "02/07/24");
}

TEST(DateFormatter, LenientParsingIsOptIn) {
    DateFormatter f("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", zone("UTC"));
    EXPECT_FALSE(f.date("2024-01-32 00:00:00"));
    // Once lenient, the surplus day rolls over: 32 January becomes 1 February, 31 days after
    // 725760000, which is 728438400.
    f.setLenient(true);
    EXPECT_EQ(f.date("2024-01-32 00:00:00"), ref(728438400));  // 2024-02-01
}

TEST(DateFormatter, SharedAcrossThreads) {
    DateFormatter f("yyyyMMddHHmmss Z", "en_US_POSIX", zone("Europe/Berlin"));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Threads work on different days and, within a thread, on different minutes, so a result mixed
    // up between two calls would show as a mismatch. The instants are whole seconds because the
    // pattern has no fraction to carry the rest.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                Date d = ref(725799600 + t * 86400 + i * 60);
                if (f.date(f.string(d)) != d) ++wrong;
            }
        });
    // All threads must be joined before the counter is read and before the formatter they hold by
    // reference goes away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    // A copy has to keep the pattern and the zone: 11:00Z is 12:00 in Berlin in winter.
    DateFormatter copy = f;
    EXPECT_EQ(copy.string(ref(725799600)), "20240101120000 +0100");
}

TEST(ISO8601DateFormatter, InternetDateTimeByDefault) {
    ISO8601DateFormatter f;
    EXPECT_EQ(f.string(ref(725803200)), "2024-01-01T12:00:00Z");
    EXPECT_EQ(f.date("2024-01-01T12:00:00Z"), ref(725803200));
    // Offsets are applied while reading: 13:00 at +01:00 and 06:30 at -05:30 are both 12:00Z.
    EXPECT_EQ(f.date("2024-01-01T13:00:00+01:00"), ref(725803200));
    EXPECT_EQ(f.date("2024-01-01T06:30:00-05:30"), ref(725803200));
    EXPECT_FALSE(f.date("2024-01-01T12:00:00.123Z"));  // fractions need their option
    EXPECT_FALSE(f.date("2024-01-01 12:00:00Z"));
    EXPECT_FALSE(f.date("2024-01-01"));
    EXPECT_FALSE(f.date("2024-01-01T12:00:00Zjunk"));

    f.setTimeZone(zone("Europe/Berlin"));
    EXPECT_EQ(f.string(ref(725803200)), "2024-01-01T13:00:00+01:00");
}

TEST(ISO8601DateFormatter, OptionsShapeTheText) {
    using F = ISO8601DateFormatter;
    struct Case {
        unsigned options;
        const char* zone;
        const char* text;
    } cases[] = {
        {F::withInternetDateTime | F::withFractionalSeconds, "UTC", "2024-02-29T23:59:59.250Z"},
        {F::withFullDate | F::withFullTime | F::withFractionalSeconds | F::withSpaceBetweenDateAndTime, "GMT+0100",
         "2024-03-01 00:59:59.250+01:00"},
        {F::withFullDate, "UTC", "2024-02-29"},
        {F::withYear | F::withMonth | F::withDay | F::withTime | F::withTimeZone, "GMT-0500", "20240229T185959-0500"},
        {F::withFullTime, "UTC", "23:59:59Z"},
    };
    // The instant is 2024-02-29T23:59:59.25Z, a quarter second before a month ends on a leap day.
    // One hour east it is already 1 March, so a row with a wrong zone shows up in the date too.
    Date d = ref(730943999.25);
    for (const auto& c : cases) {
        F f(c.options, zone(c.zone));
        EXPECT_EQ(f.string(d), c.text) << f.pattern();
        auto back = f.date(c.text);
        ASSERT_TRUE(back) << c.text;
        // The instant is compared only if the text holds both date and time; the other rows just
        // have to parse. The first test compares the whole mask, so having only some of the
        // withFullDate bits is not enough. Without the fraction option the quarter second is lost
        // in the text, and 730943999.0 is expected.
        if ((c.options & F::withFullDate) == F::withFullDate && (c.options & F::withTime)) {
            EXPECT_DOUBLE_EQ(back->timeIntervalSinceReferenceDate(),
                             (c.options & F::withFractionalSeconds) ? 730943999.25 : 730943999.0);
        }
    }
    F fractional(F::withInternetDateTime | F::withFractionalSeconds);
    // With the option set a fraction is required, not merely allowed.
    EXPECT_FALSE(fractional.date("2024-01-01T12:00:00Z"));
}

TEST(ISO8601DateFormatter, LongFractionsReadAsTheirLeadingDigits) {
    using F = ISO8601DateFormatter;
    F fractional(F::withInternetDateTime | F::withFractionalSeconds, TimeZone::gmt());
    auto reference = fractional.date("2024-01-01T12:00:00.125Z");
    ASSERT_TRUE(reference);
    // 40 and 400 digits used to stop the process inside ICU.
    for (std::size_t digits : {9u, 10u, 35u, 40u, 400u}) {
        // Zeros pad ".125" to the wanted length without changing its value; 9 digits, for example,
        // give six zeros. Counts must be at least 3, or the unsigned subtraction wraps.
        std::string text = "2024-01-01T12:00:00.125" + std::string(digits - 3, '0') + "Z";
        auto d = fractional.date(text);
        ASSERT_TRUE(d) << digits;
        EXPECT_NEAR(d->timeIntervalSinceReferenceDate(), reference->timeIntervalSinceReferenceDate(), 1e-3) << digits;
    }
    // A long fraction must not hide a bad ending: "x" stands where the zone belongs.
    EXPECT_FALSE(fractional.date("2024-01-01T12:00:00." + std::string(50, '9') + "x"));
}
