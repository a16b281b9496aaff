/*
 * Decides whether an install starts on the in-app engine, is offered it, or has it adopted for
 * each profile. The three methods share their state through keys in the defaults, so decisions
 * outlast the object. Seeding and adopting both set the asked flag, which turns shouldPrompt off.
 */
#include "app/services/foundation/orvanix_player_opt_in.h"

#include <string>

#include "app/services/foundation/iptv_logger.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

OrvanixPlayerOptIn::OrvanixPlayerOptIn(Services services) : services_(std::move(services)) {
    if (!services_.defaults) services_.defaults = &foundation::UserDefaults::standard();
    if (!services_.logger) services_.logger = &IPTVLogger::shared();
}

void OrvanixPlayerOptIn::seedDefaultIfNeeded() {
    auto& d = *services_.defaults;
    if (d.boolValue(defaultSeededKey)) return;
    // Set before the checks, so the decision is made once even when a check below returns early.
    d.set(defaultSeededKey, true);
    if (d.object(playerEngineKey)) return;
    if (d.boolValue(hasAskedKey)) return;
    // Only a non-empty string marks an earlier run; an empty one still counts as a fresh install.
    if (auto seen = d.object("ChangelogLastSeenVersion");
        seen && seen->get<std::string>() && !seen->get<std::string>()->empty()) {
        return;  // the app ran before
    }
    if (d.boolValue("app.freshInstall.checked")) return;
    d.set(playerEngineKey, std::string(toRaw(VideoPlayerEngine::orvanix)));
    // Keeps shouldPrompt false by itself, since playerConfiguration is not touched here and may
    // still report another engine.
    d.set(hasAskedKey, true);
}

bool OrvanixPlayerOptIn::shouldPrompt() const {
    if (services_.defaults->boolValue(hasAskedKey)) return false;
    // Without a player configuration the current engine is unknown, so the offer is made.
    return !services_.playerConfiguration ||
           services_.playerConfiguration->playerEngine() != VideoPlayerEngine::orvanix;
}

void OrvanixPlayerOptIn::adopt() {
    const std::string engine(toRaw(VideoPlayerEngine::orvanix));
    services_.defaults->set(hasAskedKey, true);
    if (auto configuration = services_.playerConfiguration) {
        configuration->setPlayerEngine(VideoPlayerEngine::orvanix);
        configuration->persistPlayerEngine();
    }
    services_.defaults->set(playerEngineKey, engine);
    if (!services_.profileManager) return;
    for (const auto& id : services_.profileManager->profileIds()) {
        if (auto suite = foundation::UserDefaults::suite(profileSuitePrefix + id)) {
            // Each profile has its own suite, so the standard key written above does not cover
            // them.
            suite->set(playerEngineKey, engine);
        } else {
            services_.logger->logErrorMessage("Could not open defaults suite for profile " + id +
                                              "; falling back to prefixed standard defaults");
            // The profile id goes into the key to keep profiles apart in the shared defaults: p2
            // gives profile.p2.playerEngine.
            foundation::UserDefaults::standard().set("profile." + id + "." + playerEngineKey, engine);
        }
    }
}

}  // namespace orvane
