#include "platform/foundation/date.h"

#include <chrono>

namespace foundation {

Date Date::now() {
    auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return fromTimeIntervalSince1970(std::chrono::duration<double>(since1970).count());
}

TimeInterval Date::timeIntervalSinceNow() const { return timeIntervalSince(now()); }

}  // namespace foundation
