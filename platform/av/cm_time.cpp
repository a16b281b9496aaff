/*
 * Implements rational time arithmetic, comparison and half-open ranges. Operations deal with
 * invalid, indefinite and infinite times first, since those constants have a timescale of 0 and
 * must not reach a division. Numeric work is mostly done in 128-bit integers and narrowed at the
 * end, with overflow turned into an infinity. Results that had to be rounded carry a flag that
 * later sums and conversions pass on. Ranges build on the same operations, so ordering and invalid
 * results follow from compare and subtract.
 */
#include "platform/av/cm_time.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace av {
namespace {

using i128 = __int128;

// A valid time with none of these bits is numeric, and only then do value and timescale carry
// meaning.
constexpr std::uint32_t kSpecial = CMTime::kIndefinite | CMTime::kPositiveInfinity | CMTime::kNegativeInfinity;

// Rank of the non-numeric kinds so that one comparison orders them:
// invalid < -inf < numeric < indefinite < +inf.
int rank(const CMTime& t) {
    if (!t.isValid()) return 0;
    if (t.flags & CMTime::kNegativeInfinity) return 1;
    if (t.flags & CMTime::kPositiveInfinity) return 4;
    if (t.flags & CMTime::kIndefinite) return 3;
    return 2;
}

// Requires a nonzero den. Its sign is moved to num, and integer division then truncates toward
// zero, so q needs a correction of at most one. For -7/2, q is -3 and r is -1: rounding toward
// negative infinity gives -4, toward positive infinity -3, and half away from zero -4, because
// twice (2) reaches den.
i128 divideRounded(i128 num, i128 den, CMTimeRoundingMethod method) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    i128 q = num / den;
    i128 r = num % den;
    if (r == 0) return q;
    bool negative = num < 0;
    switch (method) {
        case CMTimeRoundingMethod::roundTowardZero:
            return q;
        case CMTimeRoundingMethod::roundAwayFromZero:
            return negative ? q - 1 : q + 1;
        case CMTimeRoundingMethod::roundTowardPositiveInfinity:
            return negative ? q : q + 1;
        case CMTimeRoundingMethod::roundTowardNegativeInfinity:
            return negative ? q - 1 : q;
        case CMTimeRoundingMethod::quickTime:
        case CMTimeRoundingMethod::roundHalfAwayFromZero: {
            i128 twice = (r < 0 ? -r : r) * 2;
            if (twice >= den) return negative ? q - 1 : q + 1;
            return q;
        }
    }
    return q;
}

// Saturates instead of wrapping. The infinities returned are the plain constants, so timescale,
// epoch and rounding flag are lost on overflow.
CMTime fromWide(i128 value, std::int32_t timescale, std::uint32_t extraFlags, std::int64_t epoch) {
    if (value > std::numeric_limits<std::int64_t>::max()) return kCMTimePositiveInfinity;
    if (value < std::numeric_limits<std::int64_t>::min()) return kCMTimeNegativeInfinity;
    return CMTime{static_cast<std::int64_t>(value), timescale, CMTime::kValid | extraFlags, epoch};
}

// Sum of two numeric times; `sign` is +1 or -1 for the second term.
CMTime combine(CMTime a, CMTime b, int sign) {
    if (!a.isValid() || !b.isValid()) return kCMTimeInvalid;
    // Times from different epochs have no defined distance, so their sum or difference is invalid.
    if (a.epoch != b.epoch) return kCMTimeInvalid;
    std::uint32_t af = a.flags & kSpecial, bf = b.flags & kSpecial;
    if (af || bf) {
        // Indefinite wins over infinity, so this test comes before the infinities are compared.
        if ((af & CMTime::kIndefinite) || (bf & CMTime::kIndefinite)) return kCMTimeIndefinite;
        bool aPos = af & CMTime::kPositiveInfinity, aNeg = af & CMTime::kNegativeInfinity;
        bool bPos = bf & CMTime::kPositiveInfinity, bNeg = bf & CMTime::kNegativeInfinity;
        // Subtracting an infinity is adding the opposite one. Positive infinity minus itself thus
        // becomes a clash of signs and gives invalid.
        if (sign < 0) std::swap(bPos, bNeg);
        if ((aPos && bNeg) || (aNeg && bPos)) return kCMTimeInvalid;
        return (aPos || bPos) ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    std::uint32_t rounded = (a.flags | b.flags) & CMTime::kHasBeenRounded;
    if (a.timescale == b.timescale)
        return fromWide(i128(a.value) + sign * i128(b.value), a.timescale, rounded, a.epoch);
    // Scales both terms to the least common timescale, which keeps the sum exact: 1/2 + 1/3
    // becomes 3/6 + 2/6 = 5/6.
    std::int64_t l = std::lcm<std::int64_t>(a.timescale, b.timescale);
    if (l <= std::numeric_limits<std::int32_t>::max()) {
        i128 v = i128(a.value) * (l / a.timescale) + sign * i128(b.value) * (l / b.timescale);
        return fromWide(v, static_cast<std::int32_t>(l), rounded, a.epoch);
    }
    // No common timescale fits: keep the finer of the two and round.
    std::int32_t ts = std::max(a.timescale, b.timescale);
    // Both terms are put over the product of the timescales and multiplied by ts, so the quotient
    // is in units of 1/ts. The largest products stay near 2^125, within 128 bits.
    i128 num = i128(a.value) * ts * b.timescale + sign * i128(b.value) * ts * a.timescale;
    i128 den = i128(a.timescale) * b.timescale;
    i128 v = divideRounded(num, den, CMTimeRoundingMethod::roundHalfAwayFromZero);
    bool exact = (num % den) == 0;
    return fromWide(v, ts, rounded | (exact ? 0u : std::uint32_t(CMTime::kHasBeenRounded)), a.epoch);
}

}  // namespace

double CMTime::seconds() const { return CMTimeGetSeconds(*this); }

// Equality is by time, not by field: 1/2 equals 500/1000, and the rounding flag is ignored.
bool operator==(const CMTime& a, const CMTime& b) { return CMTimeCompare(a, b) == 0; }

std::strong_ordering operator<=>(const CMTime& a, const CMTime& b) {
    int c = CMTimeCompare(a, b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

CMTime CMTimeMake(std::int64_t value, std::int32_t timescale) {
    // Rejecting zero and negative timescales here lets the arithmetic divide by the timescale and
    // cross-multiply without changing the sign of a comparison.
    if (timescale <= 0) return kCMTimeInvalid;
    return CMTime{value, timescale, CMTime::kValid, 0};
}

CMTime CMTimeMakeWithEpoch(std::int64_t value, std::int32_t timescale, std::int64_t epoch) {
    CMTime t = CMTimeMake(value, timescale);
    if (t.isValid()) t.epoch = epoch;
    return t;
}

CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) return kCMTimeInvalid;
    if (std::isinf(seconds)) return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    double v = seconds * preferredTimescale;
    // The limit lies just below the 64-bit maximum of about 9.22e18, because casting an
    // out-of-range double to an integer is undefined.
    if (v >= 9.2e18) return kCMTimePositiveInfinity;
    if (v <= -9.2e18) return kCMTimeNegativeInfinity;
    double r = std::round(v);
    CMTime t{static_cast<std::int64_t>(r), preferredTimescale, CMTime::kValid, 0};
    // For example, 0.5 s at timescale 3 is 1.5 units, which is stored as 2 and flagged as rounded.
    if (r != v) t.flags |= CMTime::kHasBeenRounded;
    return t;
}

double CMTimeGetSeconds(CMTime t) {
    if (!t.isValid() || (t.flags & CMTime::kIndefinite)) return std::numeric_limits<double>::quiet_NaN();
    if (t.flags & CMTime::kPositiveInfinity) return std::numeric_limits<double>::infinity();
    if (t.flags & CMTime::kNegativeInfinity) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(t.value) / t.timescale;
}

CMTime CMTimeAdd(CMTime a, CMTime b) { return combine(a, b, +1); }
CMTime CMTimeSubtract(CMTime a, CMTime b) { return combine(a, b, -1); }

CMTime CMTimeMultiply(CMTime t, std::int32_t m) { return CMTimeMultiplyByRatio(t, m, 1); }

CMTime CMTimeMultiplyByRatio(CMTime t, std::int32_t m, std::int32_t d) {
    if (!t.isValid() || d == 0) return kCMTimeInvalid;
    if (t.flags & kSpecial) {
        if (t.flags & CMTime::kIndefinite) return t;
        if (m == 0) return kCMTimeInvalid;
        // Only opposite signs of m and d turn an infinity around. Zero times infinity was already
        // rejected as invalid.
        bool flip = (m < 0) != (d < 0);
        if (!flip) return t;
        return (t.flags & CMTime::kPositiveInfinity) ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity;
    }
    i128 num = i128(t.value) * m;
    // When the division is exact the timescale stays: 10/1 times 3/5 gives 30/5 = 6/1.
    if (num % d == 0) return fromWide(num / d, t.timescale, t.flags & CMTime::kHasBeenRounded, t.epoch);
    // Keep exactness by growing the timescale when it fits.
    i128 ts = i128(t.timescale) * (d < 0 ? -d : d);
    // The new timescale uses the size of d, so its sign has to move to the numerator. As an
    // example of growing the timescale, 1/30 times 1/4 becomes 1/120 with no rounding.
    if (d < 0) num = -num;
    if (ts <= std::numeric_limits<std::int32_t>::max())
        return fromWide(num, static_cast<std::int32_t>(ts), t.flags & CMTime::kHasBeenRounded, t.epoch);
    return fromWide(divideRounded(num, d < 0 ? -d : d, CMTimeRoundingMethod::roundHalfAwayFromZero), t.timescale,
                    CMTime::kHasBeenRounded, t.epoch);
}

CMTime CMTimeMultiplyByFloat64(CMTime t, double m) {
    if (!t.isValid()) return kCMTimeInvalid;
    if (t.flags & kSpecial) {
        // A NaN multiplier is not greater than 0, so it falls through to the next test and gives
        // invalid.
        if ((t.flags & CMTime::kIndefinite) || m > 0) return t;
        if (m == 0 || std::isnan(m)) return kCMTimeInvalid;
        return (t.flags & CMTime::kPositiveInfinity) ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity;
    }
    double v = static_cast<double>(t.value) * m;
    if (std::isnan(v)) return kCMTimeInvalid;
    if (v >= 9.2e18) return kCMTimePositiveInfinity;
    if (v <= -9.2e18) return kCMTimeNegativeInfinity;
    double r = std::round(v);
    CMTime out{static_cast<std::int64_t>(r), t.timescale, t.flags, t.epoch};
    if (r != v) out.flags |= CMTime::kHasBeenRounded;
    return out;
}

CMTime CMTimeConvertScale(CMTime t, std::int32_t newTimescale, CMTimeRoundingMethod method) {
    if (!t.isValid() || newTimescale <= 0) return kCMTimeInvalid;
    // Infinite and indefinite times have no units to convert and are returned as they are.
    if (t.flags & kSpecial) return t;
    i128 num = i128(t.value) * newTimescale;
    // Exactness is judged before rounding: 1/3 at timescale 600 is exactly 200, while at 1000 it
    // becomes 333 and is flagged.
    bool exact = num % t.timescale == 0;
    CMTime out =
        fromWide(divideRounded(num, t.timescale, method), newTimescale,
                 (t.flags & CMTime::kHasBeenRounded) | (exact ? 0u : std::uint32_t(CMTime::kHasBeenRounded)), t.epoch);
    return out;
}

CMTime CMTimeAbsoluteValue(CMTime t) {
    if (!t.isValid()) return t;
    if (t.flags & CMTime::kNegativeInfinity) return kCMTimePositiveInfinity;
    if (t.flags & kSpecial) return t;
    if (t.value < 0) {
        // The smallest 64-bit value has no positive counterpart, so negating it would overflow.
        if (t.value == std::numeric_limits<std::int64_t>::min()) return kCMTimePositiveInfinity;
        t.value = -t.value;
    }
    return t;
}

// Compares by kind first, then epoch, then value. A later epoch is greater even when its value is
// smaller.
std::int32_t CMTimeCompare(CMTime a, CMTime b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    // Two times of the same non-numeric kind are equal. Returning here also keeps their zero
    // timescales out of the products below.
    if (ra != 2) return 0;
    if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
    // Cross-multiplying avoids division and rounding; a 64-bit value times a 32-bit timescale
    // needs the wider type.
    i128 l = i128(a.value) * b.timescale, r = i128(b.value) * a.timescale;
    return l < r ? -1 : l > r ? 1 : 0;
}

CMTime CMTimeMinimum(CMTime a, CMTime b) {
    // Invalid ranks lowest and would otherwise win every minimum, so the other operand is
    // returned. On a tie, a is kept.
    if (!a.isValid()) return b;
    if (!b.isValid()) return a;
    return CMTimeCompare(a, b) <= 0 ? a : b;
}

CMTime CMTimeMaximum(CMTime a, CMTime b) {
    if (!a.isValid()) return b;
    if (!b.isValid()) return a;
    return CMTimeCompare(a, b) >= 0 ? a : b;
}

std::string CMTimeCopyDescription(CMTime t) {
    if (!t.isValid()) return "{INVALID}";
    if (t.flags & CMTime::kIndefinite) return "{INDEFINITE}";
    if (t.flags & CMTime::kPositiveInfinity) return "{+INFINITY}";
    if (t.flags & CMTime::kNegativeInfinity) return "{-INFINITY}";
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%lld/%d = %.3f}", static_cast<long long>(t.value), t.timescale, t.seconds());
    return buf;
}

// A negative duration is rejected, and so is one with an epoch, since a duration is a length
// rather than a position. A positive infinite duration is accepted.
bool CMTimeRange::isValid() const {
    return start.isValid() && duration.isValid() && duration.epoch == 0 && CMTimeCompare(duration, kCMTimeZero) >= 0 &&
           !duration.isIndefinite() && !start.isIndefinite();
}

bool CMTimeRange::isEmpty() const { return isValid() && CMTimeCompare(duration, kCMTimeZero) == 0; }

// Any unusable pair is replaced by the one invalid constant, so callers need not handle partly
// valid ranges.
CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration) {
    CMTimeRange r{start, duration};
    return r.isValid() ? r : kCMTimeRangeInvalid;
}

// An end before the start gives a negative duration and therefore an invalid range.
CMTimeRange CMTimeRangeFromTimeToTime(CMTime start, CMTime end) {
    return CMTimeRangeMake(start, CMTimeSubtract(end, start));
}

CMTime CMTimeRangeGetEnd(CMTimeRange r) {
    if (!r.isValid()) return kCMTimeInvalid;
    return CMTimeAdd(r.start, r.duration);
}

bool CMTimeRangeContainsTime(CMTimeRange r, CMTime t) {
    if (!r.isValid() || !t.isNumeric()) return false;
    // The excluded end means that adjoining ranges never share a time and an empty range contains
    // none.
    return CMTimeCompare(t, r.start) >= 0 && CMTimeCompare(t, CMTimeRangeGetEnd(r)) < 0;
}

CMTimeRange CMTimeRangeGetIntersection(CMTimeRange a, CMTimeRange b) {
    if (!a.isValid() || !b.isValid()) return kCMTimeRangeInvalid;
    CMTime s = CMTimeMaximum(a.start, b.start);
    CMTime e = CMTimeMinimum(CMTimeRangeGetEnd(a), CMTimeRangeGetEnd(b));
    // Disjoint or merely touching ranges give an empty range at the later start, not an invalid
    // one. The fallback timescale of 1 covers an infinite start, whose timescale is 0. Overlapping
    // ranges [0, 10) and [5, 15) go on to give start 5 and duration 5.
    if (CMTimeCompare(e, s) <= 0)
        return CMTimeRange{s, CMTimeConvertScale(kCMTimeZero, s.timescale > 0 ? s.timescale : 1)};
    return CMTimeRangeFromTimeToTime(s, e);
}

CMTimeRange CMTimeRangeGetUnion(CMTimeRange a, CMTimeRange b) {
    if (!a.isValid() || !b.isValid()) return kCMTimeRangeInvalid;
    // Spans any gap between the two: [0, 2) and [5, 6) give [0, 6).
    return CMTimeRangeFromTimeToTime(CMTimeMinimum(a.start, b.start),
                                     CMTimeMaximum(CMTimeRangeGetEnd(a), CMTimeRangeGetEnd(b)));
}

CMTime CMTimeClampToRange(CMTime t, CMTimeRange r) {
    if (!r.isValid() || !t.isValid()) return kCMTimeInvalid;
    if (CMTimeCompare(t, r.start) < 0) return r.start;
    CMTime end = CMTimeRangeGetEnd(r);
    // The end itself can be returned, although CMTimeRangeContainsTime does not count it as
    // inside. An indefinite t ranks above numbers, so it clamps to a numeric end.
    if (CMTimeCompare(t, end) > 0) return end;
    return t;
}

}  // namespace av
