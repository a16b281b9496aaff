#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/services/foundation/profile_managing.h"
#include "app/services/playback/profile_scope.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane::testing {

// A private settings root, fresh defaults, an empty profile registry and a profile holder the
// test switches; restores the process-wide state afterwards.
class ProfileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::UserDefaults::resetForTesting();
        ProfileScopeRegistry::removeAllForTesting();
        previous_ = ProfileManaging::install(profiles);
        foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"en-GB"});
    }
    void TearDown() override {
        ProfileManaging::install(previous_);
        ProfileScopeRegistry::removeAllForTesting();
        foundation::UserDefaults::setOpenFaultHook(nullptr);
        foundation::UserDefaults::resetForTesting();
        foundation::Bundle::setPreferredLanguagesOverride(std::nullopt);
    }

    // Makes `id` the active profile and runs the registry's two passes, as the profile manager does.
    void switchProfile(const std::string& id) {
        profiles->setStorageProfileId(id);
        ProfileScopeRegistry::reloadAll();
    }

    std::shared_ptr<foundation::UserDefaults> suite(const std::string& profileId) {
        return foundation::UserDefaults::suite(ProfileDefaults::suitePrefix + profileId);
    }

    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root{dir.path()};
    oslog::CaptureScope capture;
    std::shared_ptr<StorageProfileIdHolder> profiles = std::make_shared<StorageProfileIdHolder>();

private:
    std::shared_ptr<ProfileManaging> previous_;
};

}  // namespace orvane::testing
