/*
 * Lists the kinds of playlist source and ties each to a raw text, which the shared lookups and the
 * JSON coding use to convert it.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_value_coding.h"
#include "app/model/playlist/raw_values.h"

namespace orvane {

// The kind of a playlist source, as content loaders see it.
enum class PlaylistSourceType { m3u, xtreamCodes, plex, emby, stremio, jellyfin, silo };

template <>
struct RawValues<PlaylistSourceType> {
    static constexpr std::string_view typeName = "PlaylistSourceType";
    using E = PlaylistSourceType;
    // A kind without a row here would encode as empty text, because toRaw falls through.
    static constexpr std::array<std::pair<E, std::string_view>, 7> table{{
        {E::m3u, "m3u"},
        {E::xtreamCodes, "xtream_codes"},
        {E::plex, "plex"},
        {E::emby, "emby"},
        {E::stremio, "stremio"},
        {E::jellyfin, "jellyfin"},
        {E::silo, "silo"},
    }};
};

}  // namespace orvane
