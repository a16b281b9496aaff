#include "app/views/liveoverlay/live_tv_player_icon_bar.h"

#include "platform/ui/ui.h"

namespace orvane {

ui::AnyView LiveTVPlayerIconBar::body() const { return ui::HStack({}); }

}  // namespace orvane
