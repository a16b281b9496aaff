/*
 * Builds the bar by turning playback state into icon menus. body() reads the coordinator's current
 * aspect ratio and zoom, looks each up in the text tables of the track menus code, and makes a
 * LiveTVIconMenu whose label speaks the present value and whose choices write back to the
 * coordinator. The track menus come first and the preferences gear last, and all of them get the
 * same onPressed. A label or check mark is as fresh as the last run of body().
 */
#include "app/views/liveoverlay/live_tv_player_icon_bar.h"

#include <string>
#include <string_view>

#include "app/services/playback/player_configuration.h"
#include "app/views/liveoverlay/live_tv_preferences_menu.h"
#include "app/views/liveoverlay/live_tv_track_menus.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// A localised "<key>%@" text filled with a short label (the short labels are not translated).
std::string announced(std::string_view key, std::string_view shortLabel) {
    // A translation that lacks the placeholder is returned unchanged, so the label loses the value
    // but is still spoken.
    std::string text = foundation::Bundle::main().localizedString(key);
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, shortLabel);
    return text;
}

}  // namespace

AnyView LiveTVPlayerIconBar::body() const {
    const auto& coordinator = playbackCoordinator.get();
    std::vector<AnyView> items;
    // LiveTVTrackMenusIOS uses its controller without a null check, so it must not be built when
    // there is none.
    if (liveTVController)
        items.push_back(AnyView(LiveTVTrackMenusIOS{liveTVController, sharedAVPlayerSubtitleState(), onPressed}));

    const auto& aspect = liveTVAspectRatioText(coordinator->aspectRatioMode.get());
    items.push_back(AnyView(LiveTVIconMenu{"aspectratio",
                                           announced("Aspect Ratio, %@", aspect.title),
                                           {liveTVAspectRatioChoices(coordinator)},
                                           false,
                                           onPressed,
                                           {},
                                           {}}));

    // The icon comes from the mode's table entry, so unlike the aspect ratio symbol it can change
    // with the mode.
    const auto& zoom = liveTVZoomText(coordinator->zoomMode.get());
    items.push_back(AnyView(LiveTVIconMenu{std::string(zoom.systemImage),
                                           announced("Zoom, %@", zoom.title),
                                           {liveTVZoomChoices(coordinator)},
                                           false,
                                           onPressed,
                                           {},
                                           {}}));

    items.push_back(AnyView(LiveTVPlayerPreferencesMenu{PlayerConfiguration::shared(), onPressed}));
    return HStack(HStackOptions{.alignment = VerticalAlignment::center, .spacing = 8}, std::move(items));
}

}  // namespace orvane
