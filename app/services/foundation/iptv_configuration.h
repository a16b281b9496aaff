#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/playlist/raw_value_coding.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/data.h"

namespace orvane {

enum class VideoDecodeMode { hardware, asynchronousHardware, software };
enum class VideoCodec { auto_, h264, h265, mpeg4 };
enum class AudioCodec { auto_, aac, mp3, ac3 };

template <>
struct RawValues<VideoDecodeMode> {
    static constexpr std::string_view typeName = "VideoDecodeMode";
    static constexpr std::array<std::pair<VideoDecodeMode, std::string_view>, 3> table{{
        {VideoDecodeMode::hardware, "hardware"},
        {VideoDecodeMode::asynchronousHardware, "asynchronousHardware"},
        {VideoDecodeMode::software, "software"},
    }};
};

template <>
struct RawValues<VideoCodec> {
    static constexpr std::string_view typeName = "VideoCodec";
    static constexpr std::array<std::pair<VideoCodec, std::string_view>, 4> table{{
        {VideoCodec::auto_, "auto"},
        {VideoCodec::h264, "h264"},
        {VideoCodec::h265, "h265"},
        {VideoCodec::mpeg4, "mpeg4"},
    }};
};

template <>
struct RawValues<AudioCodec> {
    static constexpr std::string_view typeName = "AudioCodec";
    static constexpr std::array<std::pair<AudioCodec, std::string_view>, 4> table{{
        {AudioCodec::auto_, "auto"},
        {AudioCodec::aac, "aac"},
        {AudioCodec::mp3, "mp3"},
        {AudioCodec::ac3, "ac3"},
    }};
};

// The app-wide settings record, stored as one JSON document under "IPTVConfiguration" in the
// standard defaults. Read it with load() where a setting is needed: after the first read it costs
// one lock and one copy.
struct IPTVConfiguration {
    static constexpr const char* defaultsKey = "IPTVConfiguration";
    // The guide refresh interval is never below this after load() or save().
    static constexpr double minimumEPGRefreshInterval = 3600;

    std::string m3uUrl;
    std::string epgUrl;
    std::string xtreamUrl;
    std::string xtreamUsername;
    std::string xtreamPassword;
    double autoRefreshInterval = 86400;
    bool cacheEnabled = true;
    std::int64_t maxCacheSize = 524288000;
    bool epgEnabled = true;
    bool epgAutoRefresh = true;
    double epgRefreshInterval = 86400;
    bool epgShowPastPrograms = false;
    double playlistRefreshInterval = 129600;
    std::optional<bool> playlistRefreshOnAppOpenRaw;
    double bufferDuration = 5;
    double maxBufferDuration = 30;
    double connectionTimeout = 15;
    double readTimeout = 10;
    std::int64_t maxRetryAttempts = 3;
    VideoCodec preferredVideoCodec = VideoCodec::auto_;
    AudioCodec preferredAudioCodec = AudioCodec::auto_;
    bool hardwareDecodingEnabled = true;
    bool deinterlacingEnabled = true;
    bool asynchronousDecompressionEnabled = false;
    std::optional<VideoDecodeMode> videoDecodeModeRaw;
    bool matchFramerateEnabled = true;
    bool hdrEnabled = true;
    bool imageCacheEnabled = true;
    std::int64_t imageCacheSize = 104857600;
    bool epgCacheEnabled = true;
    std::int64_t epgCacheSize = 52428800;
    std::int64_t cacheExpirationDays = 7;

    bool operator==(const IPTVConfiguration&) const = default;

    // A legacy single playlist is configured: an M3U address, or a complete Xtream sign-in.
    bool isValid() const;
    bool hasPlaylistSource() const { return isValid(); }

    // The cached copy, else the stored document, else the defaults; never fails.
    static IPTVConfiguration load();
    // Stores this value (with the guide interval raised to the floor) and makes it the cached copy.
    void save() const;

    // Strict coding: every key but the two optionals is required.
    void encode(foundation::Encoder& encoder) const;
    static IPTVConfiguration decode(foundation::Decoder& decoder);

    // What load() reads from a stored document: every key that decodes keeps its value, a missing or
    // unreadable key keeps its default (one bad value must not cost the user every other setting).
    // nullopt when the document is not a JSON object at all. `unreadableKeys` receives the keys that
    // were present but could not be read.
    static std::optional<IPTVConfiguration> decodeKeepingReadableKeys(
        const foundation::Data& document, std::vector<std::string>* unreadableKeys = nullptr);

    // Configured playlists take the app-wide refresh interval, which they read through a hook because
    // the model sits below the configuration. Installed explicitly at start-up (the app state does it
    // when it is created): a static initialiser in a static library runs only in programs that happen
    // to pull in its object file.
    static void installPlaylistRefreshIntervalReader();

    // Forgets the cached copy (tests only; the app never clears it).
    static void resetCacheForTesting();
};

}  // namespace orvane
