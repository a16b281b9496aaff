/*
 * Turns identifiers, second counts and the host's settings into zones backed by ICU, and answers
 * offset questions about them. Text that reads as a GMT or UTC offset goes to the fixed-offset
 * builder, and other names are looked up in ICU. The current zone is tried in order: a
 * process-wide override kept behind a mutex, the TZ variable, the host zone ICU detects, then GMT.
 * Copies of a zone share one immutable ICU object.
 */
#include "platform/foundation/time_zone.h"

#include <unicode/simpletz.h>
#include <unicode/strenum.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/icu_support.h"

namespace foundation {

namespace {

constexpr int kMaxOffset = 18 * 3600;

// The lock and the slot are function-local statics, built on first use, so they also work when
// called while other globals are being initialised. Hold the lock for each access to the slot.
std::mutex& overrideLock() {
    static std::mutex m;
    return m;
}
std::optional<TimeZone>& overrideSlot() {
    static std::optional<TimeZone> z;
    return z;
}

bool allDigits(std::string_view s) {
    // Empty text is refused so that std::stoi, which throws when it finds no digits, is not
    // reached for "GMT+".
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "GMT", "UTC" alone, or followed by a sign and H, HH, HHMM, HHMMSS, H:MM, HH:MM or HH:MM:SS.
std::optional<int> parseFixedOffset(std::string_view id) {
    if (id.substr(0, 3) != "GMT" && id.substr(0, 3) != "UTC") return std::nullopt;
    auto rest = id.substr(3);
    if (rest.empty()) return 0;
    int sign = rest[0] == '+' ? 1 : rest[0] == '-' ? -1 : 0;
    if (!sign) return std::nullopt;
    rest.remove_prefix(1);
    int h = 0, m = 0, s = 0;
    if (rest.find(':') != std::string_view::npos) {
        auto c1 = rest.find(':');
        auto hh = rest.substr(0, c1);
        auto tail = rest.substr(c1 + 1);
        auto c2 = tail.find(':');
        auto mm = tail.substr(0, c2);
        // A second colon with nothing after it leaves ss empty but c2 set, so "GMT+01:00:" fails
        // the size test below, while "GMT-05:30" has no c2 and gives -(5*3600 + 30*60) = -19800.
        std::string_view ss = c2 == std::string_view::npos ? std::string_view() : tail.substr(c2 + 1);
        if (!allDigits(hh) || hh.size() > 2 || mm.size() != 2 || !allDigits(mm)) return std::nullopt;
        if (c2 != std::string_view::npos && (ss.size() != 2 || !allDigits(ss))) return std::nullopt;
        h = std::stoi(std::string(hh));
        m = std::stoi(std::string(mm));
        s = ss.empty() ? 0 : std::stoi(std::string(ss));
    } else {
        if (!allDigits(rest)) return std::nullopt;
        std::string d(rest);
        // Three or five digits are ambiguous ("123" could be 1:23 or 12:3), so they are refused.
        switch (d.size()) {
            case 1:
            case 2:
                h = std::stoi(d);
                break;
            case 4:
                h = std::stoi(d.substr(0, 2));
                m = std::stoi(d.substr(2));
                break;
            case 6:
                h = std::stoi(d.substr(0, 2));
                m = std::stoi(d.substr(2, 2));
                s = std::stoi(d.substr(4));
                break;
            default:
                return std::nullopt;
        }
    }
    // Hours need no check of their own: the limit on the total catches them, as 25 hours make
    // 90000, above 64800.
    if (m > 59 || s > 59) return std::nullopt;
    int total = sign * (h * 3600 + m * 60 + s);
    if (total > kMaxOffset || total < -kMaxOffset) return std::nullopt;
    return total;
}

std::string fixedIdentifier(int seconds) {
    if (seconds == 0) return "GMT";
    // The sign is printed separately, because dividing a negative count would lose it below one
    // hour: -1800 becomes "GMT-0030".
    int a = seconds < 0 ? -seconds : seconds;
    char buf[32];
    if (a % 60)
        std::snprintf(buf, sizeof buf, "GMT%c%02d%02d%02d", seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60, a % 60);
    else
        std::snprintf(buf, sizeof buf, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return buf;
}

}  // namespace

TimeZone::TimeZone() : TimeZone(gmt()) {}

std::optional<TimeZone> TimeZone::fromSecondsFromGMT(int seconds) {
    if (seconds > kMaxOffset || seconds < -kMaxOffset) return std::nullopt;
    TimeZone z{Blank{}};
    z.identifier_ = fixedIdentifier(seconds);
    z.fixedOffset_ = seconds;
    // Offset questions are answered from fixedOffset_, but impl() dereferences impl_, so the ICU
    // zone has to be filled in as well.
    auto impl = std::make_shared<Impl>();
    impl->zone = std::make_unique<icu::SimpleTimeZone>(seconds * 1000, icu_support::toUnicode(z.identifier_));
    z.impl_ = std::move(impl);
    return z;
}

std::optional<TimeZone> TimeZone::fromIdentifier(std::string_view identifier) {
    if (identifier.empty()) return std::nullopt;
    // Plain "GMT" and "UTC" skip the offset parser, which would read both as 0 and rename "UTC" to
    // "GMT".
    if (identifier != "GMT" && identifier != "UTC") {
        if (auto offset = parseFixedOffset(identifier)) return fromSecondsFromGMT(*offset);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    icu::TimeZone::getCanonicalID(icu_support::toUnicode(identifier), canonical, isSystemID, status);
    // Checked before creating the zone, because createTimeZone answers an unknown name with a
    // GMT-like zone instead of null.
    if (U_FAILURE(status) || !isSystemID) return std::nullopt;
    // The Blank constructor is required: the default one calls gmt(), which comes back here.
    TimeZone z{Blank{}};
    // The caller's spelling is kept, not ICU's canonical one, so two aliases of one zone compare
    // unequal.
    z.identifier_ = std::string(identifier);
    auto impl = std::make_shared<Impl>();
    impl->zone.reset(icu::TimeZone::createTimeZone(icu_support::toUnicode(identifier)));
    if (!impl->zone) return std::nullopt;
    z.impl_ = std::move(impl);
    return z;
}

TimeZone TimeZone::gmt() {
    static const TimeZone zone = *fromIdentifier("GMT");
    return zone;
}
TimeZone TimeZone::utc() {
    static const TimeZone zone = *fromIdentifier("UTC");
    return zone;
}

TimeZone TimeZone::current() {
    {
        // The braces release the lock before the slower environment and host lookups.
        std::lock_guard g(overrideLock());
        if (overrideSlot()) return *overrideSlot();
    }
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view id = tz;
        if (id[0] == ':') id.remove_prefix(1);
        if (auto z = fromIdentifier(id)) return *z;
    }
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (host) {
        icu::UnicodeString id;
        host->getID(id);
        if (auto z = fromIdentifier(icu_support::toUTF8(id))) return *z;
    }
    return gmt();
}

void TimeZone::setCurrentOverride(std::optional<TimeZone> zone) {
    std::lock_guard g(overrideLock());
    overrideSlot() = std::move(zone);
}

std::vector<std::string> TimeZone::knownTimeZoneIdentifiers() {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) return out;
    while (const icu::UnicodeString* id = ids->snext(status)) {
        if (U_FAILURE(status)) break;
        out.push_back(icu_support::toUTF8(*id));
    }
    return out;
}

int TimeZone::secondsFromGMT(Date date) const {
    if (fixedOffset_) return *fixedOffset_;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false argument says the date is a GMT instant, not local wall time. Both results are
    // milliseconds: New York in July gives (-18000000 + 3600000) / 1000 = -14400.
    impl_->zone->getOffset(icu_support::toUDate(date), false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
    if (fixedOffset_) return false;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    impl_->zone->getOffset(icu_support::toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

}  // namespace foundation
