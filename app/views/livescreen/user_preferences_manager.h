#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/combine/published.h"

namespace orvane {

// The profile-scoped preferences the live screen reads: favourites, hidden channels and
// categories, and the mini-player switches.
class UserPreferencesManager final : public combine::ObservableObject {
public:
    static std::shared_ptr<UserPreferencesManager> shared();

    combine::Published<std::vector<std::string>> favouriteChannelIds{this, {}};
    combine::Published<std::set<std::string>> hiddenChannelIds{this, {}};
    combine::Published<std::vector<std::string>> hiddenCategories{this, {}};
    combine::Published<bool> useMiniPlayer{this, true};
    combine::Published<bool> miniPlayerOnBack{this, false};
};

}  // namespace orvane
