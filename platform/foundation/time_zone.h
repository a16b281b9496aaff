#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/date.h"

namespace foundation {

// A time zone: a named zone of the tz database ("Europe/London") or a fixed offset from GMT.
// Backed by ICU's zone data.
class TimeZone {
public:
    // GMT, so that values and maps holding a zone can be default-built.
    TimeZone();

    // A named zone the platform knows, or a fixed-offset identifier ("GMT", "UTC", "GMT+0100",
    // "GMT-05:30", "UTC+1"); nullopt for anything else.
    static std::optional<TimeZone> fromIdentifier(std::string_view identifier);
    // A fixed-offset zone; nullopt beyond 18 hours either way. Its identifier is "GMT" for zero
    // and "GMT+HHMM" / "GMT-HHMM" otherwise ("GMT+HHMMSS" when there are seconds), which
    // fromIdentifier reads back as the same offset.
    static std::optional<TimeZone> fromSecondsFromGMT(int seconds);
    static TimeZone gmt();
    static TimeZone utc();

    // The device's zone (TZ, then /etc/localtime), unless an override is set.
    static TimeZone current();
    // Sets the zone current() answers, for the whole process; nullopt goes back to the device's.
    static void setCurrentOverride(std::optional<TimeZone> zone);

    // Every named zone identifier the platform knows.
    static std::vector<std::string> knownTimeZoneIdentifiers();

    const std::string& identifier() const { return identifier_; }
    // Seconds east of GMT at `date` (daylight saving included).
    int secondsFromGMT(Date date) const;
    int secondsFromGMT() const { return secondsFromGMT(Date::now()); }
    bool isDaylightSavingTime(Date date) const;
    // The offset of a fixed-offset zone; nullopt for a named zone.
    std::optional<int> fixedOffset() const { return fixedOffset_; }

    bool operator==(const TimeZone& o) const { return identifier_ == o.identifier_; }

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    struct Blank {};
    explicit TimeZone(Blank) {}
    std::string identifier_;
    std::optional<int> fixedOffset_;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace foundation

template <>
struct std::hash<foundation::TimeZone> {
    std::size_t operator()(const foundation::TimeZone& z) const noexcept {
        return std::hash<std::string>{}(z.identifier());
    }
};
