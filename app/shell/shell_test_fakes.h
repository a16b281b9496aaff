/*
 * Stands in for the root view's services with state that a test sets directly and methods that
 * append text to a shared log. A test makes one CallLog and passes it to the fakes, so entries
 * from different services land in a single list in the order they ran. Published fields drive the
 * publishers, so assigning to one acts as the service announcing a change. Gate and the playlist
 * fake can also hold tasks suspended until the test lets them go. Plain getters, publishers and
 * waits leave no log entry.
 */
#pragma once

// Recording fakes of the services the root view calls. Every call is written to one shared log
// ("playlists.pause", ...) so a test can compare a whole sequence with a hand-written list.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/shell_collaborators.h"
#include "platform/combine/published.h"
#include "platform/dispatch/continuation.h"

namespace orvane::shelltest {

using CallLog = std::shared_ptr<std::vector<std::string>>;

// A gate that tasks can wait on until a test opens it.
class Gate {
public:
    // Once true, later waits pass straight through. Setting it back to false makes new waits
    // suspend again.
    bool open = false;
    void release() {
        // Set before the waiters run, so a resumed task that waits again passes instead of
        // queuing.
        open = true;
        // The list is emptied before the first resume. Each continuation is therefore resumed
        // once, and a task that adds a waiter while running cannot disturb the vector being
        // walked.
        for (auto& w : std::exchange(waiters_, {})) w.resume();
    }
    dispatch::Task<void> wait() {
        if (open) co_return;
        // Storing the continuation leaves the task suspended until release. The gate must outlive
        // its waiters, since release is what resumes them.
        co_await dispatch::withCheckedContinuation<void>(
            [this](dispatch::Continuation<void> c) { waiters_.push_back(c); });
    }

private:
    std::vector<dispatch::Continuation<void>> waiters_;
};

struct FakeAppState final : ShellAppState, combine::ObservableObject {
    // The guide counts as ready from the start, so tests that do not care about it never block. A
    // test that does sets guideReady.open to false first and calls release later. The log pointer
    // must not be null, because the logging methods write through it unchecked.
    explicit FakeAppState(CallLog log) : log(std::move(log)) { guideReady.open = true; }
    CallLog log;
    combine::Published<bool> forceOnboarding{this, false};
    combine::Published<std::optional<AppDeepLink>> deepLink{this, std::nullopt};
    IPTVConfiguration config;
    std::vector<std::string> guideURLs;
    Gate guideReady;

    combine::AnyPublisher<bool> forceShowOnboardingPublisher() const override { return forceOnboarding.publisher(); }
    combine::AnyPublisher<std::optional<AppDeepLink>> pendingDeepLinkPublisher() const override {
        return deepLink.publisher();
    }
    // Returns the config as it is at the call, so a test may change it between steps.
    IPTVConfiguration configuration() const override { return config; }
    std::vector<std::string> configuredGuideURLs() const override { return guideURLs; }
    dispatch::Task<void> waitForLiveTVGuideReady() override { return guideReady.wait(); }
    void refreshEPGIfDue() override { log->push_back("appState.refreshEPGIfDue"); }
    void handleIncomingURL(const foundation::URL& url) override {
        // The URL is part of the entry, so a test can tell which link was forwarded as well as
        // that one was.
        log->push_back("appState.handleIncomingURL " + url.absoluteString());
    }
};

struct FakePlaylistManager final : ShellPlaylistManaging, combine::ObservableObject {
    explicit FakePlaylistManager(CallLog log) : log(std::move(log)) {}
    CallLog log;
    // Starts uninitialised with no playlists, the state before loading has ended. Assigning true
    // here directly announces the change but does not resume tasks in waiters;
    // finishInitialization does both.
    combine::Published<bool> initialized{this, false};
    combine::Published<std::size_t> count{this, 0};
    combine::Published<std::optional<DefaultVODSelectionRequest>> pending{this, std::nullopt};
    std::vector<dispatch::Continuation<void>> waiters;

    // The order matters: the count is stored before initialized is announced, so a subscriber
    // reacting to it already reads the final count. Waiting tasks resume last and find both values
    // set. With 2 playlists, count becomes 2, then initialized becomes true, then the waiters run.
    void finishInitialization(std::size_t playlists) {
        count = playlists;
        initialized = true;
        // Swapped out before resuming, so that no continuation is resumed twice if this is called
        // again.
        for (auto& w : std::exchange(waiters, {})) w.resume();
    }

    combine::AnyPublisher<bool> isInitializedPublisher() const override { return initialized.publisher(); }
    combine::AnyPublisher<std::size_t> playlistCountPublisher() const override { return count.publisher(); }
    combine::AnyPublisher<std::optional<DefaultVODSelectionRequest>> pendingDefaultVODSelectionPublisher()
        const override {
        return pending.publisher();
    }
    bool isInitialized() const override { return initialized.get(); }
    std::size_t playlistCount() const override { return count.get(); }
    dispatch::Task<void> waitForInitialization() override {
        // After initialisation the task finishes without suspending, so a late caller is not left
        // waiting for a resume that has already happened.
        if (initialized.get()) co_return;
        co_await dispatch::withCheckedContinuation<void>(
            [this](dispatch::Continuation<void> c) { waiters.push_back(c); });
    }
    void pauseAutoRefreshForBackground() override { log->push_back("playlists.pause"); }
    dispatch::Task<void> resumeAutoRefreshFromBackground() override {
        // Written from the coroutine body, so the entry marks when the body runs.
        log->push_back("playlists.resume");
        co_return;
    }
    void respondToDefaultVODPrompt(bool accepted) override {
        log->push_back(std::string("playlists.respondToDefaultVODPrompt ") + (accepted ? "true" : "false"));
        // Answering withdraws the request, so subscribers see the prompt go away. Either answer
        // clears it; the log entry tells them apart.
        pending = std::nullopt;
    }
};

struct FakeGuideRefresh final : ShellGuideRefreshing {
    explicit FakeGuideRefresh(CallLog log) : log(std::move(log)) {}
    CallLog log;
    // By default an update is due and succeeds, which leads callers down the full refresh path.
    // Set this to false for a guide that is still fresh.
    bool updateNeeded = true;
    // False plays a refused or failed update. The attempt is logged either way, so the entry alone
    // does not mean success.
    bool updateSucceeds = true;

    void pauseForBackground() override { log->push_back("epg.pause"); }
    dispatch::Task<void> resumeFromBackground() override {
        log->push_back("epg.resume");
        co_return;
    }
    dispatch::Task<void> loadLastUpdateDate() override {
        log->push_back("epg.loadLastUpdateDate");
        co_return;
    }
    dispatch::Task<bool> needsUpdate(double interval) override {
        // The interval is cut to whole units because to_string on a double would add decimals:
        // 3600.0 is logged as "epg.needsUpdate 3600".
        log->push_back("epg.needsUpdate " + std::to_string(static_cast<long long>(interval)));
        co_return updateNeeded;
    }
    dispatch::Task<bool> performEPGUpdate(std::string url, bool force, std::optional<std::int64_t> index,
                                          std::optional<std::int64_t> total) override {
        // For url u, forced, as item 1 of 3, the entry is "epg.update u force 1/3". Unforced and
        // without a batch it is "epg.update u".
        std::string line = "epg.update " + url + (force ? " force" : "");
        // The total is read whenever an index is given, so callers must pass both or neither.
        if (index) line += " " + std::to_string(*index) + "/" + std::to_string(*total);
        log->push_back(line);
        co_return updateSucceeds;
    }
    dispatch::Task<void> scheduleAutoRefresh(std::vector<std::string> urls, double interval) override {
        // Logs how many URLs were passed, not which ones: two URLs and 3600.0 give "epg.schedule 2
        // 3600".
        log->push_back("epg.schedule " + std::to_string(urls.size()) + " " +
                       std::to_string(static_cast<long long>(interval)));
        co_return;
    }
};

struct FakeGuideReader final : ShellGuideReader {
    explicit FakeGuideReader(CallLog log) : log(std::move(log)) {}
    CallLog log;
    dispatch::Task<void> initialize(foundation::URL source) override {
        log->push_back("reader.initialize " + source.absoluteString());
        co_return;
    }
};

struct FakeLiveTV final : ShellLiveTVModel {
    explicit FakeLiveTV(CallLog log) : log(std::move(log)) {}
    CallLog log;
    // A test can set this to true beforehand to play a model that is already set up, with no setup
    // entry in the log.
    bool setUp = false;
    bool isSetup() const override { return setUp; }
    void setup() override {
        // From here isSetup reports true, so a caller that checks it first will not set up twice.
        // A repeated call would still be logged.
        setUp = true;
        log->push_back("liveTV.setup");
    }
    void pauseProgramRefreshTimer(bool enteredBackground) override {
        // The flag is spelled out so a test can tell a pause on entering the background from
        // another pause.
        log->push_back(std::string("liveTV.pause ") + (enteredBackground ? "true" : "false"));
    }
    void resyncAfterForeground() override { log->push_back("liveTV.resync"); }
};

struct FakeProfiles final : ShellProfiles, combine::ObservableObject {
    explicit FakeProfiles(CallLog log) : log(std::move(log)) {}
    CallLog log;
    // Read when the launch decision is asked for, so set it before that point.
    bool gateAtLaunch = false;
    combine::Published<bool> switchRequested{this, false};
    bool shouldShowProfileGateAtLaunch() const override { return gateAtLaunch; }
    combine::AnyPublisher<bool> isSwitchRequestedPublisher() const override { return switchRequested.publisher(); }
    // Leaves no log entry; a test sees it through switchRequested, which publishes false.
    void clearSwitchRequest() override { switchRequested = false; }
    void presentProfileMenu() override { log->push_back("profiles.menu"); }
};

// Takes no log, since its methods just report state. The default order is the one the root tab
// tests use too.
struct FakeSections final : ShellSectionVisibility, combine::ObservableObject {
    combine::Published<std::vector<std::string>> order{this, {"home", "liveTV", "movies", "tvShows"}};
    combine::Published<std::vector<std::string>> hidden{this, {}};
    SectionVisibility current() const override {
        // Kept in a local so that begin and end below belong to the same vector.
        auto h = hidden.get();
        // The hidden list becomes a set here, which drops duplicates and its order. No preferred
        // default tab is ever given, so the default follows from the order and the hidden set.
        return SectionVisibility{{h.begin(), h.end()}, order.get(), std::nullopt};
    }
    combine::AnyPublisher<std::vector<std::string>> sectionOrderPublisher() const override { return order.publisher(); }
    combine::AnyPublisher<std::vector<std::string>> hiddenSectionsPublisher() const override {
        return hidden.publisher();
    }
};

struct FakeFreshInstall final : ShellFreshInstallGuard, combine::ObservableObject {
    explicit FakeFreshInstall(CallLog log) : log(std::move(log)) {}
    CallLog log;
    // Set to true to play a decision still open, and to false to play the user having made it.
    combine::Published<bool> pending{this, false};
    combine::AnyPublisher<bool> hasPendingDecisionPublisher() const override { return pending.publisher(); }
    // Has its own prefix, apart from "dashboard.attach" of the account fake, so a test can check
    // which service was attached first.
    void attachPlaylistManager() override { log->push_back("freshInstall.attach"); }
    void startCheckIfNeeded() override { log->push_back("freshInstall.startCheck"); }
};

struct FakeAccountSync final : ShellAccountSync {
    explicit FakeAccountSync(CallLog log) : log(std::move(log)) {}
    CallLog log;
    // Signed in by default; set to false to follow the path of a user without a session.
    bool signedIn = true;
    void attachPlaylistManager() override { log->push_back("dashboard.attach"); }
    bool isAuthenticated() const override { return signedIn; }
    void refreshListenersIfNeeded(std::string reason) override {
        // The reason is logged as passed, so a test can tell which event caused the refresh.
        log->push_back("dashboard.refreshListeners " + reason);
    }
    dispatch::Task<void> flushPendingProgressPushes() override {
        log->push_back("dashboard.flushPushes");
        co_return;
    }
};

struct FakeCloudSync final : ShellCloudSync {
    explicit FakeCloudSync(CallLog log) : log(std::move(log)) {}
    CallLog log;
    dispatch::Task<void> flushPendingProgressPushes() override {
        // The prefix keeps this apart from "dashboard.flushPushes", as both services have a flush
        // of the same name.
        log->push_back("cloud.flushPushes");
        co_return;
    }
    dispatch::Task<void> flushPendingProgressDeletions() override {
        log->push_back("cloud.flushDeletions");
        co_return;
    }
};

struct FakeLifecycle final : ShellLifecycleServices, combine::ObservableObject {
    explicit FakeLifecycle(CallLog log) : log(std::move(log)) {}
    CallLog log;
    // Set to true to play a reminder asking for its match centre. Nothing in this fake sets it
    // back, so a test that needs a second request resets it first.
    combine::Published<bool> pendingMatchEvent{this, false};
    combine::AnyPublisher<bool> hasPendingMatchEventPublisher() const override { return pendingMatchEvent.publisher(); }
    void flushWatchProgress() override { log->push_back("watchProgress.flush"); }
    void flushRecentChannels() override { log->push_back("recentChannels.flush"); }
    dispatch::Task<void> pruneExpiredProgrammeReminders() override {
        // This clean-up is a task, while the match reminder one below is a plain call that logs
        // before it returns.
        log->push_back("reminders.prune");
        co_return;
    }
    void pruneExpiredMatchReminders() override { log->push_back("matchReminders.prune"); }
    void settleExternalPlayerSession() override { log->push_back("infuse.settle"); }
    dispatch::Task<void> migrateGlobalCategoryPreferences() override {
        log->push_back("preferences.migrate");
        co_return;
    }
};

}  // namespace orvane::shelltest
