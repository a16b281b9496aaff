#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/playlist/raw_values.h"
#include "app/services/playback/media_language.h"
#include "app/services/playback/track_descriptor.h"

namespace orvane {

// When subtitles start by themselves.
enum class SubtitleAutoMode { off, smart, always, forcedOnly };
// A profile's attitude to a track role (hearing-impaired subtitles, audio description).
enum class TrackAffinity { preferWithout, preferWith, onlyWith, onlyWithout };

template <>
struct RawValues<SubtitleAutoMode> {
    static constexpr std::string_view typeName = "SubtitleAutoMode";
    static constexpr std::array<std::pair<SubtitleAutoMode, std::string_view>, 4> table{{
        {SubtitleAutoMode::off, "off"},
        {SubtitleAutoMode::smart, "smart"},
        {SubtitleAutoMode::always, "always"},
        {SubtitleAutoMode::forcedOnly, "forcedOnly"},
    }};
};
template <>
struct RawValues<TrackAffinity> {
    static constexpr std::string_view typeName = "TrackAffinity";
    static constexpr std::array<std::pair<TrackAffinity, std::string_view>, 4> table{{
        {TrackAffinity::preferWithout, "preferWithout"},
        {TrackAffinity::preferWith, "preferWith"},
        {TrackAffinity::onlyWith, "onlyWith"},
        {TrackAffinity::onlyWithout, "onlyWithout"},
    }};
};

// A remembered manual pick for one title, series or (globally) the last subtitle decision.
struct TrackOverride {
    std::optional<std::string> audioLanguage;     // a canonical code ("eng")
    std::optional<std::string> subtitleLanguage;  // a canonical code
    bool subtitlesDisabled = false;
    bool operator==(const TrackOverride&) const = default;
};

struct AudioTrackChoice {
    std::optional<TrackDescriptor> track;  // none: leave the container's default playing
    std::vector<std::string> reasons;
};

struct SubtitleTrackChoice {
    std::optional<TrackDescriptor> track;
    bool subtitlesOn = false;
    std::vector<std::string> reasons;
};

// What a profile wants of audio and subtitle tracks. Stored as JSON; every key is optional when
// read, so older and partial records load.
struct TrackPreferences {
    std::vector<std::string> audioLanguages;     // raw tags, most preferred first
    std::vector<std::string> subtitleLanguages;  // empty: the audio list
    SubtitleAutoMode subtitleMode = SubtitleAutoMode::off;
    TrackAffinity sdhAffinity = TrackAffinity::preferWithout;
    TrackAffinity audioDescriptionAffinity = TrackAffinity::preferWithout;
    bool preferDefaultAudioTrack = false;
    bool preferStereo = false;
    bool preferSpatialAudio = true;
    bool suppressSubtitlesMatchingAudio = false;
    bool allowAnyLanguageSubtitleFallback = false;

    bool operator==(const TrackPreferences&) const = default;

    static TrackPreferences defaultValue() { return {}; }

    std::vector<MediaLanguage> audioLanguagePreferences() const;
    std::vector<MediaLanguage> subtitleLanguagePreferences() const;

    // The starting tracks and why; pure, any thread.
    AudioTrackChoice chooseAudioTrack(const std::vector<TrackDescriptor>& tracks,
                                      const std::optional<MediaLanguage>& remembered,
                                      bool routePassesObjectAudio) const;
    SubtitleTrackChoice chooseSubtitleTrack(const std::vector<TrackDescriptor>& tracks,
                                            const std::optional<MediaLanguage>& audioLanguage,
                                            const std::optional<TrackOverride>& override) const;

    // JSON; decode gives nullopt for unreadable data (an unknown mode, a wrong type).
    std::string encodeJSON() const;
    static std::optional<TrackPreferences> decodeJSON(std::string_view json);
};

// Ranking of audio codecs, best first (TrueHD 8 ... MP2/MP3 1, unknown 0).
int audioCodecScore(const std::optional<std::string>& codec);
// AC-3 or E-AC-3: object audio in it reaches an external receiver untouched.
bool isDolbyDigitalCodec(const std::optional<std::string>& codec);

}  // namespace orvane
