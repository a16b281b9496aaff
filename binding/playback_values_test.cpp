/*
 * Tests the ranged playback values, aspect ratios and navigation names, then the duration,
 * clock-text and checked-argument helpers of the conversions header. Most tests pair an input with
 * its exact expected result, and the numeric limits are probed on both sides. Failing arguments go
 * through one helper that turns the thrown error into its message, so a rejection is compared as
 * plain text.
 */
#include "binding/playback_values.h"

#include <gtest/gtest.h>

#include <limits>

#include "binding/conversions.h"
#include "binding/vlc_error.h"

namespace tesmora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlaybackValuesTest, EveryConstructionClampsAndNaNBecomesTheNeutralValue) {
    struct Case {
        const char* what;
        double got, want;
    };
    // Results are held as double. A float widens to double exactly, so the comparison below needs
    // no tolerance; 0.1 has no exact float form, which is why that case expects the widened 0.1f
    // and not 0.1.
    const Case cases[] = {
        {"position -0.5", PlaybackPosition(-0.5).rawValue(), 0},
        {"position 1.5", PlaybackPosition(1.5).rawValue(), 1},
        {"position NaN", PlaybackPosition(kNaN).rawValue(), 0},
        {"volume 2.5", Volume(2.5).rawValue(), 2},
        {"volume -1", Volume(-1).rawValue(), 0},
        {"volume NaN", Volume(kNaN).rawValue(), 1},
        {"rate 0.1", PlaybackRate(0.1).rawValue(), 0.25},
        {"rate 8", PlaybackRate(8).rawValue(), 4},
        {"rate NaN", PlaybackRate(kNaN).rawValue(), 1},
        {"rate +inf", PlaybackRate(kInf).rawValue(), 4},
        {"rate literal 3", PlaybackRate(3.0).rawValue(), 3},
        {"rate 1e300 (narrowed to infinity)", PlaybackRate(1e300).rawValue(), 4},
        {"rate -1e300", PlaybackRate(-1e300).rawValue(), 0.25},
        {"subtitle 0.05", SubtitleScale(0.05).rawValue(), static_cast<double>(0.1f)},
        {"subtitle 6", SubtitleScale(6).rawValue(), 5},
        {"subtitle 24/16", SubtitleScale::fromSize(24, 16).rawValue(), 1.5},
        {"subtitle base 0", SubtitleScale::fromSize(24, 0).rawValue(), 1},
        {"subtitle base -3", SubtitleScale::fromSize(24, -3).rawValue(), 1},
        {"subtitle base NaN", SubtitleScale::fromSize(24, kNaN).rawValue(), 1},
        {"subtitle 1000/1", SubtitleScale::fromSize(1000, 1).rawValue(), 5},
        {"gain -25", EqualizerGain(-25).rawValue(), -20},
        {"gain 30", EqualizerGain(30).rawValue(), 20},
        {"gain NaN", EqualizerGain(kNaN).rawValue(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(Volume::unity.percent(), 100);
    EXPECT_EQ(Volume::maximum.percent(), 200);
    EXPECT_LT(PlaybackRate::half, PlaybackRate::normal);
}

TEST(PlaybackValuesTest, SignedZerosAreEqualAndHashAlike) {
    EXPECT_EQ(PlaybackPosition(0.0), PlaybackPosition(-0.0));
    EXPECT_EQ(std::hash<PlaybackPosition>{}(PlaybackPosition(0.0)),
              std::hash<PlaybackPosition>{}(PlaybackPosition(-0.0)));
    // The zeros in yaw and roll have opposite signs in the two values. The defaulted equality
    // compares field by field with ==, so they match, and the hashes must then match as well.
    const Viewpoint a{0.0f, 10, -0.0f, 90}, b{-0.0f, 10, 0.0f, 90};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Viewpoint>{}(a), std::hash<Viewpoint>{}(b));
}

TEST(PlaybackValuesTest, AspectRatiosAndNavigationNames) {
    EXPECT_EQ(AspectRatio::ratio(16, 9).description(), "16:9");
    EXPECT_EQ(AspectRatio::ratio(16, 9).vlcString(), "16:9");
    EXPECT_EQ(AspectRatio::automatic().description(), "default");
    EXPECT_FALSE(AspectRatio::automatic().vlcString());
    EXPECT_FALSE(AspectRatio::fill().vlcString());
    // Ratios are compared by their two numbers and are not reduced: 4:3 and 8:6 describe the same
    // shape but are different values.
    EXPECT_NE(AspectRatio::ratio(4, 3), AspectRatio::ratio(8, 6));
    EXPECT_NE(std::hash<AspectRatio>{}(AspectRatio::automatic()), std::hash<AspectRatio>{}(AspectRatio::fill()));
    EXPECT_STREQ(description(NavigationAction::popup), "popup");
    EXPECT_EQ(static_cast<int>(NavigationAction::right), 4);
}

TEST(ConversionsTest, DurationsTruncateAndSaturate) {
    // The fraction is cut, not rounded: 1.9999 seconds is 1999.9 milliseconds and becomes 1999,
    // while in microseconds the same value is exact.
    EXPECT_EQ(durationMilliseconds(Duration::fromSeconds(1.9999)), (UnitCount{1999, false}));
    EXPECT_EQ(durationMicroseconds(Duration::fromSeconds(1.9999)), (UnitCount{1'999'900, false}));
    EXPECT_EQ(durationMilliseconds(Duration::fromSeconds(-1.5)), (UnitCount{-1500, false}));
    EXPECT_EQ(durationMilliseconds(Duration::from(std::chrono::milliseconds(-999))), (UnitCount{-999, false}));
    // A first field of 2^62 does not fit in 64 bits once scaled to milliseconds, so the count
    // stops at the limit and the flag reads true.
    const Duration huge{std::int64_t(1) << 62, 0};
    EXPECT_EQ(durationMilliseconds(huge), (UnitCount{std::numeric_limits<std::int64_t>::max(), true}));
    EXPECT_EQ(durationMilliseconds(Duration{-(std::int64_t(1) << 62), 0}).value,
              std::numeric_limits<std::int64_t>::min());
}

TEST(ConversionsTest, ClockText) {
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds; minutes are padded once hours are shown.
    // -0.5 keeps its sign although its whole seconds are zero, and 59.999 is cut to 59.
    const std::pair<double, const char*> cases[] = {
        {75, "1:15"},     {3725, "1:02:05"}, {-3725, "-1:02:05"}, {-0.5, "-0:00"},
        {59.999, "0:59"}, {3600, "1:00:00"}, {0, "0:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatClock(Duration::fromSeconds(seconds)), text) << seconds;
    EXPECT_FALSE(formatClock(Duration{std::int64_t(1) << 62, 0}).empty());
}

// Runs the call and returns the error's payload, or "accepted" when nothing is thrown. An
// exception of another type passes through and fails the test.
std::string rejection(auto&& call) {
    try {
        call();
    } catch (const VLCError& e) {
        EXPECT_EQ(e.kind(), VLCError::Case::invalidInput);
        return e.payload();
    }
    return "accepted";
}

TEST(ConversionsTest, CheckedArgumentsNameTheArgumentAndTheRule) {
    using std::chrono::milliseconds;
    const Duration huge{std::int64_t(1) << 62, 0};
    EXPECT_EQ(rejection([&] { checkedMilliseconds(huge, "time"); }), "time is outside the supported millisecond range");
    EXPECT_EQ(rejection([&] { checkedMilliseconds(Duration::fromSeconds(-1), "time"); }), "time must be non-negative");
    // 2147483647 is the largest 32-bit signed count and is accepted; one millisecond more is
    // refused below.
    EXPECT_EQ(checkedInt32Milliseconds(Duration::from(milliseconds(2147483647)), "timeout"), 2147483647);
    EXPECT_EQ(rejection([&] { checkedInt32Milliseconds(Duration::from(milliseconds(2147483648LL)), "timeout"); }),
              "timeout must fit in 2147483647 milliseconds");
    EXPECT_EQ(checkedUInt32(0, "band"), 0u);
    EXPECT_EQ(checkedUInt32(4294967295LL, "band"), 4294967295u);
    EXPECT_EQ(rejection([&] { checkedUInt32(-1, "band"); }), "band must be in 0...4294967295");
    EXPECT_EQ(rejection([&] { checkedUInt32(4294967296LL, "band"); }), "band must be in 0...4294967295");
    EXPECT_EQ(rejection([&] { checkedInt32(std::int64_t(1) << 31, "index"); }), "index must fit in Int32");
    // The non-negative check has two messages: 2^31 is reported as not fitting, -1 as negative.
    EXPECT_EQ(rejection([&] { checkedNonNegativeInt32(std::int64_t(1) << 31, "index"); }), "index must fit in Int32");
    EXPECT_EQ(rejection([&] { checkedNonNegativeInt32(-1, "index"); }), "index must be non-negative");
    EXPECT_EQ(checkedInt32(-5, "delay"), -5);
}

}  // namespace
}  // namespace tesmora
