#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/model/playlist/raw_value_coding.h"
#include "app/model/playlist/raw_values.h"

namespace orvane {

class Hasher;

// Picture-quality class of a channel.
enum class StreamQuality { sd, hd, fullHD, uhd4K, uhd8K, unknown };

template <>
struct RawValues<StreamQuality> {
    static constexpr std::string_view typeName = "StreamQuality";
    static constexpr std::array<std::pair<StreamQuality, std::string_view>, 6> table{{
        {StreamQuality::sd, "SD"},
        {StreamQuality::hd, "HD"},
        {StreamQuality::fullHD, "Full HD"},
        {StreamQuality::uhd4K, "4K UHD"},
        {StreamQuality::uhd8K, "8K UHD"},
        {StreamQuality::unknown, "Unknown"},
    }};
};

// The class a resolution attribute names ("1920x1080", "4K", "720p", ...); nullopt, not
// `unknown`, when the text names none.
std::optional<StreamQuality> streamQualityFrom(std::string_view resolution);

// An audio track a playlist entry announces.
struct AudioTrack {
    std::string id;
    std::string language;
    std::optional<std::string> codec;
    std::optional<std::int64_t> channels;
    std::optional<std::int64_t> bitrate;

    auto fields() const { return std::tie(id, language, codec, channels, bitrate); }
    bool operator==(const AudioTrack& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static AudioTrack decode(foundation::Decoder& decoder);
};

// A subtitle track a playlist entry announces.
struct SubtitleTrack {
    std::string id;
    std::string language;
    std::optional<std::string> format;
    bool isForced = false;
    bool isDefault = false;

    auto fields() const { return std::tie(id, language, format, isForced, isDefault); }
    bool operator==(const SubtitleTrack& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static SubtitleTrack decode(foundation::Decoder& decoder);
};

// Technical description of one copy of a title, with the score copies are ranked by.
struct QualityInfo {
    std::optional<std::string> resolution;
    std::optional<std::int64_t> bitrate;  // kbit/s
    std::optional<std::string> videoCodec;
    std::optional<std::string> audioCodec;

    // Higher is better: resolution class, plus the bitrate as it stands, plus a modern-codec bonus.
    // Saturates at the ends of the 64-bit range rather than wrapping.
    std::int64_t qualityScore() const;

    auto fields() const { return std::tie(resolution, bitrate, videoCodec, audioCodec); }
    bool operator==(const QualityInfo& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static QualityInfo decode(foundation::Decoder& decoder);
};

}  // namespace orvane

template <>
struct std::hash<orvane::AudioTrack> {
    std::size_t operator()(const orvane::AudioTrack& v) const noexcept;
};
template <>
struct std::hash<orvane::SubtitleTrack> {
    std::size_t operator()(const orvane::SubtitleTrack& v) const noexcept;
};
template <>
struct std::hash<orvane::QualityInfo> {
    std::size_t operator()(const orvane::QualityInfo& v) const noexcept;
};
