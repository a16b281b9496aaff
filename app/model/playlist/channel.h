#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/model/playlist/boxed_optional.h"
#include "app/model/playlist/epg_program.h"
#include "app/model/playlist/track_descriptors.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

class Hasher;

// A channel's logo: a symbol shown when there is no picture, the picture's address and a
// cached copy on disk. The address is boxed: a parsed URL is several hundred bytes and most
// channels of a big list have no logo.
struct ChannelLogo {
    std::string systemImage;
    BoxedOptional<foundation::URL> remoteURL;
    std::optional<std::string> cachedImagePath;

    auto fields() const { return std::tie(systemImage, remoteURL, cachedImagePath); }
    bool operator==(const ChannelLogo& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static ChannelLogo decode(foundation::Decoder& decoder);
};

// Request headers a stream needs.
struct ChannelHTTPHeaders {
    std::optional<std::string> referrer;
    std::optional<std::string> userAgent;
    std::optional<std::string> origin;

    // "User-Agent", "Referer" and "Origin" for each value that is present and not empty, as is.
    std::unordered_map<std::string, std::string> headerFields() const;
    bool hasAnyHeader() const;

    auto fields() const { return std::tie(referrer, userAgent, origin); }
    bool operator==(const ChannelHTTPHeaders& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static ChannelHTTPHeaders decode(foundation::Decoder& decoder);
};

// Catch-up attributes as the source wrote them; the catch-up URL builder interprets them.
struct CatchupInfo {
    std::optional<std::string> type;
    std::optional<std::string> source;
    std::optional<std::string> days;
    std::optional<std::string> correction;

    auto fields() const { return std::tie(type, source, days, correction); }
    bool operator==(const CatchupInfo& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static CatchupInfo decode(foundation::Decoder& decoder);
};

// Language, country, quality, codec, aspect ratio and announced tracks of a channel.
struct ChannelMetadata {
    std::optional<std::string> language;
    std::optional<std::string> country;
    std::optional<StreamQuality> quality;
    std::optional<std::string> codec;
    std::optional<std::string> aspectRatio;
    std::vector<AudioTrack> audioTracks;
    std::vector<SubtitleTrack> subtitleTracks;

    auto fields() const {
        return std::tie(language, country, quality, codec, aspectRatio, audioTracks, subtitleTracks);
    }
    bool operator==(const ChannelMetadata& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static ChannelMetadata decode(foundation::Decoder& decoder);
};

// One live channel as every source yields it. Identity (lists, selections) is `id` alone;
// equality and hash take all nineteen fields, the attached programmes included. The large,
// mostly absent parts (programmes, catch-up attributes, request headers) are boxed so that lists
// of hundreds of thousands of channels stay compact.
struct Channel {
    foundation::UUID id;
    std::int64_t number = 0;
    std::string name;
    ChannelLogo logo;
    std::string category;
    std::string streamUrl;
    std::optional<std::string> epgId;
    ChannelMetadata metadata;
    bool supportsCatchup = false;
    std::int64_t catchupDays = 0;
    std::optional<std::int64_t> streamId;
    std::optional<std::string> timeshift;
    BoxedOptional<CatchupInfo> catchup;
    std::optional<std::string> tvgRec;
    std::optional<std::string> epgParams;
    BoxedOptional<ChannelHTTPHeaders> httpHeaders;
    bool isAdult = false;
    BoxedOptional<EPGProgram> currentProgram;
    BoxedOptional<EPGProgram> nextProgram;

    // Catch-up can be offered: declared, a positive window, or any catch-up attribute present.
    bool hasCatchupSupport() const;
    // The window in days: tvgRec, then timeshift, then catchup.days when they read as a
    // positive number, else catchupDays as stored.
    std::int64_t effectiveCatchupDays() const;
    // A copy whose request carries the given catch-up parameters; everything else is kept.
    Channel withEPGParams(std::optional<std::string> params) const;
    // One line for logs: "Channel(id: ..., number: ..., name: ..., category: ..., epgId: ...)".
    std::string description() const;

    auto fields() const {
        return std::tie(id, number, name, logo, category, streamUrl, epgId, metadata, supportsCatchup, catchupDays,
                        streamId, timeshift, catchup, tvgRec, epgParams, httpHeaders, isAdult, currentProgram,
                        nextProgram);
    }
    bool operator==(const Channel& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static Channel decode(foundation::Decoder& decoder);
};

// Whether two channels are one entry of the recent channels: the same id, the same stream address,
// or the same guide id when both have one (a reloaded playlist gives its channels new ids).
bool isSameRecentChannel(const Channel& a, const Channel& b);

// A text read as a number: an optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> strictInteger(std::string_view text);

}  // namespace orvane

template <>
struct std::hash<orvane::ChannelLogo> {
    std::size_t operator()(const orvane::ChannelLogo& v) const noexcept;
};
template <>
struct std::hash<orvane::ChannelHTTPHeaders> {
    std::size_t operator()(const orvane::ChannelHTTPHeaders& v) const noexcept;
};
template <>
struct std::hash<orvane::CatchupInfo> {
    std::size_t operator()(const orvane::CatchupInfo& v) const noexcept;
};
template <>
struct std::hash<orvane::ChannelMetadata> {
    std::size_t operator()(const orvane::ChannelMetadata& v) const noexcept;
};
template <>
struct std::hash<orvane::Channel> {
    std::size_t operator()(const orvane::Channel& v) const noexcept;
};
