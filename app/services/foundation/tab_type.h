#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_values.h"

namespace orvane {

// The main sections of the app, with their display names as raw values. The app state publishes
// the selected one; the focus model uses it for tab-bar focus.
enum class TabType { liveTV, movies, tvShows, settings };

template <>
struct RawValues<TabType> {
    static constexpr std::string_view typeName = "TabType";
    static constexpr std::array<std::pair<TabType, std::string_view>, 4> table{{
        {TabType::liveTV, "Live TV"},
        {TabType::movies, "Movies"},
        {TabType::tvShows, "TV Shows"},
        {TabType::settings, "Settings"},
    }};
};

// The case name ("tvShows"), as value descriptions write it.
constexpr std::string_view caseName(TabType tab) {
    constexpr std::array<std::string_view, 4> names{"liveTV", "movies", "tvShows", "settings"};
    return names[static_cast<std::size_t>(tab)];
}

}  // namespace orvane
