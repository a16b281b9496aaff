#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/active_playlist_selection.h"
#include "app/services/foundation/app_deep_link.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/shell/sidebar_tab.h"
#include "platform/combine/publisher.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"

// The services the root view calls, each reduced to the members it uses. The real services
// implement them (or an adapter in the program does); tests hand in recording fakes. Everything
// here is called on the main executor.

namespace orvane {

// The app-wide state as the root reads it.
class ShellAppState {
public:
    virtual ~ShellAppState() = default;
    // Publishers send the current value to a new subscriber, then every change.
    virtual combine::AnyPublisher<bool> forceShowOnboardingPublisher() const = 0;
    virtual combine::AnyPublisher<std::optional<AppDeepLink>> pendingDeepLinkPublisher() const = 0;
    virtual IPTVConfiguration configuration() const = 0;
    // The guide URLs of the configuration, one per guide source.
    virtual std::vector<std::string> configuredGuideURLs() const = 0;
    virtual dispatch::Task<void> waitForLiveTVGuideReady() = 0;
    // Starts the due guide refreshes of the active Live TV playlist; returns at once.
    virtual void refreshEPGIfDue() = 0;
    virtual void handleIncomingURL(const foundation::URL& url) = 0;
};

// The playlist hub.
class ShellPlaylistManaging {
public:
    virtual ~ShellPlaylistManaging() = default;
    virtual combine::AnyPublisher<bool> isInitializedPublisher() const = 0;
    virtual combine::AnyPublisher<std::size_t> playlistCountPublisher() const = 0;
    virtual combine::AnyPublisher<std::optional<DefaultVODSelectionRequest>> pendingDefaultVODSelectionPublisher()
        const = 0;
    virtual bool isInitialized() const = 0;
    virtual std::size_t playlistCount() const = 0;
    virtual dispatch::Task<void> waitForInitialization() = 0;
    virtual void pauseAutoRefreshForBackground() = 0;
    virtual dispatch::Task<void> resumeAutoRefreshFromBackground() = 0;
    virtual void respondToDefaultVODPrompt(bool accepted) = 0;
};

// The guide auto-refresh manager.
class ShellGuideRefreshing {
public:
    virtual ~ShellGuideRefreshing() = default;
    virtual void pauseForBackground() = 0;
    virtual dispatch::Task<void> resumeFromBackground() = 0;
    virtual dispatch::Task<void> loadLastUpdateDate() = 0;
    virtual dispatch::Task<bool> needsUpdate(double interval) = 0;
    // True only when the guide was downloaded and stored; false when the run was refused (one is
    // already running, the address is unusable) or failed. The manager reports failures itself.
    virtual dispatch::Task<bool> performEPGUpdate(std::string url, bool force, std::optional<std::int64_t> batchIndex,
                                                  std::optional<std::int64_t> batchTotal) = 0;
    virtual dispatch::Task<void> scheduleAutoRefresh(std::vector<std::string> urls, double interval) = 0;
};

// The guide read service.
class ShellGuideReader {
public:
    virtual ~ShellGuideReader() = default;
    virtual dispatch::Task<void> initialize(foundation::URL source) = 0;
};

// The live-TV view model the root owns and hands to the screens.
class ShellLiveTVModel {
public:
    virtual ~ShellLiveTVModel() = default;
    virtual bool isSetup() const = 0;
    virtual void setup() = 0;
    virtual void pauseProgramRefreshTimer(bool enteredBackground) = 0;
    virtual void resyncAfterForeground() = 0;
};

// Profiles: the launch decision and the profile menu's requests.
class ShellProfiles {
public:
    virtual ~ShellProfiles() = default;
    virtual bool shouldShowProfileGateAtLaunch() const = 0;
    // The profile menu asking for the gate (sends true when it asks).
    virtual combine::AnyPublisher<bool> isSwitchRequestedPublisher() const = 0;
    virtual void clearSwitchRequest() = 0;
    virtual void presentProfileMenu() = 0;
};

// The section visibility service (per profile).
class ShellSectionVisibility {
public:
    virtual ~ShellSectionVisibility() = default;
    virtual SectionVisibility current() const = 0;
    // Each sends the current value to a new subscriber, then every change.
    virtual combine::AnyPublisher<std::vector<std::string>> sectionOrderPublisher() const = 0;
    virtual combine::AnyPublisher<std::vector<std::string>> hiddenSectionsPublisher() const = 0;
};

// The data left over from an earlier install: a decision pending keeps the onboarding screen up.
class ShellFreshInstallGuard {
public:
    virtual ~ShellFreshInstallGuard() = default;
    virtual combine::AnyPublisher<bool> hasPendingDecisionPublisher() const = 0;
    virtual void attachPlaylistManager() = 0;
    virtual void startCheckIfNeeded() = 0;
};

// The account service's sync.
class ShellAccountSync {
public:
    virtual ~ShellAccountSync() = default;
    virtual void attachPlaylistManager() = 0;
    virtual bool isAuthenticated() const = 0;
    virtual void refreshListenersIfNeeded(std::string reason) = 0;
    virtual dispatch::Task<void> flushPendingProgressPushes() = 0;
};

// The iCloud sync manager.
class ShellCloudSync {
public:
    virtual ~ShellCloudSync() = default;
    virtual dispatch::Task<void> flushPendingProgressPushes() = 0;
    virtual dispatch::Task<void> flushPendingProgressDeletions() = 0;
};

// Stores whose debounced writes the background flushes, and the reminder and session clean-ups
// the foreground runs.
class ShellLifecycleServices {
public:
    virtual ~ShellLifecycleServices() = default;
    virtual void flushWatchProgress() = 0;
    virtual void flushRecentChannels() = 0;
    virtual dispatch::Task<void> pruneExpiredProgrammeReminders() = 0;
    virtual void pruneExpiredMatchReminders() = 0;
    virtual void settleExternalPlayerSession() = 0;
    virtual dispatch::Task<void> migrateGlobalCategoryPreferences() = 0;
    // Sends true whenever a match reminder asks for its match centre.
    virtual combine::AnyPublisher<bool> hasPendingMatchEventPublisher() const = 0;
};

}  // namespace orvane
