#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tesmora {

// A span of time as whole seconds and attoseconds (10^-18 s) with the same sign, wide enough for
// any duration a caller can name (2^62 s included), so that conversions can report overflow
// instead of wrapping.
struct Duration {
    std::int64_t seconds = 0;
    std::int64_t attoseconds = 0;  // |attoseconds| < 10^18, same sign as seconds

    static Duration fromSeconds(double seconds);
    template <class Rep, class Period>
    static Duration from(std::chrono::duration<Rep, Period> d) {
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
        const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
        return Duration{whole.count(), rest.count() * 1'000'000'000};
    }
};

// A count of libvlc units with a flag set when the duration did not fit (the count is then the
// saturated 64-bit limit in the duration's direction).
struct UnitCount {
    std::int64_t value = 0;
    bool overflow = false;
    bool operator==(const UnitCount&) const = default;
};

// Whole units (truncated toward zero) of a duration; unitsPerSecond divides 10^18.
UnitCount durationUnits(Duration d, std::int64_t unitsPerSecond);
UnitCount durationMilliseconds(Duration d);
UnitCount durationMicroseconds(Duration d);

// "m:ss" below an hour, "h:mm:ss" from an hour, with a leading "-" for negative durations.
std::string formatClock(Duration d);

// Argument checks before values reach libvlc. Each throws VLCError::invalidInput with the
// argument's name followed by a fixed text; the checks run in the order their rules are listed.
std::int64_t checkedMilliseconds(Duration d, std::string_view name);
std::int32_t checkedInt32Milliseconds(Duration d, std::string_view name);
std::uint32_t checkedUInt32(std::int64_t value, std::string_view name);
std::int32_t checkedInt32(std::int64_t value, std::string_view name);
std::int32_t checkedNonNegativeInt32(std::int64_t value, std::string_view name);

}  // namespace tesmora
