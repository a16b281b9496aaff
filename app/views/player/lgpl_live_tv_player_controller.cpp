/*
 * Copies the toRaw name of a zoom or aspect-ratio mode into a string.
 */
#include "app/views/player/lgpl_live_tv_player_controller.h"

namespace orvane {

std::string caseName(VideoZoomMode mode) { return std::string(toRaw(mode)); }

std::string caseName(VideoAspectRatioMode mode) { return std::string(toRaw(mode)); }

}  // namespace orvane
