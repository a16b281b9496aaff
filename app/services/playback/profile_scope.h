#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {
class UserDefaults;
}

namespace orvane {

// A store whose state follows the active profile. On a profile switch every live store is first
// told to drop the old profile's state, then (after all have done so) to load the new one's.
class ProfileScoped {
public:
    virtual ~ProfileScoped() = default;
    virtual void resetForProfileSwitch() {}
    virtual void reloadForActiveProfile() {}
};

// The active profile's identifier as profile-scoped stores read it ("default" until the profile
// manager sets one). Any thread; the value is copied under the profile manager's lock.
std::string activeProfileIdentifier();

// Where one profile's settings live: its own defaults suite, or, when that suite cannot be
// opened, the standard defaults with a key prefix. Callers put `prefix` in front of every key.
struct ProfileDefaults {
    static constexpr const char* suitePrefix = "com.pellmark.Orvane.profile.";

    std::shared_ptr<foundation::UserDefaults> store;
    std::optional<std::string> prefix;

    explicit ProfileDefaults(const std::string& profileId);
    // The defaults of the profile that is active now.
    static ProfileDefaults active() { return ProfileDefaults(activeProfileIdentifier()); }

    std::string key(const std::string& name) const { return prefix ? *prefix + name : name; }
};

// The process-wide list of profile-scoped stores, held weakly in registration order. Main thread
// only; it has no lock of its own.
class ProfileScopeRegistry {
public:
    struct WeakBox {
        std::weak_ptr<ProfileScoped> object;
    };

    ProfileScopeRegistry() = delete;

    // Called by each store once it is owned by a shared_ptr. Registering the same store again is
    // a no-op; entries of released stores are dropped first.
    static void register_(const std::shared_ptr<ProfileScoped>& object);
    // After the active profile changed: resets every live store, then reloads every one.
    static void reloadAll();
    // True while reloadAll() runs.
    static bool isProfileSwitchInProgress();

    // The entries as they stand (for tests).
    static const std::vector<WeakBox>& entries();
    static void removeAllForTesting();
};

}  // namespace orvane
