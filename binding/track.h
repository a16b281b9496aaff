#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmora {

enum class TrackType : std::uint8_t { audio, video, subtitle, unknown };

std::string_view toString(TrackType type);

// One elementary stream as the native player lists it. Identified by `id` alone: a list refreshed
// after a selection change compares equal element by element although `isSelected` changed.
struct Track {
    std::string id;
    TrackType type = TrackType::unknown;
    std::string name;
    std::int64_t codec = 0;
    std::optional<std::string> language;
    std::optional<std::string> trackDescription;
    bool isSelected = false;
    std::int64_t bitrate = 0;
    std::optional<int> channels;
    std::optional<int> sampleRate;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> frameRate;
    std::optional<std::string> encoding;

    bool operator==(const Track& other) const { return id == other.id; }
};

}  // namespace tesmora

template <>
struct std::hash<tesmora::Track> {
    std::size_t operator()(const tesmora::Track& t) const noexcept { return std::hash<std::string>{}(t.id); }
};
