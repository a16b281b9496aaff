#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>

namespace foundation {

// Seconds, as a 64-bit float.
using TimeInterval = double;

// An instant, held as seconds since the reference date 2001-01-01T00:00:00Z (the form stored
// documents use for dates).
class Date {
public:
    // Seconds from 1970-01-01T00:00:00Z to the reference date.
    static constexpr TimeInterval timeIntervalBetween1970AndReferenceDate = 978307200.0;

    // The reference date itself. Note: unlike the platform this layer mirrors, the default value is
    // not "now" (values stay deterministic); ask for Date::now() explicitly.
    constexpr Date() = default;

    // The wall clock. Code whose timing is tested takes its time from the dispatch clock instead.
    static Date now();

    static constexpr Date fromTimeIntervalSinceReferenceDate(TimeInterval t) { return Date(t); }
    static constexpr Date fromTimeIntervalSince1970(TimeInterval t) {
        return Date(t - timeIntervalBetween1970AndReferenceDate);
    }
    // Roughly year 1 and year 4001, for "never" and "forever".
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    constexpr TimeInterval timeIntervalSinceReferenceDate() const { return t_; }
    constexpr TimeInterval timeIntervalSince1970() const { return t_ + timeIntervalBetween1970AndReferenceDate; }
    // Positive when this date is later than `other`.
    constexpr TimeInterval timeIntervalSince(const Date& other) const { return t_ - other.t_; }
    TimeInterval timeIntervalSinceNow() const;

    constexpr Date addingTimeInterval(TimeInterval seconds) const { return Date(t_ + seconds); }
    constexpr Date& addTimeInterval(TimeInterval seconds) {
        t_ += seconds;
        return *this;
    }
    constexpr Date operator+(TimeInterval seconds) const { return Date(t_ + seconds); }
    constexpr Date operator-(TimeInterval seconds) const { return Date(t_ - seconds); }
    constexpr Date& operator+=(TimeInterval seconds) { return addTimeInterval(seconds); }
    constexpr Date& operator-=(TimeInterval seconds) { return addTimeInterval(-seconds); }
    constexpr TimeInterval operator-(const Date& other) const { return t_ - other.t_; }

    constexpr bool operator==(const Date&) const = default;
    constexpr auto operator<=>(const Date& o) const { return t_ <=> o.t_; }

private:
    explicit constexpr Date(TimeInterval sinceReferenceDate) : t_(sinceReferenceDate) {}
    TimeInterval t_ = 0;
};

// "Date(<seconds since the reference date>)", for test failure messages and logs.
std::ostream& operator<<(std::ostream& os, const Date& d);

}  // namespace foundation

template <>
struct std::hash<foundation::Date> {
    std::size_t operator()(const foundation::Date& d) const noexcept {
        double t = d.timeIntervalSinceReferenceDate();
        return std::hash<double>{}(t == 0 ? 0.0 : t);  // +0 and -0 are the same instant
    }
};
