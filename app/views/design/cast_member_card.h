#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/url.h"
#include "platform/ui/controls.h"
#include "platform/ui/state.h"

namespace orvane {

// One cast entry of a title's metadata.
struct CastMember {
    std::int64_t id = 0;
    std::string name;
    std::string character;
    std::optional<std::string> profilePath;

    // The portrait on the metadata service's image host at the card's size; absent without a
    // path or with a blank one.
    std::optional<foundation::URL> profileURL() const;
    bool operator==(const CastMember&) const = default;
};

// The metadata service's image host.
inline constexpr const char* kTMDBImageHost = "https://image.tmdb.org";

// The first letters of the first two words of a name, upper-cased ("" for a blank name).
std::string castInitials(const std::string& name);

// The circular portrait of one cast member with the name and the character below. Without a
// photo, and while it loads or after it failed, the circle shows the initials. Focus grows the
// portrait, rings it and brightens the texts.
struct CastMemberCard {
    CastMember member;
    std::function<void()> onSelect;
    ui::State<bool> isFocused{false};
    ui::Float diameter = 104;
    ui::Float nameSize = 15;
    ui::Float characterSize = 13;
    ui::Float width = 116;
    ui::FocusState<bool> focus;

    CastMemberCard(CastMember member, std::function<void()> onSelect, ui::Float diameter = 104, ui::Float nameSize = 15,
                   ui::Float characterSize = 13, ui::Float width = 116)
        : member(std::move(member)),
          onSelect(std::move(onSelect)),
          diameter(diameter),
          nameSize(nameSize),
          characterSize(characterSize),
          width(width) {}

    // The pixel size the photo is asked for: twice the diameter on each side.
    ui::Size photoPixelSize() const { return {diameter * 2, diameter * 2}; }

    ui::AnyView body() const;
};

// A plain button style without a pressed or focus effect; the whole frame answers to touches.
struct CastPlainButtonStyle {
    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

}  // namespace orvane
