#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/foundation/video_player_engine.h"
#include "platform/combine/published.h"

namespace orvane {

// The engines in the order the settings list them.
inline constexpr std::array<VideoPlayerEngine, 4> allVideoPlayerEngines{
    VideoPlayerEngine::avPlayer, VideoPlayerEngine::veyra, VideoPlayerEngine::vlcPlayer, VideoPlayerEngine::orvanix};

// The engine's name wherever it is named to the user, and the line under it.
std::string displayName(VideoPlayerEngine engine);
std::string engineDescription(VideoPlayerEngine engine);
// The two engines that honour the pause-and-rewind preferences.
bool usesTimeshiftPreferences(VideoPlayerEngine engine);
// The exact, case-sensitive inverse of the raw value.
std::optional<VideoPlayerEngine> videoPlayerEngineFromRaw(std::string_view raw);

// Whether this build has a host for the engine: the libvlc host and the system-player host so far.
bool isEngineHostBuilt(VideoPlayerEngine engine);

// The engine a live view plays: the caller's override, else the configured engine; an engine
// whose host is not built yet plays on the libvlc host.
struct PlayerEngineChoice {
    VideoPlayerEngine requested;
    VideoPlayerEngine hosted;
    bool operator==(const PlayerEngineChoice&) const = default;
};
PlayerEngineChoice choosePlayerEngine(std::optional<VideoPlayerEngine> override, VideoPlayerEngine configured);
// Logs, once per process and engine, that a chosen engine plays on another host.
void noteEngineSubstitution(const PlayerEngineChoice& choice);
// Forgets which substitutions were logged (tests).
void forgetEngineSubstitutionNotes();

// The configured engine as the player views observe it (main executor). The player settings
// object feeds it; a change re-evaluates every live view's choice.
class PlayerEngineSetting : public combine::ObservableObject {
public:
    explicit PlayerEngineSetting(VideoPlayerEngine initial = VideoPlayerEngine::veyra) : playerEngine(this, initial) {}
    combine::Published<VideoPlayerEngine> playerEngine;

    // A missing or unknown stored value, and a removed earlier engine, read as the engine library.
    static VideoPlayerEngine fromStored(const std::optional<std::string>& raw);
};

}  // namespace orvane
