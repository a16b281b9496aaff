#pragma once

#include <memory>

#include "app/services/foundation/fresh_install_collaborators.h"
#include "app/services/foundation/video_player_engine.h"

namespace foundation {
class UserDefaults;
}

namespace orvane {

class IPTVLogger;

// The one-time offer to play with the in-app engine: a fresh install starts on it without being
// asked, existing users are asked once, and adopting writes it everywhere. Main thread only.
class OrvanixPlayerOptIn {
public:
    static constexpr const char* hasAskedKey = "OrvanixPlayerOptInHasAsked";
    static constexpr const char* defaultSeededKey = "OrvanixPlayerDefaultSeeded";
    static constexpr const char* playerEngineKey = "playerEngine";
    static constexpr const char* profileSuitePrefix = "com.pellmark.Orvane.profile.";

    struct Services {
        foundation::UserDefaults* defaults = nullptr;  // the standard defaults unless given
        std::shared_ptr<PlayerConfiguring> playerConfiguration;
        std::shared_ptr<ProfileManaging> profileManager;
        const IPTVLogger* logger = nullptr;  // the shared logger unless given
    };

    explicit OrvanixPlayerOptIn(Services services);

    void seedDefaultIfNeeded();
    bool shouldPrompt() const;
    void adopt();

private:
    Services services_;
};

}  // namespace orvane
