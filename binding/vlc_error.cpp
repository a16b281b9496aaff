/*
 * Builds the readable text of an error once, when the error is constructed, from its case and
 * payload.
 */
#include "binding/vlc_error.h"

namespace tesmora {

namespace {
std::string describe(VLCError::Case c, const std::string& p) {
    switch (c) {
        case VLCError::Case::instanceCreationFailed:
            return "Failed to create libVLC instance";
        case VLCError::Case::mediaCreationFailed:
            return "Failed to create media from: " + p;
        case VLCError::Case::playbackFailed:
            return "Playback failed: " + p;
        case VLCError::Case::parseFailed:
            return "Media parsing failed: " + p;
        case VLCError::Case::parseTimeout:
            return "Media parsing timed out";
        case VLCError::Case::trackNotFound:
            return "Track not found: " + p;
        case VLCError::Case::invalidState:
            return "Invalid state: " + p;
        case VLCError::Case::invalidInput:
            return "Invalid input: " + p;
        case VLCError::Case::operationFailed:
            // The payload leads here: "Start media discovery" reads as "Start media discovery
            // failed".
            return p + " failed";
    }
    // Reached only by a value outside the enumeration.
    return p;
}
}  // namespace

// describe reads the members, not the moved-from parameter; they are ready because case_ and
// payload_ are declared before description_.
VLCError::VLCError(Case c, std::string payload)
    : case_(c), payload_(std::move(payload)), description_(describe(case_, payload_)) {}

}  // namespace tesmora
