/*
 * Holds the texts shown for the engines and settles which engine really hosts playback. An
 * override or the configured engine goes into choosePlayerEngine, which keeps it when
 * isEngineHostBuilt accepts it and falls back to the libvlc host otherwise; noteEngineSubstitution
 * takes the resulting pair and logs a mismatch. The set of engines already logged is process-wide
 * and guarded by a mutex, so that part may be called from several threads.
 */
#include "app/views/player/video_player_engine_details.h"

#include <mutex>
#include <set>

#include "app/services/foundation/iptv_logger.h"

namespace orvane {

std::string displayName(VideoPlayerEngine engine) {
    switch (engine) {
        case VideoPlayerEngine::avPlayer:
            return "AVPlayer (Apple Native)";
        case VideoPlayerEngine::veyra:
            return "VeyraEngine";
        case VideoPlayerEngine::vlcPlayer:
            return "VLC (Experimental)";
        case VideoPlayerEngine::orvanix:
            return "Orvanix Player";
    }
    // Reached for a value outside the enumerators, such as one cast from an integer. Without a
    // default case, compilers can warn when a new engine lacks its text.
    return {};
}

std::string engineDescription(VideoPlayerEngine engine) {
    switch (engine) {
        case VideoPlayerEngine::avPlayer:
            return "Native Apple player with Picture-in-Picture support and optimal tvOS integration";
        case VideoPlayerEngine::veyra:
            return "Plays almost any format — MKV, AVI, WMV, RealMedia and more — with Dolby Vision, Atmos, Picture in "
                   "Picture and scrub previews";
        case VideoPlayerEngine::vlcPlayer:
            return "libVLC engine with broad stream compatibility and pause & rewind support";
        case VideoPlayerEngine::orvanix:
            return "Orvanix's in-house engine — fastest channel start, with Dolby Vision and Dolby Atmos passed "
                   "through untouched";
    }
    return {};
}

bool usesTimeshiftPreferences(VideoPlayerEngine engine) {
    return engine == VideoPlayerEngine::veyra || engine == VideoPlayerEngine::orvanix;
}

std::optional<VideoPlayerEngine> videoPlayerEngineFromRaw(std::string_view raw) {
    return fromRaw<VideoPlayerEngine>(raw);
}

bool isEngineHostBuilt(VideoPlayerEngine engine) {
    return engine == VideoPlayerEngine::vlcPlayer || engine == VideoPlayerEngine::avPlayer;
}

PlayerEngineChoice choosePlayerEngine(std::optional<VideoPlayerEngine> override, VideoPlayerEngine configured) {
    const VideoPlayerEngine requested = override.value_or(configured);
    // Both values are kept so that a caller can tell a substitution from a plain choice: veyra
    // gives {veyra, vlcPlayer}, avPlayer gives {avPlayer, avPlayer}.
    return {requested, isEngineHostBuilt(requested) ? requested : VideoPlayerEngine::vlcPlayer};
}

namespace {
std::mutex gNotedLock;
std::set<VideoPlayerEngine> gNoted;
}  // namespace

void forgetEngineSubstitutionNotes() {
    std::lock_guard guard(gNotedLock);
    gNoted.clear();
}

void noteEngineSubstitution(const PlayerEngineChoice& choice) {
    if (choice.requested == choice.hosted) return;
    auto& lock = gNotedLock;
    auto& noted = gNoted;
    {
        std::lock_guard guard(lock);
        // insert reports false when the engine is already in the set, which ends a repeated note
        // here. The inner scope releases the lock before the log call.
        if (!noted.insert(choice.requested).second) return;
    }
    IPTVLogger::shared().streamingLogger.info("Player engine " + std::string(toRaw(choice.requested)) +
                                              " is not built yet; playing on the libvlc host");
}

VideoPlayerEngine PlayerEngineSetting::fromStored(const std::optional<std::string>& raw) {
    if (!raw) return VideoPlayerEngine::veyra;
    return videoPlayerEngineFromRaw(*raw).value_or(VideoPlayerEngine::veyra);
}

}  // namespace orvane
