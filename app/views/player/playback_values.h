#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

// What the player hosts take from the playback support services: the user-facing error, the
// technical stream details the overlay shows, and the default request headers of a stream.

// One user-facing playback error.
struct PlaybackErrorMessage {
    std::string title;
    std::string description;
    std::vector<std::string> suggestions;
    bool isRetryable = false;
    int currentAttempt = 0;
    int maxAttempts = 0;

    bool operator==(const PlaybackErrorMessage&) const = default;
};

enum class StreamType { hls, transportStream, mp4, matroska, unknown };

struct AudioTrackInfo {
    std::string name;
    std::string language;
    std::optional<int> channels;
    bool operator==(const AudioTrackInfo&) const = default;
};

struct SubtitleTrackInfo {
    std::string name;
    std::string language;
    bool isForced = false;
    bool operator==(const SubtitleTrackInfo&) const = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct StreamInfo {
    StreamType streamType = StreamType::unknown;
    std::optional<int> bitrate;
    std::optional<PixelSize> resolution;
    std::optional<double> framerate;
    std::vector<AudioTrackInfo> audioTracks;
    std::vector<SubtitleTrackInfo> subtitleTracks;
    std::optional<double> duration;
    bool isLive = false;
    std::optional<std::string> hdrLabel;
    std::optional<std::string> videoCodec;
    std::optional<std::string> audioCodec;
    std::optional<std::string> audioRoute;
    std::optional<std::string> decodePath;
    std::optional<std::string> dolbyVisionFallbackReason;
    std::optional<bool> audioCanPassthrough;

    bool operator==(const StreamInfo&) const = default;
};

// The app's request headers for stream requests: always a "User-Agent", plus the browser-like
// Accept-Language, Accept, Connection, Pragma, Cache-Control, DNT and Accept-Encoding entries.
std::unordered_map<std::string, std::string> defaultStreamRequestHeaders();

}  // namespace orvane
