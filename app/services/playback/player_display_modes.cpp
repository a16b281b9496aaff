/*
 * Stores and looks up zoom and aspect mode names for the live and vod players in the active
 * profile's defaults. The four public functions only pick a key through read() or write(). Both
 * look up the active profile on each call, so a profile switch takes effect without any reload.
 */
#include "app/services/playback/player_display_modes.h"

#include "app/services/playback/profile_scope.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {

// For example, live with zoom set gives "playerDisplay.live.zoom", and vod without it gives
// "playerDisplay.vod.aspect".
std::string keyName(PlayerDisplayKind kind, bool zoom) {
    return std::string("playerDisplay.") + (kind == PlayerDisplayKind::live ? "live" : "vod") +
           (zoom ? ".zoom" : ".aspect");
}

std::optional<std::string> read(PlayerDisplayKind kind, bool zoom) {
    auto defaults = ProfileDefaults::active();
    if (auto mode = defaults.store->string(defaults.key(keyName(kind, zoom)))) return mode;
    // The live player's modes were once kept app-wide; they still answer until a profile has its own.
    if (kind == PlayerDisplayKind::live)
        return foundation::UserDefaults::standard().string(zoom ? "liveTVPlayer.zoomMode" : "liveTVPlayer.aspectMode");
    return std::nullopt;
}

// Writes only the profile's own key. The app-wide live keys stay as they are, so other profiles
// still fall back to them.
void write(const std::string& mode, PlayerDisplayKind kind, bool zoom) {
    auto defaults = ProfileDefaults::active();
    defaults.store->set(defaults.key(keyName(kind, zoom)), mode);
}

}  // namespace

std::optional<std::string> playerDisplayZoomMode(PlayerDisplayKind kind) { return read(kind, true); }
std::optional<std::string> playerDisplayAspectMode(PlayerDisplayKind kind) { return read(kind, false); }
void setPlayerDisplayZoomMode(const std::string& mode, PlayerDisplayKind kind) { write(mode, kind, true); }
void setPlayerDisplayAspectMode(const std::string& mode, PlayerDisplayKind kind) { write(mode, kind, false); }

}  // namespace orvane
