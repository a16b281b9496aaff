#pragma once

#include <memory>

#include "app/program/live_preview_screen.h"

namespace orvane {

class PlayerEngineSetting;

// The first screen's player: a channel full screen in the unified live player view, on the engine
// stored under "playerEngine" (the engines not built yet play on the libvlc host).
ChannelPlayerBuilder livePreviewPlayer(std::shared_ptr<PlayerEngineSetting> setting = nullptr);

}  // namespace orvane
