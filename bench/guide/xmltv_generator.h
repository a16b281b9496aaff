#pragma once

// Writes realistic XMLTV guides for the benchmarks: channels with icons and several display names,
// programmes with titles, sub-titles, descriptions, categories, episode numbers in both systems,
// ratings, icons and credits, spread over consecutive days from a start time.

#include <cstdint>
#include <filesystem>

namespace orvane::bench {

struct GuideShape {
    std::int64_t programmes = 100000;
    std::int64_t channels = 5000;
    // Unix seconds of the first airing of every channel.
    std::int64_t start = 0;
    bool gzip = false;
};

// Returns the number of bytes written (compressed bytes for gzip).
std::uint64_t writeGuide(const std::filesystem::path& path, const GuideShape& shape);

}  // namespace orvane::bench
