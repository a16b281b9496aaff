/*
 * Declares the plain value holding a playlist's load counts, with equality, hashing and coding.
 * Equality is defaulted and picks up a new member by itself, but fields(), encode and decode list
 * the members by hand and must be extended too.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>

#include "platform/foundation/date.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

class Hasher;

// The counts a finished load leaves behind; stored and synced with the playlist.
struct MultiPlaylistStatistics {
    std::int64_t channelCount = 0;
    std::int64_t movieCount = 0;
    std::int64_t tvShowCount = 0;
    std::int64_t categoryCount = 0;
    foundation::Date lastUpdated;
    std::optional<double> loadingDuration;  // seconds; absent when not measured
    bool hasErrors = false;
    std::int64_t errorCount = 0;

    // Returns references into this object, so the tuple must not outlive it.
    auto fields() const {
        return std::tie(channelCount, movieCount, tvShowCount, categoryCount, lastUpdated, loadingDuration, hasErrors,
                        errorCount);
    }
    bool operator==(const MultiPlaylistStatistics&) const = default;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static MultiPlaylistStatistics decode(foundation::Decoder& decoder);
};

}  // namespace orvane

// Allows use as a key in unordered containers.
template <>
struct std::hash<orvane::MultiPlaylistStatistics> {
    std::size_t operator()(const orvane::MultiPlaylistStatistics& v) const noexcept;
};
