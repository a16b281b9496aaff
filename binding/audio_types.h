#pragma once

#include <cstdint>
#include <string>

namespace tesmora {

// libvlc's stereo settings, numbered as libvlc numbers them (6 is unused).
enum class StereoMode : std::uint8_t {
    unset = 0,
    stereo = 1,
    reverseStereo = 2,
    left = 3,
    right = 4,
    dolbySurround = 5,
    mono = 7
};
StereoMode stereoModeFromLibvlc(std::int64_t value);
inline int libvlcValue(StereoMode mode) { return static_cast<int>(mode); }
const char* description(StereoMode mode);

// libvlc's channel-mix settings.
enum class MixMode : std::uint8_t {
    unset = 0,
    stereo = 1,
    binaural = 2,
    fourPointZero = 3,
    fivePointOne = 4,
    sevenPointOne = 5
};
MixMode mixModeFromLibvlc(std::int64_t value);
inline int libvlcValue(MixMode mode) { return static_cast<int>(mode); }
const char* description(MixMode mode);

// An audio output module; `name` selects it.
struct AudioOutput {
    std::string name;
    std::string outputDescription;
    const std::string& id() const { return name; }
    bool operator==(const AudioOutput&) const = default;
};

// A device of an output module; `deviceId` selects it.
struct AudioDevice {
    std::string deviceId;
    std::string deviceDescription;
    const std::string& id() const { return deviceId; }
    bool operator==(const AudioDevice&) const = default;
};

}  // namespace tesmora
