/*
 * Declares the programme value and the credits, rating, episode and image parts nested in it. Each
 * struct lists its members once in fields(), and the equality and hash functions work from that
 * list alone. The two RawValues tables give the enumerations their texts, and the std::hash
 * specialisation lets programmes be keys in unordered containers.
 */
#pragma once

// The guide's programme value as channels carry it (now and next). The guide subsystem owns the
// programme's behaviour (progress, time texts, storage); what lives here is its stored form:
// fields, JSON coding, equality and hash.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/model/playlist/raw_value_coding.h"
#include "app/model/playlist/raw_values.h"
#include "platform/foundation/date.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// A forward declaration is enough because Hasher is only taken by reference here; the bodies that
// use it are in the source file.
class Hasher;

struct ProgramCredits {
    std::vector<std::string> directors;
    std::vector<std::string> actors;
    std::vector<std::string> writers;
    std::vector<std::string> producers;
    std::vector<std::string> presenters;
    std::vector<std::string> guests;

    // The tuple holds references to the members, so it must not outlive the object. A member left
    // out is ignored by equality and hash alike. The order feeds the hash, so moving an entry
    // changes hash values. The body sits in the header because the return type is deduced from it.
    auto fields() const { return std::tie(directors, actors, writers, producers, presenters, guests); }
    bool operator==(const ProgramCredits& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static ProgramCredits decode(foundation::Decoder& decoder);
};

struct ContentRating {
    enum class RatingSystem { mpaa, tvRating, pegi, bbfc, fsk, csa, other };

    RatingSystem system = RatingSystem::other;
    std::string value;
    std::optional<std::string> description;

    auto fields() const { return std::tie(system, value, description); }
    bool operator==(const ContentRating& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static ContentRating decode(foundation::Decoder& decoder);
};

struct EpisodeInfo {
    std::optional<std::string> seriesTitle;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<std::int64_t> totalEpisodes;
    std::optional<foundation::Date> originalAirDate;
    std::optional<std::int64_t> productionYear;

    auto fields() const {
        return std::tie(seriesTitle, seasonNumber, episodeNumber, totalEpisodes, originalAirDate, productionYear);
    }
    bool operator==(const EpisodeInfo& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static EpisodeInfo decode(foundation::Decoder& decoder);
};

struct ProgramImage {
    enum class ImageType { poster, backdrop, thumbnail, logo, screenshot };

    foundation::UUID id;
    ImageType type = ImageType::poster;
    foundation::URL url;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    // Takes part in equality, so the same image with and without a cached path compares unequal.
    std::optional<std::string> cachedPath;

    auto fields() const { return std::tie(id, type, url, width, height, cachedPath); }
    bool operator==(const ProgramImage& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static ProgramImage decode(foundation::Decoder& decoder);
};

// One programme of the guide. Two programmes with the same content but different ids differ.
struct EPGProgram {
    foundation::UUID id;
    std::string channelId;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> description;
    foundation::Date startTime;
    foundation::Date endTime;
    std::optional<std::string> category;
    std::optional<ContentRating> rating;
    // Absent credits differ from credits with six empty lists. The hash takes in 2 for absent, but
    // 1 followed by six counts of 0 for the empty lists.
    std::optional<ProgramCredits> credits;
    std::vector<ProgramImage> images;
    std::optional<EpisodeInfo> episodeInfo;
    bool isLive = false;
    bool isNew = false;
    std::optional<std::string> catchupId;

    auto fields() const {
        return std::tie(id, channelId, title, subtitle, description, startTime, endTime, category, rating, credits,
                        images, episodeInfo, isLive, isNew, catchupId);
    }
    bool operator==(const EPGProgram& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    // A missing or unreadable "id" gets a fresh identifier rather than failing.
    static EPGProgram decode(foundation::Decoder& decoder);
};

// Having a table here is what makes Hasher pick its enumeration overload, so pegi hashes as the
// text "PEGI" and not by its position.
template <>
struct RawValues<ContentRating::RatingSystem> {
    static constexpr std::string_view typeName = "RatingSystem";
    using E = ContentRating::RatingSystem;
    // A new enumerator needs a row and a larger count. More rows than the count do not compile,
    // while a count that is too large adds a row pairing mpaa with an empty text.
    static constexpr std::array<std::pair<E, std::string_view>, 7> table{{
        {E::mpaa, "MPAA"},
        {E::tvRating, "TV"},
        {E::pegi, "PEGI"},
        {E::bbfc, "BBFC"},
        {E::fsk, "FSK"},
        {E::csa, "CSA"},
        {E::other, "Other"},
    }};
};

template <>
struct RawValues<ProgramImage::ImageType> {
    static constexpr std::string_view typeName = "ImageType";
    using E = ProgramImage::ImageType;
    // The same rule holds for this count, where a surplus row would pair poster with an empty
    // text.
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::poster, "poster"},
        {E::backdrop, "backdrop"},
        {E::thumbnail, "thumbnail"},
        {E::logo, "logo"},
        {E::screenshot, "screenshot"},
    }};
};

}  // namespace orvane

// Must be declared before a container first hashes a programme. The nested types offer hashInto
// only, which is enough for hashing them as part of a programme.
template <>
struct std::hash<orvane::EPGProgram> {
    std::size_t operator()(const orvane::EPGProgram& v) const noexcept;
};
