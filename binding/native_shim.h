#pragma once

#include <cstdint>

// The binding's C shim over entry points that some libvlc builds add to the public API: a probe,
// the current medium with its length in one locked step, and the geometry-aware video setup.
// Debian's libvlc 3.0 has none of them: the probe answers false and callers take libvlc's standard
// calls (libvlc_video_set_format_callbacks; libvlc_media_player_get_media with the length).
// Callable from any thread.
extern "C" {

struct libvlc_media_player_t;
struct libvlc_media_t;

struct tesmora_media_and_length {
    libvlc_media_t* media;  // one reference owned by the caller when set
    std::int64_t lengthMs;  // -1 when unknown
};

bool tesmora_has_extended_video_api(void);
// False, changing nothing, without the extended API.
bool tesmora_set_extended_video_callbacks(libvlc_media_player_t* player, void* setup, void* cleanup);
// Resets the record (no medium, length -1); false without the extended API or without a medium.
bool tesmora_current_media_and_length(libvlc_media_player_t* player, tesmora_media_and_length* result);
}

namespace tesmora {
inline bool hasExtendedVideoAPI() { return tesmora_has_extended_video_api(); }
}  // namespace tesmora
