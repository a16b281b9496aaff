#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/locked.h"

namespace orvane {

// What the playlist services need of the profile manager: the active profile's storage id, which
// scopes per-profile records. Safe to read from any thread.
class ProfileManaging {
public:
    static constexpr const char* defaultStorageProfileId = "default";

    virtual ~ProfileManaging() = default;
    virtual std::string storageProfileId() const = 0;

    // The installed profile manager; until one is installed, a holder that answers "default".
    static std::shared_ptr<ProfileManaging> shared();
    // Installs `manager` (nullptr: a fresh "default" holder) and returns the previous one.
    static std::shared_ptr<ProfileManaging> install(std::shared_ptr<ProfileManaging> manager);
};

// A storage profile id kept behind a lock: "default" until set. Stands in for the profile manager
// until it is wired, and in tests.
class StorageProfileIdHolder final : public ProfileManaging {
public:
    std::string storageProfileId() const override { return id_.get(); }
    void setStorageProfileId(std::string id) { id_.set(std::move(id)); }

private:
    dispatch::Locked<std::string> id_{std::string(defaultStorageProfileId)};
};

}  // namespace orvane
