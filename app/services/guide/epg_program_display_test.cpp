/*
 * Pins the boundary values of programProgress and the text of timeRangeText, passing instants,
 * locales and UTC explicitly so the results don't hang on the machine's settings.
 */
#include "app/services/guide/epg_program_display.h"

#include <gtest/gtest.h>

#include "app/services/guide/guide_test_support.h"

namespace orvane {
namespace {

using namespace orvane::testing;

TEST(EPGProgramDisplay, Progress) {
    EPGProgram p;
    p.startTime = at(t0);
    p.endTime = at(t0 + 100);
    EXPECT_EQ(programProgress(p, at(t0 - 1)), 0);
    EXPECT_EQ(programProgress(p, at(t0)), 0);
    EXPECT_EQ(programProgress(p, at(t0 + 50)), 0.5);
    EXPECT_DOUBLE_EQ(programProgress(p, at(t0 + 99)), 0.99);
    EXPECT_EQ(programProgress(p, at(t0 + 100)), 0);
    EXPECT_EQ(programProgress(p, at(t0 + 500)), 0);
    // A zero-length programme asked at its own start counts as ended, so 0 / 0 is not computed.
    p.endTime = p.startTime;
    EXPECT_EQ(programProgress(p, at(t0)), 0);
}

TEST(EPGProgramDisplay, TimeRangeText) {
    EPGProgram p;
    p.startTime = at(t0 + 21 * 3600);  // 2024-01-01 21:00 UTC
    p.endTime = at(t0 + 22 * 3600 + 1800);
    EXPECT_EQ(timeRangeText(p, "en_GB", foundation::TimeZone::utc()), "21:00 - 22:30");
    std::string us = timeRangeText(p, "en_US", foundation::TimeZone::utc());
    // Looks for the PM marker alone, which leaves the spacing before it free to vary.
    EXPECT_NE(us.find("PM"), std::string::npos) << us;
    p.endTime = at(t0 + 25 * 3600);  // across midnight: still no date
    EXPECT_EQ(timeRangeText(p, "en_GB", foundation::TimeZone::utc()), "21:00 - 01:00");
}

}  // namespace
}  // namespace orvane
