/*
 * Registers the static callbacks on a player with `this` as their opaque pointer, so the object
 * must outlive playback.
 */
#include "binding/vmem_output.h"

#include <vlc/vlc.h>

namespace tesmora {

void VmemOutput::install(libvlc_media_player_t* player) {
    libvlc_video_set_callbacks(player, &VmemOutput::lock, &VmemOutput::unlock, &VmemOutput::display, this);
    libvlc_video_set_format_callbacks(player, &VmemOutput::setup, &VmemOutput::cleanup);
}

std::int64_t VmemOutput::clockUs() { return libvlc_clock(); }

}  // namespace tesmora
