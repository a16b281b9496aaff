#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/track_descriptors.h"

namespace orvane {

// The entry an "#EXTINF:" line opens: filled by its attributes and the option lines after it,
// turned into a Channel by the stream address that closes it.
struct ChannelInfo {
    std::int64_t number = 0;
    std::string name;
    std::string category = "Uncategorized";
    std::optional<std::string> epgId;
    ChannelLogo logo{"tv", std::nullopt, std::nullopt};
    ChannelMetadata metadata;
    std::vector<AudioTrack> audioTracks;
    std::vector<SubtitleTrack> subtitleTracks;
    std::unordered_map<std::string, std::string> streamOptions;
    std::unordered_map<std::string, std::string> customFields;
    std::optional<std::string> catchupMode;
    std::optional<std::string> catchupSource;
    std::optional<std::int64_t> catchupDays;
    std::optional<std::string> catchupCorrection;
    std::optional<std::string> timeshift;
    std::optional<std::string> tvgRec;
    std::optional<std::string> httpUserAgent;
    std::optional<std::string> httpReferrer;
    std::optional<std::string> httpOrigin;

    bool operator==(const ChannelInfo&) const = default;
};

// Catch-up defaults of the "#EXTM3U" header line; `correction` is the signed decimal as written.
struct GlobalCatchupSettings {
    std::optional<std::string> mode;
    std::optional<std::string> source;
    std::optional<std::int64_t> days;
    std::optional<std::string> correction;

    bool operator==(const GlobalCatchupSettings&) const = default;
};

}  // namespace orvane
