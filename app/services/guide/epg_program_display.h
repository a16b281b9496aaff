#pragma once

// What screens read off a programme besides its fields: how far the airing has got and its time
// range as one text.

#include <optional>
#include <string>

#include "app/model/playlist/epg_program.h"
#include "platform/foundation/time_zone.h"

namespace orvane {

// The elapsed fraction of the airing at `now` (0 to 1): 0 before the start, at the start, and from
// the end on (an ended programme reports 0, not 1).
double programProgress(const EPGProgram& program, foundation::Date now);
// The same at the dispatch clock's current time.
double programProgress(const EPGProgram& program);

// Start and end in the locale's short time style, joined by " - " (no date, even across midnight).
// Without arguments: the process's locale and time zone.
std::string timeRangeText(const EPGProgram& program, std::optional<std::string> localeIdentifier = std::nullopt,
                          std::optional<foundation::TimeZone> timeZone = std::nullopt);

}  // namespace orvane
