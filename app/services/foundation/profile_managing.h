#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/locked.h"

namespace orvane {

// What the foundation and playlist services need of the profile manager until it exists: the
// active profile's storage id (which scopes per-profile records) and the roster as the
// fresh-install guard and the player opt-in see it.
class ProfileManaging {
public:
    static constexpr const char* defaultStorageProfileId = "default";

    virtual ~ProfileManaging() = default;

    // The active profile's storage id; "default" until a profile is made active. Any thread.
    virtual std::string storageProfileId() const = 0;

    // Main thread from here on.
    // More than one profile, or one that is not an owner named with the localized "Me".
    virtual bool hasRestorableProfiles() const = 0;
    // True while the roster could not be read from the shared account store.
    virtual bool isRosterUnavailable() const { return false; }
    virtual std::vector<std::string> profileNames() const = 0;
    // Identifiers of the roster's profiles, in roster order.
    virtual std::vector<std::string> profileIds() const = 0;
    // Leaves one fresh owner profile.
    virtual void discardPreviousInstallRoster() = 0;

    // The installed profile manager; until one is installed, a holder that answers "default".
    static std::shared_ptr<ProfileManaging> shared();
    // Installs `manager` (nullptr: a fresh "default" holder) and returns the previous one.
    static std::shared_ptr<ProfileManaging> install(std::shared_ptr<ProfileManaging> manager);
};

// A storage profile id kept behind a lock, "default" until set, with an empty roster. Stands in
// for the profile manager until it is wired, and in tests.
class StorageProfileIdHolder final : public ProfileManaging {
public:
    std::string storageProfileId() const override { return id_.get(); }
    void setStorageProfileId(std::string id) { id_.set(std::move(id)); }

    bool hasRestorableProfiles() const override { return false; }
    std::vector<std::string> profileNames() const override { return {}; }
    std::vector<std::string> profileIds() const override { return {}; }
    void discardPreviousInstallRoster() override {}

private:
    dispatch::Locked<std::string> id_{std::string(defaultStorageProfileId)};
};

}  // namespace orvane
