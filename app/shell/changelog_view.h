#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace orvane {

// What the what's-new card shows.
struct ChangelogContent {
    std::string versionString;  // the app's short version
    std::vector<std::string> items;
    // The chat community's invite address shown on its card.
    std::string chatInviteAddress;
};

// The what's-new card over a dimmed screen: logo, title, version, the notes (in two columns from
// six on), the community cards and "Got it", which is the only way to close it (`onGotIt` marks
// the version seen and hides the overlay). The dimmed layer swallows taps.
ui::AnyView ChangelogView(ChangelogContent content, std::function<void()> onGotIt);

}  // namespace orvane
