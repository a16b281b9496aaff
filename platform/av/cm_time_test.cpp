/*
 * Checks CMTime, a value over a timescale with flags for special kinds and rounding, and the
 * half-open CMTimeRange built from two of them. Comparison and arithmetic are driven by tables
 * whose rows hold inputs or finished results and what is expected of them. Infinite, indefinite
 * and invalid times, and the ranges, are checked one call at a time. Where the exact
 * representation matters the tests read value and timescale directly, because operator== treats
 * 1/2 and 500/1000 as equal.
 */
#include "platform/av/cm_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace av {
namespace {

// The rows fix one total order over kinds: invalid, negative infinity, numeric times, indefinite,
// positive infinity. Two invalid times compare equal, so the result is defined for every pair of
// kinds listed here.
TEST(CMTime, ComparesAcrossTimescalesAndKinds) {
    struct Case {
        CMTime a, b;
        int expected;
    };
    // The last row shows that the epoch outranks the value: 5/1 in epoch 0 sorts before 1/1 in
    // epoch 1. In the third from the top, -1/2 lies below -1/3, so signs must survive the cross
    // multiplication.
    const Case cases[] = {
        {CMTimeMake(1, 2), CMTimeMake(500, 1000), 0},
        {CMTimeMake(1, 3), CMTimeMake(333, 1000), 1},
        {CMTimeMake(-1, 2), CMTimeMake(-1, 3), -1},
        {CMTimeMake(90000, 90000), CMTimeMake(48000, 48000), 0},
        // Values whose cross products overflow 64 bits still compare exactly.
        {CMTimeMake(std::numeric_limits<std::int64_t>::max(), 1000000000),
         CMTimeMake(std::numeric_limits<std::int64_t>::max() - 1, 1000000000), 1},
        {kCMTimeInvalid, kCMTimeInvalid, 0},
        {kCMTimeInvalid, kCMTimeNegativeInfinity, -1},
        {kCMTimeNegativeInfinity, CMTimeMake(-1000000, 1), -1},
        {CMTimeMake(1000000, 1), kCMTimeIndefinite, -1},
        {kCMTimeIndefinite, kCMTimePositiveInfinity, -1},
        {kCMTimePositiveInfinity, kCMTimePositiveInfinity, 0},
        {CMTimeMakeWithEpoch(5, 1, 0), CMTimeMakeWithEpoch(1, 1, 1), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMTimeCompare(c.a, c.b), c.expected)
            << CMTimeCopyDescription(c.a) << " vs " << CMTimeCopyDescription(c.b);
        // Swapping the operands must flip the sign, and a result of 0 must stay 0; sorting code
        // depends on this symmetry.
        EXPECT_EQ(CMTimeCompare(c.b, c.a), -c.expected);
    }
    EXPECT_TRUE(CMTimeMake(1, 2) == CMTimeMake(500, 1000));
    EXPECT_TRUE(CMTimeMake(1, 3) < CMTimeMake(1, 2));
}

TEST(CMTime, Arithmetic) {
    struct Case {
        const char* name;
        CMTime result;
        std::int64_t value;
        std::int32_t timescale;
        bool rounded;
    };
    // The results are computed while the table is built. 1/2 + 1/3 becomes 3/6 + 2/6 = 5/6. For
    // 90000 and 48000 the common scale is 720000, giving 3000 * 8 + 1024 * 15 = 39360. 1001/60000
    // at scale 600 is 10.01, so it becomes 10 and is flagged as rounded.
    const Case cases[] = {
        {"same scale", CMTimeAdd(CMTimeMake(1, 30), CMTimeMake(2, 30)), 3, 30, false},
        {"lcm scale", CMTimeAdd(CMTimeMake(1, 2), CMTimeMake(1, 3)), 5, 6, false},
        {"90k + 48k", CMTimeAdd(CMTimeMake(3000, 90000), CMTimeMake(1024, 48000)), 39360, 720000, false},
        {"subtract", CMTimeSubtract(CMTimeMake(1, 2), CMTimeMake(3, 4)), -1, 4, false},
        {"multiply", CMTimeMultiply(CMTimeMake(1001, 30000), 3), 3003, 30000, false},
        {"ratio exact", CMTimeMultiplyByRatio(CMTimeMake(10, 30), 3, 2), 15, 30, false},
        {"convert down rounds half away", CMTimeConvertScale(CMTimeMake(1001, 60000), 600), 10, 600, true},
        {"convert up exact", CMTimeConvertScale(CMTimeMake(1, 25), 90000), 3600, 90000, false},
        {"seconds", CMTimeMakeWithSeconds(1.5, 600), 900, 600, false},
        {"seconds rounded", CMTimeMakeWithSeconds(1.0 / 7.0, 600), 86, 600, true},
        {"absolute", CMTimeAbsoluteValue(CMTimeMake(-7, 3)), 7, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Value and timescale carry no meaning for a special time, so the test stops here if the
        // result is not numeric.
        ASSERT_TRUE(c.result.isNumeric());
        EXPECT_EQ(c.result.value, c.value);
        EXPECT_EQ(c.result.timescale, c.timescale);
        EXPECT_EQ((c.result.flags & CMTime::kHasBeenRounded) != 0, c.rounded);
    }
    // Coprime large timescales have no common scale that fits: the finer is kept, rounded.
    CMTime big = CMTimeAdd(CMTimeMake(1, 2147483647), CMTimeMake(1, 2147483646));
    // The least common multiple of these scales is their product, far above the 32-bit timescale
    // limit. In the finer scale the second operand is slightly more than 1 tick and rounds to 1,
    // so the sum is 2.
    EXPECT_EQ(big.timescale, 2147483647);
    EXPECT_EQ(big.value, 2);
    EXPECT_NE(big.flags & CMTime::kHasBeenRounded, 0u);
}

// Invalid wins over a number, as do indefinite and infinity, while opposite infinities have no sum
// and give invalid.
TEST(CMTime, SpecialValues) {
    EXPECT_FALSE(CMTimeAdd(kCMTimeInvalid, CMTimeMake(1, 1)).isValid());
    EXPECT_TRUE(CMTimeAdd(kCMTimeIndefinite, CMTimeMake(1, 1)).isIndefinite());
    EXPECT_TRUE(CMTimeAdd(kCMTimePositiveInfinity, CMTimeMake(-5, 1)).isPositiveInfinity());
    EXPECT_FALSE(CMTimeAdd(kCMTimePositiveInfinity, kCMTimeNegativeInfinity).isValid());
    EXPECT_TRUE(CMTimeSubtract(CMTimeMake(1, 1), kCMTimePositiveInfinity).isNegativeInfinity());
    // Overflow of the 64-bit value saturates to infinity instead of wrapping to a negative time.
    EXPECT_TRUE(
        CMTimeAdd(CMTimeMake(std::numeric_limits<std::int64_t>::max(), 1), CMTimeMake(1, 1)).isPositiveInfinity());
    EXPECT_FALSE(CMTimeMake(1, 0).isValid());
    EXPECT_FALSE(CMTimeMakeWithSeconds(std::nan(""), 600).isValid());
    // NaN is unequal to itself, so this needs isnan and not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeIndefinite)));
    EXPECT_EQ(CMTimeGetSeconds(kCMTimeNegativeInfinity), -std::numeric_limits<double>::infinity());
    // Invalid sorts lowest in CMTimeCompare, yet the minimum passes over it and returns the
    // numeric operand.
    EXPECT_EQ(CMTimeMinimum(kCMTimeInvalid, CMTimeMake(2, 1)), CMTimeMake(2, 1));
    EXPECT_EQ(CMTimeMaximum(CMTimeMake(1, 2), CMTimeMake(2, 3)), CMTimeMake(2, 3));
    EXPECT_EQ(CMTimeCopyDescription(CMTimeMake(3, 2)), "{3/2 = 1.500}");
}

TEST(CMTimeRange, ContainmentIntersectionUnionClamp) {
    CMTimeRange r = CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(2, 1));  // [1, 3)
    EXPECT_TRUE(CMTimeRangeContainsTime(r, CMTimeMake(1, 1)));
    // 5999/2000 is 2.9995, just inside the end; the next check shows that 3 itself is outside.
    EXPECT_TRUE(CMTimeRangeContainsTime(r, CMTimeMake(5999, 2000)));
    EXPECT_FALSE(CMTimeRangeContainsTime(r, CMTimeMake(3, 1)));
    EXPECT_EQ(CMTimeRangeGetEnd(r), CMTimeMake(3000, 1000));
    CMTimeRange s = CMTimeRangeFromTimeToTime(CMTimeMake(2, 1), CMTimeMake(5, 1));
    // [1, 3) and [2, 5) overlap in [2, 3), which is start 2 and duration 1; their union is [1, 5).
    CMTimeRange i = CMTimeRangeGetIntersection(r, s);
    EXPECT_EQ(i.start, CMTimeMake(2, 1));
    EXPECT_EQ(i.duration, CMTimeMake(1, 1));
    CMTimeRange u = CMTimeRangeGetUnion(r, s);
    EXPECT_EQ(u.start, CMTimeMake(1, 1));
    EXPECT_EQ(CMTimeRangeGetEnd(u), CMTimeMake(5, 1));
    EXPECT_TRUE(CMTimeRangeGetIntersection(r, CMTimeRangeMake(CMTimeMake(7, 1), CMTimeMake(1, 1))).isEmpty());
    // Clamping to a range returns its end, 3, although ContainsTime does not count that time as
    // inside.
    EXPECT_EQ(CMTimeClampToRange(CMTimeMake(9, 1), r), CMTimeMake(3, 1));
    EXPECT_EQ(CMTimeClampToRange(CMTimeMake(0, 1), r), CMTimeMake(1, 1));
    // A negative duration makes the range invalid, which is distinct from the empty range that
    // disjoint inputs give above.
    EXPECT_FALSE(CMTimeRangeMake(CMTimeMake(0, 1), CMTimeMake(-1, 1)).isValid());
    EXPECT_FALSE(kCMTimeRangeInvalid.isValid());
}

}  // namespace
}  // namespace av
