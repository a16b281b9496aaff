#pragma once

#include <functional>
#include <optional>

#include "app/model/playlist/channel.h"
#include "app/services/livetv/live_tv_types.h"
#include "app/views/livetv/live_programme_scrubber.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace orvane {

// The overlay's now-playing card: the channel's logo and name, the programme on air with its
// times and the live-rewind bar, and, in the wide form, the programme that follows. The wide form
// is drawn on large regular-width screens, the compact one everywhere else. Main thread.
struct LiveTVOverlayNowPlayingCard {
    enum class Form { wide, compact };

    Form form = Form::compact;
    Channel channel;
    foundation::UUID currentStreamChannelId;
    std::optional<StreamInfo> currentStreamInfo;
    bool isLandscape = false;  // compact form only: a wider, shorter card
    bool isPaused = false;
    std::optional<LiveRewindState> rewind;
    std::function<void(double)> onScrub;
    std::function<void(bool)> onScrubbingChanged;
    ui::Color dividerColor = ui::Color::white().opacity(0.22);

    ui::AnyView body() const;

private:
    ui::AnyView programmeLines() const;
};

}  // namespace orvane
