#pragma once

// Writes M3U playlists shaped like the ones IPTV providers hand out: mostly Xtream-style live
// addresses with tvg-* attributes, group titles with country prefixes, a share of catch-up
// attributes, VLC and Kodi option lines, single-quoted and bare values, names in other scripts,
// blank lines and repeated entries. The same options always give the same text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::bench {

struct M3UGeneratorOptions {
    std::size_t entries = 10000;
    bool crlf = false;
    bool byteOrderMark = false;
    std::uint32_t seed = 20240501;
};

std::string generateM3U(const M3UGeneratorOptions& options);
// Writes the playlist to `path` and returns its size in bytes.
std::size_t writeM3U(const std::filesystem::path& path, const M3UGeneratorOptions& options);

}  // namespace orvane::bench
