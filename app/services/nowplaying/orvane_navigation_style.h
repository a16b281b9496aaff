#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_values.h"

namespace foundation {
class UserDefaults;
}

namespace orvane {

// How the app moves between its top-level sections: its own sidebar (the default) or the
// platform's tab view. Stored app-wide (not per profile) as its raw value.
enum class OrvaneNavigationStyle { customSidebar, systemTabView };

inline constexpr std::string_view kOrvaneNavigationStyleKey = "orvaneNavigationStyle";

template <>
struct RawValues<OrvaneNavigationStyle> {
    static constexpr std::string_view typeName = "OrvaneNavigationStyle";
    static constexpr std::array<std::pair<OrvaneNavigationStyle, std::string_view>, 2> table{{
        {OrvaneNavigationStyle::customSidebar, "customSidebar"},
        {OrvaneNavigationStyle::systemTabView, "systemTabView"},
    }};
};

// True only when the stored choice is exactly "systemTabView". Reads the store on every call.
bool usesSystemTabView();
bool usesSystemTabView(const foundation::UserDefaults& defaults);

}  // namespace orvane
