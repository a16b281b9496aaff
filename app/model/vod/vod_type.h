/*
 * Lists the kinds of on-demand title and pairs each with its raw text, in a constant table that
 * specialises RawValues.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_values.h"

namespace orvane {

// The kinds of VOD title.
enum class VODType { movie, series, episode, playlist };

template <>
struct RawValues<VODType> {
    static constexpr std::string_view typeName = "VODType";
    // The size is fixed, so a new kind needs both a row and a higher count.
    static constexpr std::array<std::pair<VODType, std::string_view>, 4> table{{
        {VODType::movie, "movie"},
        {VODType::series, "series"},
        {VODType::episode, "episode"},
        {VODType::playlist, "playlist"},
    }};
};

}  // namespace orvane
