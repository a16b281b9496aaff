#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/url.h"

namespace tesmora {

enum class MediaType : std::uint8_t { unknown, file, directory, disc, stream, playlist };
const char* toString(MediaType type);
MediaType mediaTypeFromLibvlc(std::int64_t value);

enum class MediaSlaveType : std::uint8_t { subtitle = 0, audio = 1 };
const char* toString(MediaSlaveType type);

// An external subtitle or audio source played with a medium.
struct MediaSlave {
    std::string uri;
    MediaSlaveType type = MediaSlaveType::subtitle;
    std::int64_t priority = 0;
    bool operator==(const MediaSlave&) const = default;
};

// The input and output counters libvlc keeps for a playing medium.
struct MediaStatistics {
    std::uint64_t readBytes = 0;
    float inputBitrate = 0;
    std::uint64_t demuxReadBytes = 0;
    float demuxBitrate = 0;
    std::uint64_t demuxCorrupted = 0;
    std::uint64_t demuxDiscontinuity = 0;
    std::uint64_t decodedVideo = 0;
    std::uint64_t decodedAudio = 0;
    std::uint64_t displayedPictures = 0;
    std::uint64_t latePictures = 0;
    std::uint64_t lostPictures = 0;
    std::uint64_t playedAudioBuffers = 0;
    std::uint64_t lostAudioBuffers = 0;
    bool operator==(const MediaStatistics&) const = default;
};

// libvlc's metadata identifiers, with their numbers.
enum class MetadataKey : std::uint8_t {
    title,
    artist,
    genre,
    copyright,
    album,
    trackNumber,
    description,
    rating,
    date,
    setting,
    url,
    language,
    nowPlaying,
    publisher,
    encodedBy,
    artworkURL,
    trackID,
    trackTotal,
    director,
    season,
    episode,
    showName,
    actors,
    albumArtist,
    discNumber,
    discTotal,
};
inline constexpr int kMetadataKeyCount = 26;
std::optional<MetadataKey> metadataKeyFromRaw(std::int64_t raw);

// What parsing found: the common fields typed, and every key that had a value.
struct Metadata {
    std::optional<std::string> title, artist, album, albumArtist, genre;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<foundation::URL> artworkURL;
    std::optional<std::string> date;
    std::optional<std::int64_t> trackNumber, discNumber;
    std::optional<std::string> description, showName;
    std::optional<std::int64_t> season, episode;
    std::optional<std::string> copyright, publisher, language;
    std::map<MetadataKey, std::string> values;

    std::optional<std::string> value(MetadataKey key) const;
    // From the raw values and the medium's duration (negative: unknown).
    static Metadata from(std::map<MetadataKey, std::string> values, std::int64_t durationMs);
    bool operator==(const Metadata& other) const;
};

}  // namespace tesmora
