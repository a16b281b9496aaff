#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url.h"

namespace av::hls {

// HLS playlists as the player reads them. Parsing is pure: text and the playlist's own URL in,
// values with absolute URIs out. Unknown tags are ignored; a text that is not a playlist, or one
// whose required tags are missing or malformed, throws PlaylistError.

class PlaylistError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Resolution {
    int width = 0;
    int height = 0;
    bool operator==(const Resolution&) const = default;
};

// A variant stream (EXT-X-STREAM-INF) or an I-frame variant (EXT-X-I-FRAME-STREAM-INF).
struct Variant {
    foundation::URL uri;
    std::int64_t bandwidth = 0;
    std::optional<std::int64_t> averageBandwidth;
    std::vector<std::string> codecs;  // CODECS split at commas
    std::optional<std::string> supplementalCodecs;
    std::optional<Resolution> resolution;
    std::optional<double> frameRate;
    std::optional<std::string> videoRange;  // SDR, HLG, PQ
    std::optional<std::string> hdcpLevel;
    std::optional<std::string> audioGroup;
    std::optional<std::string> subtitlesGroup;
    // CLOSED-CAPTIONS: a group id, or nullopt for NONE and for absent (closedCaptionsNone tells them apart).
    std::optional<std::string> closedCaptionsGroup;
    bool closedCaptionsNone = false;
    std::optional<std::string> reqVideoLayout;
    bool iFrameOnly = false;
    bool operator==(const Variant&) const = default;
};

enum class RenditionType { audio, video, subtitles, closedCaptions };

// An EXT-X-MEDIA rendition.
struct Rendition {
    RenditionType type = RenditionType::audio;
    std::string groupId;
    std::string name;
    std::optional<std::string> language;
    std::optional<std::string> assocLanguage;
    std::optional<foundation::URL> uri;  // absent: carried in the variant's own segments
    bool isDefault = false;
    bool autoselect = false;
    bool forced = false;
    std::optional<std::string> instreamId;  // CC1..CC4, SERVICE1..
    std::optional<std::string> characteristics;
    std::optional<std::string> channels;
    bool operator==(const Rendition&) const = default;
};

struct StartPoint {
    double timeOffset = 0;  // negative: from the end of the playlist
    bool precise = false;
    bool operator==(const StartPoint&) const = default;
};

struct MasterPlaylist {
    std::vector<Variant> variants;
    std::vector<Variant> iFrameVariants;
    std::vector<Rendition> renditions;
    bool independentSegments = false;
    std::optional<StartPoint> start;

    std::vector<const Rendition*> renditionsInGroup(RenditionType type, std::string_view groupId) const;
};

struct ByteRange {
    std::int64_t length = 0;
    std::int64_t offset = 0;
    bool operator==(const ByteRange&) const = default;
};

struct Key {
    std::string method = "NONE";  // NONE, AES-128, SAMPLE-AES, ...
    std::optional<foundation::URL> uri;
    std::optional<std::string> iv;
    std::optional<std::string> keyFormat;
    bool operator==(const Key&) const = default;
};

struct InitSection {
    foundation::URL uri;
    std::optional<ByteRange> byteRange;
    bool operator==(const InitSection&) const = default;
};

struct Segment {
    foundation::URL uri;
    double duration = 0;
    std::string title;
    std::int64_t sequence = 0;               // media sequence number
    std::int64_t discontinuitySequence = 0;  // discontinuities before it, from the playlist's count
    bool discontinuity = false;              // EXT-X-DISCONTINUITY right before it
    std::optional<ByteRange> byteRange;
    std::optional<Key> key;          // the key in force, when not NONE
    std::optional<InitSection> map;  // the EXT-X-MAP in force
    std::optional<std::string> programDateTime;
    bool operator==(const Segment&) const = default;
};

enum class PlaylistType { none, event, vod };

struct ServerControl {
    bool canBlockReload = false;
    std::optional<double> holdBack;
    std::optional<double> partHoldBack;
    std::optional<double> canSkipUntil;
    bool operator==(const ServerControl&) const = default;
};

struct MediaPlaylist {
    double targetDuration = 0;
    std::int64_t mediaSequence = 0;
    std::int64_t discontinuitySequence = 0;
    PlaylistType playlistType = PlaylistType::none;
    bool endList = false;
    bool iFramesOnly = false;
    int version = 1;
    ServerControl serverControl;
    std::optional<StartPoint> start;
    std::vector<Segment> segments;

    // Live: no ENDLIST and not VOD; the playlist may still grow.
    bool isLive() const { return !endList && playlistType != PlaylistType::vod; }
    double totalDuration() const;
    // The sequence number the next reload waits for (one past the last segment).
    std::int64_t nextSequence() const { return mediaSequence + std::int64_t(segments.size()); }
};

enum class PlaylistKind { master, media };

// Which kind `text` is: a master playlist has variant or I-frame stream tags; anything else that
// starts with #EXTM3U is a media playlist. Throws for a text without #EXTM3U.
PlaylistKind playlistKind(std::string_view text);
MasterPlaylist parseMasterPlaylist(std::string_view text, const foundation::URL& url);
MediaPlaylist parseMediaPlaylist(std::string_view text, const foundation::URL& url);

// The codec of a CODECS entry as a media kind, by its prefix ("avc1.64001f" -> video).
enum class CodecKind { video, audio, subtitles, unknown };
CodecKind codecKind(std::string_view codec);

}  // namespace av::hls
