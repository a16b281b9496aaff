#include "binding/native_shim.h"

extern "C" {

// The linked libvlc (Debian's 3.0) has no extension entry points.
bool tesmora_has_extended_video_api(void) { return false; }

bool tesmora_set_extended_video_callbacks(libvlc_media_player_t*, void*, void*) {
    // Without the extended setup there is nothing to set: the caller installs the standard one.
    return false;
}

bool tesmora_current_media_and_length(libvlc_media_player_t*, tesmora_media_and_length* result) {
    if (!result) return false;
    result->media = nullptr;
    result->lengthMs = -1;
    return false;
}
}
