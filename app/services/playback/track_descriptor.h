#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/services/playback/media_language.h"

namespace orvane {

// The roles a track plays, as a set of bits.
struct TrackTraits {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t defaultTrack = 1;
    static constexpr std::int64_t forced = 2;
    static constexpr std::int64_t sdh = 4;
    static constexpr std::int64_t audioDescription = 8;
    static constexpr std::int64_t commentary = 16;
    static constexpr std::int64_t partial = 32;
    static constexpr std::int64_t original = 64;
    static constexpr std::int64_t dub = 128;

    constexpr TrackTraits() = default;
    constexpr TrackTraits(std::int64_t raw) : rawValue(raw) {}  // NOLINT: an option set reads like its bits

    constexpr bool contains(std::int64_t bits) const { return (rawValue & bits) == bits && bits != 0; }
    constexpr void insert(std::int64_t bits) { rawValue |= bits; }
    constexpr void remove(std::int64_t bits) { rawValue &= ~bits; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    bool operator==(const TrackTraits&) const = default;

    // The set bits' names in bit order joined by "+" ("forced+sdh"); "none" for the empty set.
    std::string description() const;

    // `adding` plus every role the title shows ("English (SDH)", "Signs & Songs", "Comm. track").
    static TrackTraits detected(const std::optional<std::string>& label, TrackTraits adding);
    // `traits` without the false positives of Hindi "HI" (read as hearing impaired) and
    // Vietnamese "VI" (read as visually impaired).
    static TrackTraits correctedForLanguage(const std::optional<std::string>& languageCode,
                                            const std::optional<std::string>& label, TrackTraits traits);
};

// One audio or subtitle track as every engine describes it to the track choice.
struct TrackDescriptor {
    std::string id;
    int index = 0;
    std::optional<MediaLanguage> language;
    TrackTraits traits;
    std::optional<int> channels;
    std::optional<std::string> codec;
    bool hasSpatialAudio = false;
    bool isExternal = false;
    bool isImageSubtitle = false;
    std::string rawLabel;

    bool operator==(const TrackDescriptor&) const = default;

    // The usual way an engine fills one: the language from the tag, else from the title; the
    // container's flags, then what the title adds, then the language correction.
    static TrackDescriptor make(std::string id, int index, const std::optional<std::string>& languageTag,
                                const std::string& label, TrackTraits containerFlags);
};

}  // namespace orvane
