#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/uuid.h"

namespace orvane {

// What the playlist services need of the preferences manager: moving favourite channels to new
// channel ids when a playlist's ids change. Main thread only, as the manager itself.
class UserPreferencesManaging {
public:
    using ChannelIdMap = std::unordered_map<foundation::UUID, foundation::UUID>;

    virtual ~UserPreferencesManaging() = default;
    // Replaces every favourite id that is a key of the map by its value; an empty map does nothing.
    virtual void migrateFavouriteChannelIds(const ChannelIdMap& mapping) = 0;

    // The installed manager; until one is installed, one that ignores every call.
    static std::shared_ptr<UserPreferencesManaging> shared();
    // Installs `manager` (nullptr: the ignoring one) and returns the previous one.
    static std::shared_ptr<UserPreferencesManaging> install(std::shared_ptr<UserPreferencesManaging> manager);
};

// Keeps every call, for tests.
class RecordingUserPreferencesManager final : public UserPreferencesManaging {
public:
    void migrateFavouriteChannelIds(const ChannelIdMap& mapping) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(mapping);
    }
    std::vector<ChannelIdMap> migrateCalls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ChannelIdMap> calls_;
};

}  // namespace orvane
