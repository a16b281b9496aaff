#pragma once

#include <functional>
#include <memory>

#include "app/program/live_preview_model.h"
#include "platform/ui/view.h"

namespace ui::images {
class ImagePipeline;
}

namespace orvane {

// The first screen: the Live TV playlist's channels by category, each with its logo and what is
// on now (with how far it has run) and next. Arrow keys move between categories and channels,
// Return opens a channel's details beside the list and plays it full screen in the player that
// `player` builds (none: the details only); Escape in the player goes back to the list.
using ChannelPlayerBuilder = std::function<ui::AnyView(const Channel& channel)>;
ui::AnyView LivePreviewScreen(std::shared_ptr<LivePreviewModel> model,
                              std::shared_ptr<ui::images::ImagePipeline> images, ChannelPlayerBuilder player = nullptr);

}  // namespace orvane
