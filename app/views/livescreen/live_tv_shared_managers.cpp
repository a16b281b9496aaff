#include "app/views/livescreen/multiview_manager.h"
#include "app/views/livescreen/user_preferences_manager.h"

namespace orvane {

std::shared_ptr<UserPreferencesManager> UserPreferencesManager::shared() {
    static const auto instance = std::make_shared<UserPreferencesManager>();
    return instance;
}

std::shared_ptr<MultiviewManager> MultiviewManager::shared() {
    static const auto instance = std::make_shared<MultiviewManager>();
    return instance;
}

}  // namespace orvane
