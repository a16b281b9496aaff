/*
 * Gives each TrackType a fixed lower-case name; a value outside the enumerators falls past the
 * switch to "unknown".
 */
#include "binding/track.h"

namespace tesmora {

std::string_view toString(TrackType type) {
    switch (type) {
        case TrackType::audio:
            return "audio";
        case TrackType::video:
            return "video";
        case TrackType::subtitle:
            return "subtitle";
        case TrackType::unknown:
            return "unknown";
    }
    return "unknown";
}

}  // namespace tesmora
