/*
 * Turns a programme's start and end into a progress fraction and a display text; neither changes
 * the programme, and the clock is read only by the one-argument overload.
 */
#include "app/services/guide/epg_program_display.h"

#include "platform/dispatch/clock.h"
#include "platform/foundation/date_formatter.h"

namespace orvane {

double programProgress(const EPGProgram& p, foundation::Date now) {
    if (p.startTime > now) return 0;
    // Past this check start <= now < end holds, so the duration is above zero and the division is
    // defined: 50 s into 100 s gives 0.5.
    if (!(p.endTime > now)) return 0;
    double duration = p.endTime - p.startTime;
    double elapsed = now - p.startTime;
    double f = elapsed / duration;
    if (f <= 0) return 0;
    if (f > 1) return 1;
    return f;
}

double programProgress(const EPGProgram& p) { return programProgress(p, dispatch::clock().wallNow()); }

std::string timeRangeText(const EPGProgram& p, std::optional<std::string> localeIdentifier,
                          std::optional<foundation::TimeZone> timeZone) {
    foundation::DateFormatter f;
    if (localeIdentifier) f.setLocaleIdentifier(*localeIdentifier);
    if (timeZone) f.setTimeZone(*timeZone);
    f.setDateStyle(foundation::DateFormatter::Style::none);
    f.setTimeStyle(foundation::DateFormatter::Style::shortStyle);
    return f.string(p.startTime) + " - " + f.string(p.endTime);
}

}  // namespace orvane
