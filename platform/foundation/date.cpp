/*
 * Reads the system clock as a Date, measures a date's distance from now and prints dates.
 */
#include "platform/foundation/date.h"

#include <chrono>
#include <iomanip>
#include <ostream>

namespace foundation {

Date Date::now() {
    auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return fromTimeIntervalSince1970(std::chrono::duration<double>(since1970).count());
}

std::ostream& operator<<(std::ostream& os, const Date& d) {
    // std::fixed and the precision stay set on a stream, so the caller's own are restored
    // afterwards.
    auto flags = os.flags();
    auto precision = os.precision();
    os << "Date(" << std::fixed << std::setprecision(3) << d.timeIntervalSinceReferenceDate() << ")";
    os.flags(flags);
    os.precision(precision);
    return os;
}

TimeInterval Date::timeIntervalSinceNow() const { return timeIntervalSince(now()); }

}  // namespace foundation
