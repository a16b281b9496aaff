#include "app/shell/enhanced_app_state_shell.h"

#include <algorithm>
#include <mutex>

namespace orvane {

EnhancedAppStateShell::EnhancedAppStateShell(std::shared_ptr<EnhancedIPTVAppState> state,
                                             std::shared_ptr<EPGSourceManaging> sources)
    : state_(std::move(state)), sources_(std::move(sources)) {}

combine::AnyPublisher<bool> EnhancedAppStateShell::forceShowOnboardingPublisher() const {
    return state_->forceShowOnboarding.publisher();
}

combine::AnyPublisher<std::optional<AppDeepLink>> EnhancedAppStateShell::pendingDeepLinkPublisher() const {
    return state_->pendingDeepLink.publisher();
}

IPTVConfiguration EnhancedAppStateShell::configuration() const { return state_->configuration.get(); }

std::vector<std::string> EnhancedAppStateShell::configuredGuideURLs() const {
    std::vector<std::string> urls;
    if (sources_) {
        std::vector<EPGSourceConfiguration> stored;
        {
            std::lock_guard lock(sources_->cacheLock());
            stored = sources_->loadSources();
        }
        for (const auto& source : stored)
            if (source.isEnabled && !source.url.empty()) urls.push_back(source.url);
    }
    const std::string legacy = state_->configuration.get().epgUrl;
    if (!legacy.empty() && std::find(urls.begin(), urls.end(), legacy) == urls.end()) urls.push_back(legacy);
    return urls;
}

dispatch::Task<void> EnhancedAppStateShell::waitForLiveTVGuideReady() { return state_->waitForLiveTVGuideReady(); }

void EnhancedAppStateShell::refreshEPGIfDue() { state_->refreshEPGIfDue(std::nullopt); }

void EnhancedAppStateShell::handleIncomingURL(const foundation::URL& url) { state_->handleDeepLink(url); }

}  // namespace orvane
