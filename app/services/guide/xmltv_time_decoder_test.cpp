#include "app/services/guide/xmltv_time_decoder.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Expected instants computed with python3 calendar.timegm.
struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
};

TEST(XMLTVTimeDecoder, ReadsTheFormatsGuidesUse) {
    const Case cases[] = {
        {"20240101120000 +0000", 1704110400},
        {"20240101120000 +0130", 1704105000},
        {"20240101120000 -0500", 1704128400},
        {"20240101120000Z", 1704110400},
        {"20240101120000 z", 1704110400},
        {"20240101T120000 +01:00", 1704106800},
        {"2024 01 01 12 00 00 +0100", 1704106800},
        {"20240101120000 +01", 1704106800},
        // No offset, or an unreadable one: UTC, whatever the device's zone.
        {"20240101120000", 1704110400},
        {"20240101120000 +1", 1704110400},
        {"20240101120000.000 +0000", 1704110400},
        // Initial substrings the format allows.
        {"202401011234", 1704112440},
        {"202401011234 +0000", 1704112440},
        {"20240101", 1704067200},
        {"202401", 1704067200},
        {"20240230120000 +0000", 1709294400},
        {"2024-01-01 12:00:00 +0100", 1704106800},
        {"2024-01-01 12:00:00", 1704110400},
        {"2024-01-01 12:00:00.000+01:00", 1704106800},
        {" \t20240101120000 +0000\r\n", 1704110400},
        // A ten-digit text is a compact date to the hour, not seconds since 1970.
        {"1704110400", -8367580800},
        // Texts that cannot be compact dates fall back to seconds since 1970.
        {"10001", 10001},
        {"1704110400.5", 1704110400},
        {"10000", std::nullopt},
        {"9999x", std::nullopt},
        {"inf", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"20241301120000", std::nullopt},
        {"2024010112000", 2024010112000},
        {"20240101120000 garbage", 1704110400},
        {"202401011200x", std::nullopt},
    };
    XMLTVTimeDecoder decoder;
    for (const auto& c : cases) {
        auto d = decoder.decode(c.text);
        if (!c.expected) {
            EXPECT_FALSE(d.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(static_cast<std::int64_t>(d->timeIntervalSince1970()), *c.expected) << c.text;
    }
}

TEST(XMLTVTimeDecoder, DaysFromCivilAroundTheEpochAndYearZero) {
    EXPECT_EQ(XMLTVTimeDecoder::daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(XMLTVTimeDecoder::daysFromCivil(1969, 12, 31), -1);
    EXPECT_EQ(XMLTVTimeDecoder::daysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(XMLTVTimeDecoder::daysFromCivil(0, 1, 1), -719528);
}

}  // namespace
}  // namespace orvane
