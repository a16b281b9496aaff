/*
 * Drives the root view's launch and lifetime: services publish values, sinks mirror them into
 * published fields, and changes to the onboarding inputs go through one check that notices when
 * onboarding ends. Construction has two stages, because the sinks need weak pointers that exist
 * once a shared_ptr owns the object. The view then calls appear(), which starts the splash timer
 * and two coroutines that wait for the playlist hub before deciding on the changelog and
 * refreshing guides. Delayed jobs hold the object weakly, while work started through spawnMain
 * keeps it alive until it ends. The playlist manager must be set, as it is dereferenced without a
 * test.
 */
#include "app/shell/content_view_state.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "app/services/foundation/changelog_manager.h"
#include "app/services/foundation/orvanix_player_opt_in.h"
#include "app/services/foundation/review_prompt_manager.h"
#include "app/views/design/design_tokens.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/logger.h"
#include "platform/ui/animation.h"

namespace orvane {

namespace {

// Joins the items in quotes for the log: a and b give ["a", "b"], and an empty list gives [].
// Quotes inside an item are not escaped, so the result is for reading, not for parsing.
std::string arrayNotation(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

// A double as the default text form prints it: a whole number keeps one decimal ("24.0").
std::string doubleText(double value) {
    std::ostringstream out;
    // Fifteen digits keep binary rounding noise out of the text: 0.1 + 0.2 prints as 0.3, where
    // seventeen digits would show 0.30000000000000004.
    out.precision(15);
    out << value;
    std::string text = out.str();
    // The set looks for a decimal point, an exponent, or the n in "inf" and "nan", so ".0" is
    // added to plain whole numbers alone: 24 becomes "24.0", while 1.5 and 1e+20 stay as they are.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// The cast is spelled out because chrono does not implicitly turn floating-point seconds into a
// duration with an integer count.
dispatch::Duration seconds(double s) {
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(s));
}

}  // namespace

// A key for the constructor, which has to be public for make_shared. The type is complete in this
// source file alone, so code elsewhere that sees just the header cannot create one and has to go
// through make().
struct ContentViewState::Private {};

std::shared_ptr<ContentViewState> ContentViewState::make(ContentViewServices services) {
    auto state = std::make_shared<ContentViewState>(Private{}, std::move(services));
    // Must follow construction: inside the constructor weak_from_this() would give an empty
    // pointer, and every sink would then find no object to update.
    state->subscribe();
    return state;
}

ContentViewState::ContentViewState(Private, ContentViewServices services) : services_(std::move(services)) {
    // Without a profiles service there is no gate, and the launch counts as passed. The two flags
    // start as opposites but do not stay so: a later profile switch sets both to true.
    const bool gate = services_.profiles && services_.profiles->shouldShowProfileGateAtLaunch();
    showProfileGate = gate;
    hasPassedLaunchGate = !gate;

    SectionVisibility visibility =
        services_.sectionVisibility ? services_.sectionVisibility->current() : SectionVisibility{};
    // A default tab name that matches no tab falls back to live TV.
    SidebarTab initial = sidebarTabFromRaw(visibility.defaultTabName()).value_or(SidebarTab::liveTV);
    // The callbacks copy the service pointers instead of capturing this, so the tab state never
    // points back at its owner. Each call asks for the current visibility, not the one read above.
    auto sections = services_.sectionVisibility;
    auto profiles = services_.profiles;
    tabs_ = std::make_shared<RootTabState>(
        initial, [sections] { return sections ? sections->current() : SectionVisibility{}; },
        [profiles] {
            if (profiles) profiles->presentProfileMenu();
        });
}

ContentViewState::~ContentViewState() = default;

void ContentViewState::subscribe() {
    std::weak_ptr<ContentViewState> weak = weak_from_this();
    auto& pm = *services_.playlistManager;
    // Copying the current values before subscribing makes the first delivery compare equal in the
    // sinks below, so it ends at their equality test without running the change rules.
    isPlaylistManagerInitialized = pm.isInitialized();
    playlistCount = pm.playlistCount();
    // The baseline for spotting the end of onboarding. A hub that is already loaded with no
    // playlist gives true here, so the first playlist added later counts as completion.
    lastNeedsOnboarding_ = needsOnboarding();

    // Mirrors: the current value arrives first and is stored without running the change rules.
    bool first = true;
    cancellables_.insert(pm.isInitializedPublisher().sink([weak, first](bool value) mutable {
        auto self = weak.lock();
        // Cleared before the early return, so the first delivery uses up the flag even when its
        // value is already stored. Otherwise the first real change would be taken for the initial
        // value and would not try to end the splash.
        bool initial = std::exchange(first, false);
        if (!self || self->isPlaylistManagerInitialized.get() == value) return;
        // Stored before the check below, because needsOnboarding() reads the mirrors and not the
        // services.
        self->isPlaylistManagerInitialized = value;
        self->afterOnboardingInputsChanged();
        // The splash observer: fires for changes only, not for the value present at the start.
        if (!initial && value) self->endSplashIfReady();
    }));
    cancellables_.insert(pm.playlistCountPublisher().sink([weak](std::size_t count) {
        auto self = weak.lock();
        if (!self || self->playlistCount.get() == count) return;
        self->playlistCount = count;
        self->afterOnboardingInputsChanged();
    }));
    cancellables_.insert(
        pm.pendingDefaultVODSelectionPublisher().sink([weak](std::optional<DefaultVODSelectionRequest> request) {
            // There is no equality test here: each delivery replaces the stored request, and an
            // empty one takes the question away.
            if (auto self = weak.lock()) self->pendingDefaultVODSelection = std::move(request);
        }));
    if (services_.appState) {
        cancellables_.insert(services_.appState->forceShowOnboardingPublisher().sink([weak](bool value) {
            auto self = weak.lock();
            if (!self || self->forceShowOnboarding.get() == value) return;
            self->forceShowOnboarding = value;
            self->afterOnboardingInputsChanged();
        }));
        cancellables_.insert(
            services_.appState->pendingDeepLinkPublisher().sink([weak](const std::optional<AppDeepLink>& link) {
                auto self = weak.lock();
                // An empty link is ignored, so clearing the pending link does not navigate
                // anywhere.
                if (self && link) self->tabs_->handlePendingDeepLink(*link);
            }));
    }
    if (services_.lifecycle) {
        cancellables_.insert(services_.lifecycle->hasPendingMatchEventPublisher().sink([weak](bool pending) {
            auto self = weak.lock();
            if (self && pending) self->tabs_->handlePendingMatchEvent();
        }));
    }
    if (services_.freshInstallGuard) {
        cancellables_.insert(services_.freshInstallGuard->hasPendingDecisionPublisher().sink([weak](bool pending) {
            auto self = weak.lock();
            if (!self || self->hasPendingInstallDecision.get() == pending) return;
            self->hasPendingInstallDecision = pending;
            self->afterOnboardingInputsChanged();
        }));
    }
    if (services_.profiles) {
        cancellables_.insert(services_.profiles->isSwitchRequestedPublisher().sink([weak](bool requested) {
            // Handled after the change has landed, as a change observer is, so that taking the
            // request back is not overwritten by the value being set.
            if (!requested) return;
            // Taking the request back may publish false, which the test above turns away, so one
            // request opens the gate once. The weak pointer is locked again because the root may
            // be gone by the time this runs.
            dispatch::mainExecutor().enqueue([weak] {
                if (auto self = weak.lock()) self->profileSwitchRequested();
            });
        }));
    }
    if (services_.sectionVisibility) {
        // The first value from each publisher fills the mirror without telling the tab state,
        // which was built from the current visibility. Each sink keeps its own copy of its flag,
        // so one publisher's first value does not use up the other's.
        bool firstOrder = true, firstHidden = true;
        sectionVisibility = services_.sectionVisibility->current();
        // The values arrive before the service stores them: the mirror takes them from here.
        cancellables_.insert(services_.sectionVisibility->sectionOrderPublisher().sink(
            [weak, firstOrder](const std::vector<std::string>& order) mutable {
                auto self = weak.lock();
                if (!self) return;
                // Order and hidden sections arrive separately, so each sink copies the stored
                // value, changes its own half and writes the whole back, keeping what the other
                // sink stored.
                SectionVisibility v = self->sectionVisibility.get();
                v.sectionOrder = order;
                self->sectionVisibility = v;
                if (!std::exchange(firstOrder, false)) self->tabs_->sectionOrderChanged(order);
            }));
        cancellables_.insert(services_.sectionVisibility->hiddenSectionsPublisher().sink(
            [weak, firstHidden](const std::vector<std::string>& hidden) mutable {
                auto self = weak.lock();
                if (!self) return;
                SectionVisibility v = self->sectionVisibility.get();
                v.hiddenSections = {hidden.begin(), hidden.end()};
                self->sectionVisibility = v;
                if (!std::exchange(firstHidden, false)) self->tabs_->hiddenSectionsChanged(v.hiddenSections);
            }));
    }

    auto& center =
        services_.notificationCenter ? *services_.notificationCenter : foundation::NotificationCenter::defaultCenter();
    // This assignment replaces the whole vector, so it has to precede the push_back calls; after
    // them it would throw their tokens away.
    observers_ = tabs_->observe(center);
    observers_.push_back(center.addObserver(epgURLAddedNotification, [weak](const foundation::Notification& n) {
        if (auto self = weak.lock()) self->handleEPGURLAdded(n);
    }));
    observers_.push_back(
        center.addObserver(ReviewPromptManager::requestReviewNotification, [weak](const foundation::Notification&) {
            auto self = weak.lock();
            if (self && self->services_.requestReview) self->services_.requestReview();
        }));
}

// The first three conditions win even when playlists exist. The loaded test must come before the
// count, since zero means nothing until then: not loaded with 0 gives false, loaded with 0 gives
// true, loaded with 2 gives false.
bool ContentViewState::needsOnboarding() const {
    if (isOnboardingSheetPresented.get()) return true;
    if (forceShowOnboarding.get()) return true;
    if (hasPendingInstallDecision.get()) return true;
    if (!isPlaylistManagerInitialized.get()) return false;
    return playlistCount.get() == 0;
}

// Acts on the change from needed to not needed. Whoever writes one of the inputs must call this
// afterwards, or the end of onboarding goes unnoticed until the next input changes.
void ContentViewState::afterOnboardingInputsChanged() {
    bool now = needsOnboarding();
    // The new answer is stored before the reaction runs, so a nested call compares against it and
    // does not report the same completion twice.
    bool was = std::exchange(lastNeedsOnboarding_, now);
    if (was && !now) onboardingCompleted();
}

void ContentViewState::onboardingCompleted() {
    // Set even when no tab is selected below, for example when home is hidden or already current.
    tabs_->hasAppliedInitialTab = true;
    if (tabs_->currentTab.get() != SidebarTab::home) {
        SectionVisibility visibility =
            services_.sectionVisibility ? services_.sectionVisibility->current() : SectionVisibility{};
        auto visible = visibleTabs(visibility);
        // Home is selected only if it is among the visible tabs; otherwise the current tab stays.
        if (std::find(visible.begin(), visible.end(), SidebarTab::home) != visible.end())
            ui::withAnimation(OrvaneMotion::standard(), [&] { tabs_->select(SidebarTab::home); });
    }
    // A missing or empty entry means no seen version is recorded, as on a first install, so the
    // changelog is marked as seen. An install with a recorded version is left as it is.
    auto seen = defaults().string(ChangelogManager::lastSeenVersionKey);
    if ((!seen || seen->empty()) && services_.changelogManager) services_.changelogManager->markChangelogAsSeen();
}

// The view reports its sheet here instead of writing the field, so that the check runs. While the
// sheet is up onboarding stays needed: if the playlist count goes from 0 to 1 meanwhile,
// completion waits until the sheet closes.
void ContentViewState::setOnboardingSheetPresented(bool presented) {
    isOnboardingSheetPresented = presented;
    afterOnboardingInputsChanged();
}

// ---- splash -------------------------------------------------------------------------------------

void ContentViewState::splashAppeared() {
    after(mainContentDelaySeconds, [](ContentViewState& self) { self.mainContentBuilt = true; });
}

void ContentViewState::minimumSplashTimeReached() {
    // Set before the test below. If the hub was already loaded at subscription, its sink never
    // tries to end the splash, and this call is the one that does.
    splashMinTimeMet = true;
    endSplashIfReady();
}

// Called by both the timer and the hub's sink, so whichever comes last starts the fade. A hub
// loaded at 0.4 s fades at 1.8 s; one loaded at 3 s fades at 3 s.
void ContentViewState::endSplashIfReady() {
    if (!splashMinTimeMet) return;
    if (!isPlaylistManagerInitialized.get()) return;
    ui::withAnimation(ui::Animation::easeInOut(splashFadeSeconds), [&] { showSplashScreen = false; });
}

// ---- appearance -----------------------------------------------------------------------------------

void ContentViewState::appear() {
    after(splashMinimumSeconds, [](ContentViewState& self) { self.minimumSplashTimeReached(); });
    if (services_.dashboardSyncService) services_.dashboardSyncService->attachPlaylistManager();
    if (services_.freshInstallGuard) {
        // Attached before the check starts, so that the guard already has its playlist manager
        // when it runs.
        services_.freshInstallGuard->attachPlaylistManager();
        services_.freshInstallGuard->startCheckIfNeeded();
    }
    // The test keeps a repeated appearance from setting the model up twice.
    if (services_.liveTVViewModel && !services_.liveTVViewModel->isSetup()) services_.liveTVViewModel->setup();

    // The waits below may last as long as the hub takes to load: they hold the root weakly.
    std::weak_ptr<ContentViewState> weak = weak_from_this();
    // The coroutine owns the hub through this copy, so the wait stays valid even if the root goes
    // away meanwhile.
    auto hub = services_.playlistManager;
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak, hub]() -> dispatch::Task<void> {
        // The what's-new overlay is decided once the hub has loaded: before that an install with
        // no playlist cannot be told from one that has some, and the overlay would cover the
        // onboarding screen of a first install.
        co_await hub->waitForInitialization();
        // Locked only after the wait, so a root closed during loading is not kept alive by it.
        // From here on it is held until the follow-ups finish.
        auto self = weak.lock();
        if (!self) co_return;
        // Says that the overlay is scheduled, not that it is visible: the follow-ups below get
        // true while the 0.5 s timer is still running.
        bool changelogWillShow = false;
        if (!self->needsOnboarding() && self->services_.changelogManager &&
            self->services_.changelogManager->shouldShowChangelog()) {
            self->after(changelogDelaySeconds, [](ContentViewState& s) { s.setShowChangelog(true); });
            changelogWillShow = true;
        }
        co_await self->launchFollowUps(changelogWillShow);
    });

    if (!hasPerformedLaunchEPGCheck) {
        // Set before the task is spawned, so a second appearance during the wait does not start
        // another check.
        hasPerformedLaunchEPGCheck = true;
        auto appState = services_.appState;
        (void)dispatch::spawn(dispatch::mainExecutor(), [weak, appState]() -> dispatch::Task<void> {
            // The check yields once more after the guide is ready, letting other queued work go
            // first. Without an app state there is nothing to wait for and it goes straight to the
            // yield.
            if (appState) co_await appState->waitForLiveTVGuideReady();
            co_await dispatch::yield();
            if (auto self = weak.lock()) co_await self->performLaunchEPGCheck();
        });
    }
}

dispatch::Task<void> ContentViewState::launchFollowUps(bool changelogWillShow) {
    // Keeps the object alive across the suspensions below, since the coroutine uses its members
    // after each of them.
    auto self = shared_from_this();
    co_await services_.playlistManager->waitForInitialization();
    if (services_.lifecycle) co_await services_.lifecycle->migrateGlobalCategoryPreferences();
    auto count = static_cast<long long>(services_.playlistManager->playlistCount());
    // Marking comes before checking, and both get the same changelog flag, so the two steps agree
    // on whether the overlay is coming.
    reviewPrompt().markPostChangelogPromptIfNeeded(count, changelogWillShow);
    reviewPrompt().checkPendingPostChangelogPrompt(changelogWillShow);
}

// ---- profile gate ---------------------------------------------------------------------------------

void ContentViewState::profileGateCompleted() {
    hasPassedLaunchGate = true;
    ui::withAnimation(OrvaneMotion::standard(), [&] { showProfileGate = false; });
}

// Leaves hasPassedLaunchGate alone: cancelling is offered in switch mode, where
// profileSwitchRequested() has already set it.
void ContentViewState::profileGateCancelled() { showProfileGate = false; }

void ContentViewState::profileSwitchRequested() {
    // Reached only through the sink made when a profiles service exists, which is why the pointer
    // is not tested. The request is taken back before the gate is raised.
    services_.profiles->clearSwitchRequest();
    hasPassedLaunchGate = true;
    showProfileGate = true;
}

// ---- overlays -------------------------------------------------------------------------------------

void ContentViewState::setShowChangelog(bool shown) {
    bool was = showChangelog.get();
    // Repeating the current value ends here, so one closing informs the review prompt once.
    if (was == shown) return;
    showChangelog = shown;
    if (!(was && !shown)) return;
    // The changelog has just been closed: the review prompt hears of it, then the engine offer.
    reviewPrompt().onChangelogDismissed();
    // The offer is decided now but appears 0.45 s later, and the question is not asked again when
    // the timer fires.
    if (services_.playerOptIn && services_.playerOptIn->shouldPrompt()) {
        after(optInDelaySeconds, [](ContentViewState& self) {
            ui::withAnimation(OrvaneMotion::standard(), [&] { self.showOrvanixPlayerPrompt = true; });
        });
    }
}

void ContentViewState::changelogGotIt() {
    if (services_.changelogManager) services_.changelogManager->markChangelogAsSeen();
    // Closing goes through the setter so that its follow-up runs. The later offer sets up its own
    // animation, because its timer fires after this block has ended.
    ui::withAnimation(OrvaneMotion::standard(), [&] { setShowChangelog(false); });
}

void ContentViewState::adoptOrvanixPlayer() {
    if (services_.playerOptIn) services_.playerOptIn->adopt();
    ui::withAnimation(OrvaneMotion::standard(), [&] { showOrvanixPlayerPrompt = false; });
}

void ContentViewState::declineOrvanixPlayer() {
    // The refusal is written straight to the defaults, so it is kept even when no opt-in service
    // was given.
    defaults().set(OrvanixPlayerOptIn::hasAskedKey, true);
    ui::withAnimation(OrvaneMotion::standard(), [&] { showOrvanixPlayerPrompt = false; });
}

void ContentViewState::answerDefaultVODPrompt(bool accepted) {
    // The stored request is not cleared here; it changes when the playlist manager publishes its
    // next value.
    services_.playlistManager->respondToDefaultVODPrompt(accepted);
}

void ContentViewState::openURL(const foundation::URL& url) {
    if (services_.appState) services_.appState->handleIncomingURL(url);
}

// ---- scene phase ----------------------------------------------------------------------------------

void ContentViewState::scenePhaseChanged(ui::ScenePhase phase) {
    // Resuming depends on didEnterBackground, not on the previous phase. Active, inactive, active
    // only logs a line; active, inactive, background, inactive, active resumes once, because the
    // flag survives the second inactive phase and is cleared on return.
    switch (phase) {
        case ui::ScenePhase::background:
            print("💤 App entering background - pausing all timers to prevent device wake");
            didEnterBackground = true;
            if (services_.liveTVViewModel) services_.liveTVViewModel->pauseProgramRefreshTimer(true);
            if (services_.epgRefreshManager) services_.epgRefreshManager->pauseForBackground();
            services_.playlistManager->pauseAutoRefreshForBackground();
            if (services_.lifecycle) {
                services_.lifecycle->flushWatchProgress();
                services_.lifecycle->flushRecentChannels();
            }
            // The remote pushes have to be awaited, so they run in a task, after the local flushes
            // above have been called.
            spawnMain([](std::shared_ptr<ContentViewState> self) { return self->backgroundFlushes(); });
            return;
        case ui::ScenePhase::inactive:
            return;
        case ui::ScenePhase::active:
            if (!didEnterBackground) {
                print("☀️ App returning from inactive (Siri/overlay) - no resume needed");
                return;
            }
            didEnterBackground = false;
            print("☀️ App returning to foreground - resuming timers");
            if (services_.liveTVViewModel) services_.liveTVViewModel->resyncAfterForeground();
            if (services_.lifecycle) {
                // The task gets its own copy of the pointer, so the service lives until the
                // reminders have been pruned.
                auto lifecycle = services_.lifecycle;
                spawnMain([lifecycle](std::shared_ptr<ContentViewState>) -> dispatch::Task<void> {
                    co_await lifecycle->pruneExpiredProgrammeReminders();
                });
                lifecycle->pruneExpiredMatchReminders();
            }
            spawnMain([](std::shared_ptr<ContentViewState> self) { return self->foregroundResumes(); });
            return;
    }
}

dispatch::Task<void> ContentViewState::backgroundFlushes() {
    auto self = shared_from_this();
    if (services_.cloudSync) {
        // Pending pushes are awaited before pending deletions, so the two do not overlap.
        co_await services_.cloudSync->flushPendingProgressPushes();
        co_await services_.cloudSync->flushPendingProgressDeletions();
    }
    if (services_.dashboardSyncService) co_await services_.dashboardSyncService->flushPendingProgressPushes();
}

dispatch::Task<void> ContentViewState::foregroundResumes() {
    auto self = shared_from_this();
    // The steps run one after another: playlists resume first, then the guide manager, and the
    // check for a due guide refresh comes after both.
    co_await services_.playlistManager->resumeAutoRefreshFromBackground();
    if (services_.epgRefreshManager) co_await services_.epgRefreshManager->resumeFromBackground();
    if (auto sync = services_.dashboardSyncService) {
        sync->attachPlaylistManager();
        // The listeners are refreshed for a signed-in account only, and after the playlist manager
        // has been attached again.
        if (sync->isAuthenticated()) sync->refreshListenersIfNeeded("scenePhase.active");
    }
    if (services_.appState) services_.appState->refreshEPGIfDue();
    if (services_.lifecycle) services_.lifecycle->settleExternalPlayerSession();
}

// ---- guide ----------------------------------------------------------------------------------------

dispatch::Task<void> ContentViewState::performLaunchEPGCheck() {
    auto self = shared_from_this();
    print("[EPG] 🚀 performLaunchEPGCheck called");
    print("[EPG] ⏳ Waiting for MultiPlaylistManager initialization...");
    co_await services_.playlistManager->waitForInitialization();
    print("[EPG] ✅ MultiPlaylistManager initialized");

    // Read after the wait, so the settings are those in force once the hub has loaded. Without an
    // app state a default configuration and an empty address list are used.
    IPTVConfiguration config = services_.appState ? services_.appState->configuration() : IPTVConfiguration{};
    std::vector<std::string> urls =
        services_.appState ? services_.appState->configuredGuideURLs() : std::vector<std::string>{};
    print("[EPG] 📋 EPG Configuration:");
    print(std::string("[EPG]    - Enabled: ") + boolText(config.epgEnabled));
    print(std::string("[EPG]    - Auto-refresh: ") + boolText(config.epgAutoRefresh));
    // The interval is held in seconds: 21600 / 3600 prints as "6.0 hours".
    print("[EPG]    - Interval: " + doubleText(config.epgRefreshInterval / 3600) + " hours");
    print("[EPG]    - EPG URLs: " + arrayNotation(urls));

    if (config.epgEnabled && services_.epgRefreshManager) {
        auto manager = services_.epgRefreshManager;
        // The stored date is loaded before needsUpdate() is asked, so the answer can take the last
        // update into account.
        co_await manager->loadLastUpdateDate();
        bool needed = co_await manager->needsUpdate(config.epgRefreshInterval);
        if (needed && !urls.empty()) {
            const auto total = static_cast<std::int64_t>(urls.size());
            for (std::int64_t i = 0; i < total; ++i) {
                std::optional<std::int64_t> index, count;
                // The position is passed only when there are several guides: two addresses give 1
                // of 2 and 2 of 2, a single one gives no position.
                if (total > 1) {
                    index = i + 1;
                    count = total;
                }
                // Guides are updated one at a time. The result is not looked at, so a refused
                // update does not keep the next address from being tried.
                co_await manager->performEPGUpdate(urls[static_cast<std::size_t>(i)], false, index, count);
            }
        }
        // Stands outside the test for a due update: a guide that is still fresh is scheduled for
        // later refreshes too.
        if (config.epgAutoRefresh) co_await manager->scheduleAutoRefresh(urls, config.epgRefreshInterval);
    }
    print("[EPG] ✅ performLaunchEPGCheck completed");
}

void ContentViewState::handleEPGURLAdded(const foundation::Notification& notification) {
    auto entry = notification.userInfo.find("epgUrl");
    if (entry == notification.userInfo.end()) return;
    // The pointer form of any_cast gives null for another type instead of throwing. The entry must
    // hold exactly a std::string; a string literal stored as const char* is ignored.
    const auto* url = std::any_cast<std::string>(&entry->second);
    if (!url) return;
    print("[EPG] 📥 Received EPG URL added notification: " + *url);
    // The pointer leads into the notification, which the task may outlive, so the text is copied.
    std::string copy = *url;
    spawnMain([copy](std::shared_ptr<ContentViewState> self) { return self->refreshForAddedGuide(copy); });
}

// The address is taken by value so that the coroutine frame owns it across the suspensions below.
dispatch::Task<void> ContentViewState::refreshForAddedGuide(std::string url) {
    auto self = shared_from_this();
    print("[EPG] 🔄 Triggering EPG refresh for URL: " + url);
    if (services_.toastService) services_.toastService->showInfo("Downloading program guide...", std::nullopt, 3);
    // An address that does not parse skips only the reader; the refresh below is still tried with
    // the original text.
    if (auto parsed = foundation::URL::fromString(url); parsed && services_.guideReader) {
        print("[EPG] 🔧 Initializing FastEPGService with new EPG URL...");
        co_await services_.guideReader->initialize(*parsed);
        print("[EPG] ✅ FastEPGService initialized");
    }
    // Stays false when there is no refresh manager, so no success message is shown for work that
    // did not run.
    bool updated = false;
    if (services_.epgRefreshManager)
        updated = co_await services_.epgRefreshManager->performEPGUpdate(url, true, std::nullopt, std::nullopt);
    print("[EPG] ✅ EPG refresh completed");
    // Only a guide that was really stored is announced; a refused or failed run has been
    // reported by the refresh manager itself.
    if (updated && services_.toastService)
        services_.toastService->showSuccess("Program guide updated", std::nullopt, 3);
}

// ---- helpers --------------------------------------------------------------------------------------

void ContentViewState::after(double delay, std::function<void(ContentViewState&)> job) {
    // The job runs only if the object still exists, and the locked pointer keeps its reference
    // valid during the call. The timer's result is dropped, so a job cannot be withdrawn here and
    // must still make sense when it fires.
    std::weak_ptr<ContentViewState> weak = weak_from_this();
    (void)dispatch::asyncAfter(dispatch::mainExecutor(), seconds(delay), [weak, job = std::move(job)] {
        if (auto self = weak.lock()) job(*self);
    });
}

// Unlike after(), this holds the object strongly, so flushes and resumes finish even if the view
// lets go of it. The closure also owns body, because a coroutine lambda's captures live in the
// lambda object, not in its frame.
void ContentViewState::spawnMain(std::function<dispatch::Task<void>(std::shared_ptr<ContentViewState>)> body) {
    (void)dispatch::spawn(
        dispatch::mainExecutor(),
        [self = shared_from_this(), body = std::move(body)]() -> dispatch::Task<void> { co_await body(self); });
}

void ContentViewState::print(std::string_view line) const {
    if (services_.print)
        services_.print(line);
    else
        oslog::print(line);
}

// The given pointer is not owned: whoever supplies it must keep it alive longer than this object.
// The same holds for the review prompt manager below.
foundation::UserDefaults& ContentViewState::defaults() const {
    return services_.defaults ? *services_.defaults : foundation::UserDefaults::standard();
}

ReviewPromptManager& ContentViewState::reviewPrompt() const {
    return services_.reviewPromptManager ? *services_.reviewPromptManager : ReviewPromptManager::shared();
}

}  // namespace orvane
