/*
 * Decides by an exact, case-sensitive comparison whether the stored navigation style selects the
 * tab view; an absent value counts as no.
 */
#include "app/services/nowplaying/orvane_navigation_style.h"

#include "platform/foundation/user_defaults.h"

namespace orvane {

bool usesSystemTabView() { return usesSystemTabView(foundation::UserDefaults::standard()); }

bool usesSystemTabView(const foundation::UserDefaults& defaults) {
    auto stored = defaults.string(kOrvaneNavigationStyleKey);
    return stored && *stored == toRaw(OrvaneNavigationStyle::systemTabView);
}

}  // namespace orvane
