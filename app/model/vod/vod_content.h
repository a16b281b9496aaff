#pragma once

// One on-demand title of any source (portal, playlist, media server, add-on, the saved library, a
// catch-up recording of a live programme) and the request headers its stream needs. Plain values
// that may cross threads.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/model/vod/vod_metadata.h"
#include "app/model/vod/vod_type.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane {

struct Channel;
struct ChannelHTTPHeaders;
struct EPGProgram;

struct VODHTTPHeaders {
    std::optional<std::string> referrer;   // "Referer"
    std::optional<std::string> userAgent;  // "User-Agent"
    std::optional<std::string> origin;     // "Origin"
    std::optional<std::unordered_map<std::string, std::string>> extraHeaders;

    // The request headers: "User-Agent", "Referer" and "Origin" for each non-empty value, then every
    // extra header, an extra one of exactly the same name replacing the value.
    std::unordered_map<std::string, std::string> headerFields() const;
    // Any non-empty named value, or at least one extra header.
    bool hasHeaders() const;
    bool hasAnyValue() const { return hasHeaders(); }

    // A live channel's headers: its three named values, no extras; none without headers.
    static std::optional<VODHTTPHeaders> fromChannelHeaders(const std::optional<ChannelHTTPHeaders>& channelHeaders);

    bool operator==(const VODHTTPHeaders&) const = default;
};

struct VODContent {
    foundation::UUID id;
    std::string title;
    VODType type = VODType::movie;
    std::string category;
    std::string streamUrl;  // may be empty
    std::optional<foundation::UUID> sourceId;
    std::optional<foundation::URL> posterURL;
    std::optional<foundation::URL> backdropURL;
    std::optional<foundation::URL> logoURL;
    std::optional<foundation::URL> parentPosterURL;
    std::optional<foundation::URL> parentBackdropURL;
    VODMetadata metadata;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<foundation::UUID> seriesId;
    std::optional<std::string> seriesTitle;
    std::optional<std::int64_t> xtreamId;
    std::optional<std::int64_t> xtreamSeriesId;
    std::optional<std::string> containerExtension;
    std::optional<std::string> plexRatingKey;
    std::optional<std::string> plexParentRatingKey;
    std::optional<std::string> embyItemId;
    std::optional<std::string> embyParentItemId;
    std::optional<VODHTTPHeaders> httpHeaders;
    // Set in code only as true or absent; a stored item read back may hold a false catch-up flag.
    std::optional<bool> adult;
    std::optional<bool> catchUp;

    // "S01E05 - Pilot" for an episode with both numbers, else the title.
    std::string displayTitle() const;

    // The recording of a past programme. The channel is already in its catch-up form: its stream
    // address (and guide parameters, when it has any) point at the programme.
    static VODContent catchup(const Channel& channel, const EPGProgram& program);

    bool operator==(const VODContent&) const = default;
};

}  // namespace orvane
