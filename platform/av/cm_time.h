#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace av {

// A rational time: value / timescale seconds, with flags for the values that are not numbers.
// Comparison is exact across timescales (1/2 == 500/1000); invalid times compare equal to each
// other and below every valid time, as the platform's comparison does.
struct CMTime {
    enum Flags : std::uint32_t {
        kValid = 1u << 0,
        kHasBeenRounded = 1u << 1,
        kPositiveInfinity = 1u << 2,
        kNegativeInfinity = 1u << 3,
        kIndefinite = 1u << 4,
    };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    bool isValid() const { return (flags & kValid) != 0; }
    bool isIndefinite() const { return isValid() && (flags & kIndefinite) != 0; }
    bool isPositiveInfinity() const { return isValid() && (flags & kPositiveInfinity) != 0; }
    bool isNegativeInfinity() const { return isValid() && (flags & kNegativeInfinity) != 0; }
    // Valid and a number: neither infinite nor indefinite.
    bool isNumeric() const { return isValid() && (flags & (kIndefinite | kPositiveInfinity | kNegativeInfinity)) == 0; }
    // Seconds as a double; NaN for invalid or indefinite, +-infinity for the infinities.
    double seconds() const;

    friend bool operator==(const CMTime& a, const CMTime& b);
    friend std::strong_ordering operator<=>(const CMTime& a, const CMTime& b);
};

// Rounding used when a value is moved to a smaller timescale.
enum class CMTimeRoundingMethod {
    roundHalfAwayFromZero,
    roundTowardZero,
    roundAwayFromZero,
    quickTime,
    roundTowardPositiveInfinity,
    roundTowardNegativeInfinity
};

CMTime CMTimeMake(std::int64_t value, std::int32_t timescale);
CMTime CMTimeMakeWithEpoch(std::int64_t value, std::int32_t timescale, std::int64_t epoch);
CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t preferredTimescale);
double CMTimeGetSeconds(CMTime time);
// Exact when the sum fits in the common timescale; otherwise rounded and marked so.
CMTime CMTimeAdd(CMTime a, CMTime b);
CMTime CMTimeSubtract(CMTime a, CMTime b);
CMTime CMTimeMultiply(CMTime time, std::int32_t multiplier);
CMTime CMTimeMultiplyByFloat64(CMTime time, double multiplier);
CMTime CMTimeMultiplyByRatio(CMTime time, std::int32_t multiplier, std::int32_t divisor);
CMTime CMTimeConvertScale(CMTime time, std::int32_t newTimescale,
                          CMTimeRoundingMethod method = CMTimeRoundingMethod::roundHalfAwayFromZero);
CMTime CMTimeAbsoluteValue(CMTime time);
// -1, 0 or 1.
std::int32_t CMTimeCompare(CMTime a, CMTime b);
CMTime CMTimeMinimum(CMTime a, CMTime b);
CMTime CMTimeMaximum(CMTime a, CMTime b);
// "{value/timescale = seconds}" or "{INVALID}" and friends, for logs.
std::string CMTimeCopyDescription(CMTime time);

inline constexpr CMTime kCMTimeInvalid{};
inline constexpr CMTime kCMTimeZero{0, 1, CMTime::kValid, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, CMTime::kValid | CMTime::kIndefinite, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, CMTime::kValid | CMTime::kPositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, CMTime::kValid | CMTime::kNegativeInfinity, 0};

inline CMTime operator+(CMTime a, CMTime b) { return CMTimeAdd(a, b); }
inline CMTime operator-(CMTime a, CMTime b) { return CMTimeSubtract(a, b); }

struct CMTimeRange {
    CMTime start;
    CMTime duration;

    bool isValid() const;
    bool isEmpty() const;
    bool operator==(const CMTimeRange& o) const = default;
};

inline constexpr CMTimeRange kCMTimeRangeInvalid{};
inline constexpr CMTimeRange kCMTimeRangeZero{kCMTimeZero, kCMTimeZero};

CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration);
CMTimeRange CMTimeRangeFromTimeToTime(CMTime start, CMTime end);
CMTime CMTimeRangeGetEnd(CMTimeRange range);
// Start included, end excluded.
bool CMTimeRangeContainsTime(CMTimeRange range, CMTime time);
CMTimeRange CMTimeRangeGetIntersection(CMTimeRange a, CMTimeRange b);
CMTimeRange CMTimeRangeGetUnion(CMTimeRange a, CMTimeRange b);
CMTime CMTimeClampToRange(CMTime time, CMTimeRange range);

}  // namespace av
