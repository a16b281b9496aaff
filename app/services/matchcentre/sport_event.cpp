/*
 * Defines the lookup set of feed status texts, short codes beside full words and both spellings of
 * cancelled, that rule a match out as live.
 */
#include "app/services/matchcentre/sport_event.h"

namespace orvane {

const std::unordered_set<std::string>& SportEvent::notLiveStatuses() {
    static const std::unordered_set<std::string> statuses = {
        "FT",        "AET",       "PEN", "MATCH FINISHED", "FINISHED", "CANCELLED", "CANCELED",
        "POSTPONED", "ABANDONED", "AP",  "AWARDED",        "WO",       "SUSP",      "DELAYED",
    };
    return statuses;
}

}  // namespace orvane
