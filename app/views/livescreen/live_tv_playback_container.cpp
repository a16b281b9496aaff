#include "app/views/livescreen/live_tv_playback_container.h"

#include "platform/ui/ui.h"

namespace orvane {

ui::AnyView LiveTVPlaybackContainerIOS::body() const { return ui::EmptyView(); }

}  // namespace orvane
