#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_values.h"

namespace orvane {

// The playback engines; the raw value is what "playerEngine" holds in every defaults domain.
enum class VideoPlayerEngine { avPlayer, veyra, vlcPlayer, orvanix };

template <>
struct RawValues<VideoPlayerEngine> {
    static constexpr std::string_view typeName = "VideoPlayerEngine";
    static constexpr std::array<std::pair<VideoPlayerEngine, std::string_view>, 4> table{{
        {VideoPlayerEngine::avPlayer, "AVPlayer"},
        {VideoPlayerEngine::veyra, "VeyraEngine"},
        {VideoPlayerEngine::vlcPlayer, "VLCPlayer"},
        {VideoPlayerEngine::orvanix, "OrvanixPlayer"},
    }};
};

// The shared player configuration, as the opt-in helpers use it (main thread).
class PlayerConfiguring {
public:
    virtual ~PlayerConfiguring() = default;
    virtual VideoPlayerEngine playerEngine() const = 0;
    virtual void setPlayerEngine(VideoPlayerEngine engine) = 0;
    // Stores the engine for the active profile, then in the standard domain.
    virtual void persistPlayerEngine() = 0;
};

}  // namespace orvane
