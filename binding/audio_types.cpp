/*
 * Maps the 64-bit integers libvlc uses for stereo and channel-mix settings onto the binding's
 * enums, and those enums onto display text. Numbers without an enumerator become unset instead of
 * failing.
 */
#include "binding/audio_types.h"

namespace tesmora {

StereoMode stereoModeFromLibvlc(std::int64_t value) {
    // The range is tested on the full 64-bit value before the cast, because the enum is one byte
    // wide: 257 would otherwise wrap to 1 and pass for stereo. The gap at 6 falls through to
    // unset.
    if ((value >= 0 && value <= 5) || value == 7) return static_cast<StereoMode>(value);
    return StereoMode::unset;
}

const char* description(StereoMode mode) {
    switch (mode) {
        case StereoMode::unset:
            return "unset";
        case StereoMode::stereo:
            return "stereo";
        case StereoMode::reverseStereo:
            return "reverse stereo";
        case StereoMode::left:
            return "left";
        case StereoMode::right:
            return "right";
        case StereoMode::dolbySurround:
            return "Dolby Surround";
        case StereoMode::mono:
            return "mono";
    }
    return "unset";
}

MixMode mixModeFromLibvlc(std::int64_t value) {
    if (value >= 0 && value <= 5) return static_cast<MixMode>(value);
    return MixMode::unset;
}

const char* description(MixMode mode) {
    switch (mode) {
        case MixMode::unset:
            return "unset";
        case MixMode::stereo:
            return "stereo";
        case MixMode::binaural:
            return "binaural";
        case MixMode::fourPointZero:
            return "4.0";
        case MixMode::fivePointOne:
            return "5.1";
        case MixMode::sevenPointOne:
            return "7.1";
    }
    return "unset";
}

}  // namespace tesmora
