/*
 * Gives player states and events fixed text. An event's text is its kind's name, and a state
 * change also carries its state, worded by the overload for states.
 */
#include "binding/player_event.h"

namespace tesmora {

std::string_view toString(PlayerState state) {
    switch (state) {
        case PlayerState::idle:
            return "idle";
        case PlayerState::opening:
            return "opening";
        case PlayerState::buffering:
            return "buffering";
        case PlayerState::playing:
            return "playing";
        case PlayerState::paused:
            return "paused";
        case PlayerState::stopped:
            return "stopped";
        case PlayerState::stopping:
            return "stopping";
        case PlayerState::error:
            return "error";
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum, such as
    // one made by a cast.
    return "?";
}

std::string toString(const PlayerEvent& e) {
    using K = PlayerEvent::Kind;
    switch (e.kind) {
        case K::mediaChanged:
            return "mediaChanged";
        case K::stateChanged:
            // A string_view cannot be joined to a char array with +, so it is copied into a string
            // first.
            return "stateChanged(" + std::string(toString(e.state)) + ")";
        // The payload is left out here and in the kinds below: progress of 0.4 and of 0.9 give the
        // same text.
        case K::bufferingProgress:
            return "bufferingProgress";
        case K::mediaStopping:
            return "mediaStopping";
        case K::encounteredError:
            return "encounteredError";
        case K::endReached:
            return "endReached";
        case K::timeChanged:
            return "timeChanged";
        case K::positionChanged:
            return "positionChanged";
        case K::seekableChanged:
            return "seekableChanged";
        case K::pausableChanged:
            return "pausableChanged";
        case K::lengthChanged:
            return "lengthChanged";
        case K::voutChanged:
            return "voutChanged";
        case K::tracksChanged:
            return "tracksChanged";
        case K::corked:
            return "corked";
        case K::uncorked:
            return "uncorked";
        case K::muted:
            return "muted";
        case K::unmuted:
            return "unmuted";
        case K::volumeChanged:
            return "volumeChanged";
    }
    // A Kind added without a case above would read "?" in logs and transcripts.
    return "?";
}

}  // namespace tesmora
