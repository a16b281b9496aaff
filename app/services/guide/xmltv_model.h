#pragma once

// The values a read guide travels in from the XMLTV reader to the guide database, and one guide
// source as the update pipeline and the database know it. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/epg_program.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/date.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane {

struct XMLTVChannel {
    std::string id;
    std::string displayName;
    std::optional<foundation::URL> iconURL;
    std::optional<foundation::URL> url;
    foundation::Date createdAt;
    foundation::Date updatedAt;

    bool operator==(const XMLTVChannel&) const = default;
    void encode(foundation::Encoder& encoder) const;
    // Strict: every non-optional key must be present.
    static XMLTVChannel decode(foundation::Decoder& decoder);
};

struct XMLTVProgram {
    // The channel id, "_" and the start in whole seconds since 1970.
    std::string id;
    std::string channelId;
    std::string title;
    std::optional<std::string> subTitle;
    std::optional<std::string> description;
    foundation::Date startTime;
    foundation::Date endTime;
    std::optional<std::string> category;
    std::optional<std::string> rating;
    std::optional<ProgramCredits> credits;
    std::vector<ProgramImage> images;
    std::optional<EpisodeInfo> episodeInfo;
    bool isLive = false;
    bool isNew = false;
    std::optional<std::string> catchupId;
    foundation::Date createdAt;
    foundation::Date updatedAt;

    bool operator==(const XMLTVProgram&) const = default;
    void encode(foundation::Encoder& encoder) const;
    // Strict: every non-optional key must be present.
    static XMLTVProgram decode(foundation::Decoder& decoder);
};

struct XMLTVData {
    std::vector<XMLTVChannel> channels;
    std::vector<XMLTVProgram> programs;
    std::optional<std::string> generatorName;
    std::optional<foundation::URL> generatorURL;
};

struct EPGSourceConfig {
    foundation::UUID id;
    std::string name;
    foundation::URL url;
    bool isEnabled = true;
    std::int64_t priority = 0;
    std::optional<foundation::Date> lastUpdated;
    std::optional<std::string> lastError;
    foundation::Date createdAt;
    bool allowInsecureSSL = false;
    std::optional<std::string> userAgent;

    bool operator==(const EPGSourceConfig&) const = default;
    void encode(foundation::Encoder& encoder) const;
    // Strict: every non-optional key must be present.
    static EPGSourceConfig decode(foundation::Decoder& decoder);
};

// The id a guide URL that no registered source claims is stored under: the same URL gives the same
// id on every run, so its rows are replaced instead of copied.
foundation::UUID stableSourceID(const std::string& url);

// The identity of a stored programme row as the app sees it: the same row reads back under the same
// id, so reminders and selections recognise it.
foundation::UUID stableProgramID(const std::string& rowId);

}  // namespace orvane
