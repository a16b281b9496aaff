#pragma once

#include <memory>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/shell/shell_collaborators.h"

namespace orvane {

// The app-wide state as the root view reads it. The guide URLs are those of every enabled source
// of the guide-source registry, in stored order, with the configuration's single legacy address
// counted as one more source when it is set and not listed already. Main executor only.
class EnhancedAppStateShell final : public ShellAppState {
public:
    EnhancedAppStateShell(std::shared_ptr<EnhancedIPTVAppState> state, std::shared_ptr<EPGSourceManaging> sources);

    combine::AnyPublisher<bool> forceShowOnboardingPublisher() const override;
    combine::AnyPublisher<std::optional<AppDeepLink>> pendingDeepLinkPublisher() const override;
    IPTVConfiguration configuration() const override;
    std::vector<std::string> configuredGuideURLs() const override;
    dispatch::Task<void> waitForLiveTVGuideReady() override;
    void refreshEPGIfDue() override;
    void handleIncomingURL(const foundation::URL& url) override;

private:
    std::shared_ptr<EnhancedIPTVAppState> state_;
    std::shared_ptr<EPGSourceManaging> sources_;
};

}  // namespace orvane
