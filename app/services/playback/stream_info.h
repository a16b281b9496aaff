#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The container kind of a live source.
enum class StreamType { hls, transportStream, mp4, matroska, unknown };

// From a container or demuxer format name ("hls", "mpegts", "mov,mp4,m4a,3gp,3g2,mj2"); a name
// listing several members is classified by the first test that hits, in a fixed order.
StreamType streamTypeFromFormatName(std::string_view formatName);

struct AudioTrackInfo {
    std::string name;
    std::string language;         // empty when the engine has none
    std::optional<int> channels;  // none when unknown or below 1
    bool operator==(const AudioTrackInfo&) const = default;
};

struct SubtitleTrackInfo {
    std::string name;
    std::string language;
    bool isForced = false;
    bool operator==(const SubtitleTrackInfo&) const = default;
};

// A picture size in pixels.
struct VideoSize {
    double width = 0;
    double height = 0;
    bool operator==(const VideoSize&) const = default;
};

// What is playing on a live channel, as an engine describes it to the live screens.
struct StreamInfo {
    static constexpr const char* updatedNotification = "com.Orvane.streamInfoUpdated";
    static constexpr const char* streamInfoKey = "streamInfo";
    static constexpr const char* channelIdKey = "channelId";

    StreamType streamType = StreamType::unknown;
    std::optional<int> bitrate;  // bits per second
    std::optional<VideoSize> resolution;
    std::optional<double> framerate;
    std::vector<AudioTrackInfo> audioTracks;
    std::vector<SubtitleTrackInfo> subtitleTracks;
    std::optional<double> duration;  // none for live sources
    bool isLive = false;
    std::optional<std::string> hdrLabel;  // "HDR10", "HDR10+", "Dolby Vision", "HLG"
    std::optional<std::string> videoCodec;
    std::optional<std::string> audioCodec;
    std::optional<std::string> audioRoute;
    std::optional<std::string> decodePath;  // "Hardware" or "Software"
    std::optional<std::string> dolbyVisionFallbackReason;
    std::optional<bool> audioCanPassthrough;

    // The optional fields as producers fill them from raw engine numbers: absent unless the value
    // is usable (a positive bitrate and frame rate, both sides of the picture at least 1).
    static std::optional<int> bitrateIfPositive(long long bitsPerSecond);
    static std::optional<VideoSize> resolutionIfValid(double width, double height);
    static std::optional<double> framerateIfPositive(double framesPerSecond);

    bool operator==(const StreamInfo&) const = default;
};

}  // namespace orvane
