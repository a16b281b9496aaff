/*
 * Holds the one preferences manager that the playlist services share, beginning with one that
 * ignores its calls. A mutex covers reading and swapping the pointer, but not the calls made
 * through it.
 */
#include "app/services/playlist/user_preferences_managing.h"

namespace orvane {

namespace {
class IgnoringPreferencesManager final : public UserPreferencesManaging {
public:
    void migrateFavouriteChannelIds(const ChannelIdMap&) override {}
};

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<UserPreferencesManaging>& installed() {
    static std::shared_ptr<UserPreferencesManaging> manager = std::make_shared<IgnoringPreferencesManager>();
    return manager;
}
}  // namespace

std::shared_ptr<UserPreferencesManaging> UserPreferencesManaging::shared() {
    std::lock_guard lock(installMutex());
    return installed();
}

std::shared_ptr<UserPreferencesManaging> UserPreferencesManaging::install(
    std::shared_ptr<UserPreferencesManaging> manager) {
    // Null is replaced before the swap, so shared() has a manager to return after this too.
    if (!manager) manager = std::make_shared<IgnoringPreferencesManager>();
    std::lock_guard lock(installMutex());
    // After the swap the parameter holds the previous manager, which the caller can install again
    // later.
    std::swap(installed(), manager);
    return manager;
}

}  // namespace orvane
