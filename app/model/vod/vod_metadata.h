#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/url.h"

namespace orvane {

// The descriptive metadata of one VOD title, as far as its sources fill it; any field may be
// absent or empty. A plain value: it converts, validates and orders nothing.
struct VODMetadata {
    std::optional<std::string> description;
    std::optional<std::string> plot;
    std::optional<foundation::Date> releaseDate;
    std::optional<double> duration;  // seconds
    std::optional<std::string> certification;
    std::vector<std::string> genre;
    std::vector<std::string> cast;
    std::optional<std::string> director;
    std::optional<double> imdbRating;
    std::optional<std::string> tmdbId;
    std::optional<std::string> imdbId;
    std::optional<std::string> language;
    std::optional<std::string> country;
    std::optional<std::int64_t> year;
    std::optional<foundation::URL> trailerURL;
    std::vector<std::string> backdropPaths;
    std::optional<foundation::URL> logoURL;
    std::optional<std::string> writer;
    std::optional<std::string> producer;
    std::optional<std::string> studio;
    std::vector<std::string> awards;
    std::optional<std::string> tagline;
    std::vector<std::string> keywords;
    std::vector<std::string> similarContent;
    std::optional<double> userRating;
    std::optional<double> popularity;
    std::optional<std::int64_t> voteCount;
    std::optional<foundation::URL> posterURL;

    bool operator==(const VODMetadata&) const = default;
};

}  // namespace orvane
