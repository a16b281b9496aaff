#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "app/model/playlist/playlist_source_type.h"
#include "app/model/playlist/track_descriptors.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

class Hasher;
struct VODContent;  // the VOD model's title value

// Where a copy of a title lives and, when known, how good it is.
struct SourceInfo {
    foundation::UUID id;
    foundation::UUID playlistId;
    std::string playlistName;
    PlaylistSourceType playlistType = PlaylistSourceType::m3u;
    std::optional<QualityInfo> quality;

    // The ranking score of the copy; a copy without quality counts as 0.
    std::int64_t qualityScore() const { return quality ? quality->qualityScore() : 0; }

    auto fields() const { return std::tie(id, playlistId, playlistName, playlistType, quality); }
    bool operator==(const SourceInfo& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static SourceInfo decode(foundation::Decoder& decoder);
};

// One copy of a title found in another playlist. It has an identity and nothing else: no
// equality, hash or JSON form. The title is held immutable and shared between copies of the
// value, so copying an alternate stays cheap and this model need not know the VOD model's layout.
struct AlternateSource {
    foundation::UUID id;
    std::shared_ptr<const VODContent> content;
    SourceInfo sourceInfo;
};

}  // namespace orvane

template <>
struct std::hash<orvane::SourceInfo> {
    std::size_t operator()(const orvane::SourceInfo& v) const noexcept;
};
