#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/playlist/active_playlist_selection.h"
#include "app/shell/root_tab_state.h"
#include "app/shell/shell_collaborators.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/environment.h"

namespace foundation {
class UserDefaults;
}

namespace orvane {

class ChangelogManager;
class OrvanixPlayerOptIn;
class ReviewPromptManager;
class ToastNotificationService;

// What the root view is built with: the app-wide objects the window injects and the shared
// services the root reaches.
struct ContentViewServices {
    std::shared_ptr<ShellAppState> appState;
    std::shared_ptr<ShellPlaylistManaging> playlistManager;
    std::shared_ptr<ShellGuideRefreshing> epgRefreshManager;
    std::shared_ptr<ShellGuideReader> guideReader;
    std::shared_ptr<ToastNotificationService> toastService;
    std::shared_ptr<ShellLiveTVModel> liveTVViewModel;
    std::shared_ptr<ShellProfiles> profiles;
    std::shared_ptr<ShellSectionVisibility> sectionVisibility;
    std::shared_ptr<ShellFreshInstallGuard> freshInstallGuard;
    std::shared_ptr<ShellAccountSync> dashboardSyncService;
    std::shared_ptr<ShellCloudSync> cloudSync;
    std::shared_ptr<ShellLifecycleServices> lifecycle;
    std::shared_ptr<ChangelogManager> changelogManager;
    std::shared_ptr<OrvanixPlayerOptIn> playerOptIn;
    ReviewPromptManager* reviewPromptManager = nullptr;            // the shared one unless given
    foundation::UserDefaults* defaults = nullptr;                  // the standard defaults unless given
    foundation::NotificationCenter* notificationCenter = nullptr;  // the default centre unless given
    // The platform's rating request; nothing unless given.
    std::function<void()> requestReview;
    // Console lines; standard output unless given.
    std::function<void(std::string_view)> print;
};

// The state of the root view and the launch work it runs: the launch gate (splash, profile gate,
// onboarding, tabs), its overlays (what's-new, the engine opt-in prompt), the reactions to the
// scene phase, the launch guide check and added guide addresses, the default VOD playlist
// question and the review requests. The view draws it and forwards its events here.
// Main executor only; timers and tasks hold it weakly, so a root that is gone is left alone.
class ContentViewState final : public combine::ObservableObject, public std::enable_shared_from_this<ContentViewState> {
public:
    static constexpr double mainContentDelaySeconds = 0.1;
    static constexpr double splashMinimumSeconds = 1.8;
    static constexpr double changelogDelaySeconds = 0.5;
    static constexpr double optInDelaySeconds = 0.45;
    static constexpr double splashFadeSeconds = 0.5;
    static constexpr const char* onboardingMessage = "Add a playlist to get started";
    static constexpr const char* epgURLAddedNotification = "EPGURLAdded";

    // Subscribes to the services; nothing runs until the view appears.
    static std::shared_ptr<ContentViewState> make(ContentViewServices services);
    ~ContentViewState() override;

    // ---- launch gate ----
    combine::Published<bool> showSplashScreen{this, true};
    combine::Published<bool> mainContentBuilt{this, false};
    combine::Published<bool> showProfileGate{this, false};
    combine::Published<bool> hasPassedLaunchGate{this, false};
    combine::Published<bool> isOnboardingSheetPresented{this, false};
    bool splashMinTimeMet = false;
    bool hasPerformedLaunchEPGCheck = false;
    bool didEnterBackground = false;

    // ---- overlays ----
    combine::Published<bool> showChangelog{this, false};
    combine::Published<bool> showOrvanixPlayerPrompt{this, false};

    // ---- mirrored from the services ----
    combine::Published<bool> isPlaylistManagerInitialized{this, false};
    combine::Published<std::size_t> playlistCount{this, 0};
    combine::Published<bool> forceShowOnboarding{this, false};
    combine::Published<bool> hasPendingInstallDecision{this, false};
    combine::Published<std::optional<DefaultVODSelectionRequest>> pendingDefaultVODSelection{this, std::nullopt};
    // The section visibility as last published (the tab bar is drawn from it).
    combine::Published<SectionVisibility> sectionVisibility{this, SectionVisibility{}};

    const std::shared_ptr<RootTabState>& tabs() const { return tabs_; }
    const ContentViewServices& services() const { return services_; }

    // Onboarding is shown while a sheet of its own is up, when forced, while a decision about an
    // earlier install is pending, and when the loaded hub holds no playlist.
    bool needsOnboarding() const;

    // ---- events from the view ----
    void splashAppeared();
    void appear();
    void scenePhaseChanged(ui::ScenePhase phase);
    void setOnboardingSheetPresented(bool presented);
    void profileGateCompleted();
    void profileGateCancelled();
    // The what's-new overlay opens or closes.
    void setShowChangelog(bool shown);
    void changelogGotIt();
    void adoptOrvanixPlayer();
    void declineOrvanixPlayer();
    void answerDefaultVODPrompt(bool accepted);
    void openURL(const foundation::URL& url);
    void handleEPGURLAdded(const foundation::Notification& notification);

    // The launch guide check (normally started by appear()).
    dispatch::Task<void> performLaunchEPGCheck();

    struct Private;
    ContentViewState(Private, ContentViewServices services);

private:
    void subscribe();
    void afterOnboardingInputsChanged();
    void onboardingCompleted();
    void endSplashIfReady();
    void minimumSplashTimeReached();
    void profileSwitchRequested();
    dispatch::Task<void> launchFollowUps(bool changelogWillShow);
    dispatch::Task<void> refreshForAddedGuide(std::string url);
    dispatch::Task<void> backgroundFlushes();
    dispatch::Task<void> foregroundResumes();
    void after(double seconds, std::function<void(ContentViewState&)> job);
    void spawnMain(std::function<dispatch::Task<void>(std::shared_ptr<ContentViewState>)> body);
    void print(std::string_view line) const;
    foundation::UserDefaults& defaults() const;
    ReviewPromptManager& reviewPrompt() const;

    ContentViewServices services_;
    std::shared_ptr<RootTabState> tabs_;
    combine::CancellableSet cancellables_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    bool lastNeedsOnboarding_ = false;
};

}  // namespace orvane
