/*
 * Turns durations into millisecond and microsecond counts, clock text and range-checked integers.
 * durationUnits does the shared arithmetic; formatClock prints its saturated result, whereas
 * checkedMilliseconds turns the overflow flag into a thrown VLCError. The narrower checks build on
 * the wider ones, so the first rule broken decides the message.
 */
#include "binding/conversions.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "binding/vlc_error.h"

namespace tesmora {
namespace {

constexpr std::int64_t kAttoPerSecond = 1'000'000'000'000'000'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

VLCError invalid(std::string_view name, std::string_view rule) {
    return VLCError::invalidInput(std::string(name) + std::string(rule));
}

}  // namespace

Duration Duration::fromSeconds(double seconds) {
    const double whole = std::trunc(seconds);
    const double rest = seconds - whole;
    // Written as a negated comparison so that NaN lands here too, and comes out as the maximum.
    // The limit lies just under the largest 64-bit integer, about 9.223e18, which keeps the cast
    // below in range.
    if (!(std::fabs(whole) < 9.2e18)) return Duration{whole < 0 ? kMin : kMax, 0};
    return Duration{static_cast<std::int64_t>(whole),
                    static_cast<std::int64_t>(std::llround(rest * 1e9)) * 1'000'000'000};
}

// Converts the two parts separately and adds them: 1 s and 5*10^17 attoseconds at 1000 units per
// second give 1000 + 5*10^17 / 10^15 = 1500. The product and the sum can each overflow, so both
// are checked. unitsPerSecond must not be zero, as it is a divisor.
UnitCount durationUnits(Duration d, std::int64_t unitsPerSecond) {
    std::int64_t whole = 0;
    if (__builtin_mul_overflow(d.seconds, unitsPerSecond, &whole)) return {d.seconds >= 0 ? kMax : kMin, true};
    const std::int64_t fraction = d.attoseconds / (kAttoPerSecond / unitsPerSecond);
    std::int64_t sum = 0;
    if (__builtin_add_overflow(whole, fraction, &sum)) return {fraction >= 0 ? kMax : kMin, true};
    return {sum, false};
}

UnitCount durationMilliseconds(Duration d) { return durationUnits(d, 1000); }
UnitCount durationMicroseconds(Duration d) { return durationUnits(d, 1'000'000); }

std::string formatClock(Duration d) {
    const std::int64_t ms = durationMilliseconds(d).value;
    // The magnitude in whole seconds; the minimum's magnitude does not fit, so divide first.
    const std::uint64_t magnitude =
        ms < 0 ? static_cast<std::uint64_t>(-(ms / 1000)) : static_cast<std::uint64_t>(ms / 1000);
    const char* sign = ms < 0 ? "-" : "";
    // For 3725 s this gives h = 1, m = 125 / 60 = 2 and s = 5, printed as "1:02:05"; 125 s stays
    // below the hour and prints as "2:05".
    const std::uint64_t h = magnitude / 3600, m = (magnitude % 3600) / 60, s = magnitude % 60;
    char text[48];
    if (magnitude < 3600)
        std::snprintf(text, sizeof text, "%s%llu:%02llu", sign, static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    else
        std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu", sign, static_cast<unsigned long long>(h),
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    return text;
}

std::int64_t checkedMilliseconds(Duration d, std::string_view name) {
    const UnitCount ms = durationMilliseconds(d);
    // Overflow is tested before the sign, so a hugely negative duration is reported as out of
    // range, not as negative. A negative span shorter than a millisecond has already been
    // truncated to 0 and passes.
    if (ms.overflow) throw invalid(name, " is outside the supported millisecond range");
    if (ms.value < 0) throw invalid(name, " must be non-negative");
    return ms.value;
}

std::int32_t checkedInt32Milliseconds(Duration d, std::string_view name) {
    const std::int64_t ms = checkedMilliseconds(d, name);
    // Only the upper bound is left to test, since checkedMilliseconds has rejected negative
    // values.
    if (ms > std::numeric_limits<std::int32_t>::max()) throw invalid(name, " must fit in 2147483647 milliseconds");
    return static_cast<std::int32_t>(ms);
}

std::uint32_t checkedUInt32(std::int64_t value, std::string_view name) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw invalid(name, " must be in 0...4294967295");
    return static_cast<std::uint32_t>(value);
}

std::int32_t checkedInt32(std::int64_t value, std::string_view name) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw invalid(name, " must fit in Int32");
    return static_cast<std::int32_t>(value);
}

std::int32_t checkedNonNegativeInt32(std::int64_t value, std::string_view name) {
    // The width rule comes first: -5 fails as negative, but -2^40 fails as not fitting in Int32.
    const std::int32_t v = checkedInt32(value, name);
    if (v < 0) throw invalid(name, " must be non-negative");
    return v;
}

}  // namespace tesmora
