/*
 * Makes the live screen's three shared managers, one per accessor, on the first call. The reminder
 * manager also gets a store that follows the active profile and a scope object, registered once,
 * that passes profile switches on to it.
 */
#include "app/services/guide/reminder_manager.h"
#include "app/services/playback/profile_scope.h"
#include "app/views/livescreen/live_tv_reminder_manager.h"
#include "app/views/livescreen/multiview_manager.h"
#include "app/views/livescreen/user_preferences_manager.h"
#include "platform/foundation/user_defaults.h"
#include "platform/notifications/user_notification_center.h"

namespace orvane {

namespace {

// The reminders' defaults are the profile's that is active at each read and write, so a switch
// needs no new store.
class ActiveProfileReminderDefaults final : public ReminderDefaultsStore {
public:
    // The profile is looked up at every call and the key goes through that profile's key(), so
    // nothing here may cache the store across a switch.
    std::optional<foundation::Data> data(const std::string& key) override {
        const auto defaults = ProfileDefaults::active();
        return defaults.store->data(defaults.key(key));
    }
    void setData(const std::string& key, const foundation::Data& data) override {
        const auto defaults = ProfileDefaults::active();
        defaults.store->set(defaults.key(key), foundation::DefaultsValue(data));
    }
};

// Carries profile switches to the manager (the registry holds its entries weakly).
class ReminderProfileScope final : public ProfileScoped {
public:
    explicit ReminderProfileScope(std::weak_ptr<ReminderManager> manager) : manager_(std::move(manager)) {}
    void resetForProfileSwitch() override {
        // Once the manager is gone the lock gives null and the switch is ignored.
        if (auto m = manager_.lock()) m->resetForProfileSwitch();
    }
    void reloadForActiveProfile() override {
        if (auto m = manager_.lock()) m->reloadForActiveProfile();
    }

private:
    std::weak_ptr<ReminderManager> manager_;
};

}  // namespace

// A function-local static is built once even if first calls race, and later calls share the
// instance.
std::shared_ptr<UserPreferencesManager> UserPreferencesManager::shared() {
    static const auto instance = std::make_shared<UserPreferencesManager>();
    return instance;
}

std::shared_ptr<MultiviewManager> MultiviewManager::shared() {
    static const auto instance = std::make_shared<MultiviewManager>();
    return instance;
}

std::shared_ptr<ReminderManager> sharedReminderManager() {
    static const auto instance = [] {
        auto manager = std::make_shared<ReminderManager>(std::make_shared<ActiveProfileReminderDefaults>(),
                                                         notifications::UserNotificationCenter::current());
        // The static keeps the scope alive: the registry holds it weakly, so a plain local would
        // die with this lambda and switches would no longer reach the manager. The scope in turn
        // holds the manager weakly, so it does not extend its life.
        static const auto scope = std::make_shared<ReminderProfileScope>(manager);
        ProfileScopeRegistry::register_(scope);
        return manager;
    }();
    return instance;
}

}  // namespace orvane
