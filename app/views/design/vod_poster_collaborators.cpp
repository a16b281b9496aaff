/*
 * Turns a runtime into the short badge text of a tile and picks the logger for the poster
 * services.
 */
#include "app/views/design/vod_poster_collaborators.h"

#include <string>

#include "app/services/foundation/iptv_logger.h"

namespace orvane {

std::optional<std::string> formatShortDuration(std::optional<double> seconds) {
    // The negated comparison also turns NaN away, which must not reach the integer cast below.
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    const auto s = static_cast<long long>(*seconds);
    if (s < 60) return std::nullopt;
    const long long m = (s / 60) % 60;
    if (s < 3600) return std::to_string(m) + "m";
    return std::to_string(s / 3600) + "h" + std::to_string(m) + "m";
}

const IPTVLogger& PosterArtworkServices::log() const { return logger ? *logger : IPTVLogger::shared(); }

}  // namespace orvane
