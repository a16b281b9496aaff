/*
 * Connects the running program to the app's shell. launchProgram fills in the service callbacks,
 * builds the app with its delegate and runs its launch step; makeProgramShell then builds the root
 * view over a runtime. The two sides meet in ProgramPlaylistHub, which the shell gets at once but
 * which has no playlist manager until the model's phase has moved past preparing. From then on the
 * manager's values flow through the hub's published copies to the shell, and the shell's requests
 * go back through the hub to the manager.
 */
#include "app/program/main/shell_wiring.h"

#include <mutex>
#include <utility>
#include <vector>

#include "app/program/live_preview_player.h"
#include "app/program/live_preview_screen.h"
#include "app/program/orvane_runtime.h"
#include "app/program/program_live_tv_tab.h"
#include "app/services/foundation/changelog_manager.h"
#include "app/services/foundation/main_thread_stall_monitor.h"
#include "app/services/guide/reminder_manager.h"
#include "app/services/guidesources/epg_source_manager.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "app/shell/app_delegate.h"
#include "app/shell/crash_reporting.h"
#include "app/shell/enhanced_app_state_shell.h"
#include "app/shell/local_record_store.h"
#include "app/shell/orvane_app.h"
#include "app/views/design/toast_notification_service.h"
#include "app/views/livescreen/live_tv_reminder_manager.h"
#include "platform/combine/published.h"
#include "platform/data/model_container.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/logger.h"
#include "platform/ui/environment.h"
#include "platform/ui/images/image_pipeline.h"

namespace orvane {

namespace {

const oslog::Logger& logger() {
    static const oslog::Logger log("com.Orvane.app", "Program");
    return log;
}

// The app state's playlist hub as the shell sees it: taken up once the runtime's start-up has got
// past preparing its demo source (so a first launch does not flash the onboarding screen before
// the demo playlist is added); until then it counts as still loading.
class ProgramPlaylistHub final : public ShellPlaylistManaging,
                                 public combine::ObservableObject,
                                 public std::enable_shared_from_this<ProgramPlaylistHub> {
public:
    // Copies of the manager's values, which the shell can read and subscribe to before there is a
    // manager. The starting values mean still loading, no playlists and no open request.
    combine::Published<bool> initialized{this, false};
    combine::Published<std::size_t> count{this, 0};
    combine::Published<std::optional<DefaultVODSelectionRequest>> pending{this, std::nullopt};

    // Takes the first manager it is given and ignores null and later calls. The phase watch calls
    // this again on further phase changes, and without the check each call would subscribe once
    // more.
    void attach(std::shared_ptr<MultiPlaylistManager> manager) {
        if (manager_ || !manager) return;
        manager_ = manager;
        // The sinks hold a bare this, which works because the subscriptions belong to the hub:
        // cancellables_ is declared after the published values, so it is destroyed before them.
        cancellables_.insert(manager->playlistList.publisher().sink(
            [this](const std::vector<MultiPlaylistConfiguration>& list) { count = list.size(); }));
        cancellables_.insert(manager->pendingDefaultVODSelection.publisher().sink(
            [this](const std::optional<DefaultVODSelectionRequest>& request) { pending = request; }));
        cancellables_.insert(manager->isInitialized.publisher().sink([this](bool value) {
            initialized = value;
            if (!value) return;
            // Waiters go on once the value has landed.
            dispatch::mainExecutor().enqueue([weak = weak_from_this()] {
                // The weak reference lets the hub go away before this runs. The list is swapped
                // for an empty one first, so a continuation is resumed once, and a waiter added
                // during the loop goes into the new list.
                if (auto self = weak.lock())
                    for (auto& w : std::exchange(self->waiters_, {})) w.resume();
            });
        }));
    }

    combine::AnyPublisher<bool> isInitializedPublisher() const override { return initialized.publisher(); }
    combine::AnyPublisher<std::size_t> playlistCountPublisher() const override { return count.publisher(); }
    combine::AnyPublisher<std::optional<DefaultVODSelectionRequest>> pendingDefaultVODSelectionPublisher()
        const override {
        return pending.publisher();
    }
    bool isInitialized() const override { return initialized.get(); }
    std::size_t playlistCount() const override { return count.get(); }
    // Returns at once if the value is already true. Otherwise the caller is parked in waiters_,
    // even before a manager exists, and the isInitialized sink set up in attach() resumes it.
    dispatch::Task<void> waitForInitialization() override {
        if (initialized.get()) co_return;
        co_await dispatch::withCheckedContinuation<void>(
            [this](dispatch::Continuation<void> c) { waiters_.push_back(std::move(c)); });
    }
    // This and the two requests below go straight to the manager; before attach() they do nothing,
    // and the awaited one simply completes.
    void pauseAutoRefreshForBackground() override {
        if (manager_) manager_->pauseAutoRefreshForBackground();
    }
    dispatch::Task<void> resumeAutoRefreshFromBackground() override {
        if (manager_) co_await manager_->resumeAutoRefreshFromBackground();
    }
    void respondToDefaultVODPrompt(bool accepted) override {
        if (manager_) manager_->respondToDefaultVODPrompt(accepted);
    }

private:
    // Null until attach(); shared, so the manager lives at least as long as the hub.
    std::shared_ptr<MultiPlaylistManager> manager_;
    combine::CancellableSet cancellables_;
    std::vector<dispatch::Continuation<void>> waiters_;
};

// The sections that have screens so far: Live TV (and Settings, which is always there).
class ProgramSections final : public ShellSectionVisibility, public combine::ObservableObject {
public:
    combine::Published<std::vector<std::string>> order{this, {"liveTV"}};
    combine::Published<std::vector<std::string>> hidden{this, {"search"}};
    SectionVisibility current() const override {
        // A local copy, so that begin() and end() come from the same vector while the set is built
        // from it.
        auto h = hidden.get();
        return SectionVisibility{{h.begin(), h.end()}, order.get(), std::nullopt};
    }
    combine::AnyPublisher<std::vector<std::string>> sectionOrderPublisher() const override { return order.publisher(); }
    combine::AnyPublisher<std::vector<std::string>> hiddenSectionsPublisher() const override {
        return hidden.publisher();
    }
};

// A delivered reminder's "Watch Now" and its clean-up, on the app's one reminder manager.
class ProgramReminderActions final : public ShellProgrammeReminders {
public:
    void requestWatchNow(foundation::UUID channelId, std::optional<foundation::UUID> programId) override {
        sharedReminderManager()->requestWatchNow(channelId, programId);
    }
    void removeReminder(foundation::UUID id) override { sharedReminderManager()->removeReminder(id); }
};

}  // namespace

// The member order matters: the app gets a plain pointer to crashReports, so it is declared last
// and destroyed first. storeLock guards recordStore, which the callback in launchProgram fills in.
struct ProgramLaunch {
    RecordingCrashReportingClient crashReports;
    std::mutex storeLock;
    std::unique_ptr<data::ModelContainer> recordStore;
    std::unique_ptr<OrvaneApp> app;
};

// The caller must keep the result for as long as the app should run, since it owns the app and the
// crash reports the app points to.
std::shared_ptr<ProgramLaunch> launchProgram(std::shared_ptr<ui::images::ImagePipeline> images) {
    auto launch = std::make_shared<ProgramLaunch>();
    // The callback ends up in the app, which launch owns; a strong pointer here would make a cycle
    // that is never freed.
    std::weak_ptr<ProgramLaunch> weak = launch;
    OrvaneAppServices s;
    s.crashReporting = &launch->crashReports;
    // A pending rebuild has to come before the container is opened on the store. The lock is taken
    // for the assignment alone, not while the store opens. If an exception is thrown, it is logged
    // and recordStore stays null, so the launch goes on without a store.
    s.prepareLocalRecordStore = [weak] {
        try {
            performPendingCloudStoreRebuild(foundation::UserDefaults::standard(), syncedRecordStoreFolder());
            auto container = makeSyncedRecordContainer(syncedRecordStoreFile());
            if (auto l = weak.lock()) {
                std::lock_guard lock(l->storeLock);
                l->recordStore = std::move(container);
            }
        } catch (const std::exception& e) {
            logger().error("The local record store could not be opened: %s", std::string(e.what()));
        }
    };
    // The pipeline takes both limits in one call, so this callback and the next pass the current
    // value of the other limit back in; setting the cost leaves the count as it was.
    s.setImageMemoryCostLimit = [images](std::size_t cost) {
        images->setMemoryLimits(cost, images->memoryCache().countLimit());
    };
    s.setImageMemoryCountLimit = [images](std::size_t count) {
        images->setMemoryLimits(images->memoryCache().costLimit(), count);
    };
    s.ensureStallMonitor = [] { (void)MainThreadStallMonitor::shared(); };
    AppDelegate::Services delegateServices;
    delegateServices.toastService = ToastNotificationService::shared().shared_from_this();
    delegateServices.programmeReminders = std::make_shared<ProgramReminderActions>();
    auto delegate = std::make_shared<AppDelegate>(std::move(delegateServices));
    // The services are moved into the app, so they must be complete by this point. The app is
    // stored before finishLaunching(), and the local launch keeps the weak pointer valid for a
    // callback that runs during it.
    launch->app = std::make_unique<OrvaneApp>(std::move(s), delegate);
    launch->app->finishLaunching();
    return launch;
}

ProgramShell makeProgramShell(const std::shared_ptr<OrvaneRuntime>& runtime, std::shared_ptr<LivePreviewModel> model,
                              std::shared_ptr<ui::images::ImagePipeline> images) {
    auto hub = std::make_shared<ProgramPlaylistHub>();
    // The runtime makes its hub as it enters the loading phase; it is taken up right after.
    std::weak_ptr<OrvaneRuntime> weakRuntime = runtime;
    // The subscription is kept in shared storage so that the tabContent closure can hold on to it
    // after this function returns.
    auto watch = std::make_shared<combine::AnyCancellable>();
    *watch = model->phase.publisher().sink([hub, weakRuntime](LivePreviewModel::Phase phase) {
        if (phase == LivePreviewModel::Phase::preparing) return;
        // Queued instead of done on the spot, so the runtime can finish the step that announced
        // the phase and have its manager in place. The weak pointer keeps neither the watch nor
        // the queued work from letting the runtime go.
        dispatch::mainExecutor().enqueue([hub, weakRuntime, phase] {
            auto runtime = weakRuntime.lock();
            if (runtime && runtime->playlistManager()) {
                // A failed phase also comes here if a manager exists, so its playlists are still
                // shown to the shell.
                hub->attach(runtime->playlistManager());
            } else if (phase == LivePreviewModel::Phase::failed) {
                // No hub was made: nothing can be watched, and nothing is left to wait for.
                hub->initialized = true;
            }
        });
    });

    ContentViewServices services;
    // The shell reads the app state the runtime holds, and the one guide-source registry.
    services.appState = std::make_shared<EnhancedAppStateShell>(runtime->appState(), EPGSourceManager::shared());
    services.playlistManager = hub;
    services.toastService = ToastNotificationService::shared().shared_from_this();
    services.sectionVisibility = std::make_shared<ProgramSections>();
    services.changelogManager = std::make_shared<ChangelogManager>();
    // The same state goes to the root view and to the caller, which can therefore follow the
    // splash that the view is showing.
    auto state = ContentViewState::make(std::move(services));

    ContentViewScreens screens;
    // The screens hold the phase watch, so it lasts as long as the root.
    auto liveTV = makeProgramLiveTVSource(runtime);
    // The Live TV source is made once outside the closure, so the tab gets the same one however
    // often its content is built. Tabs other than Live TV get the placeholder.
    screens.tabContent = [model, images, watch, liveTV](SidebarTab tab) -> ui::AnyView {
        if (tab == SidebarTab::liveTV) return ProgramLiveTVTab{model, liveTV, images};
        return TabPlaceholderScreen(tab);
    };
    // The screens below the root find the app state in their environment.
    ui::AnyView root = ContentView(state, std::move(screens)).environmentObject(runtime->appState());
    return ProgramShell{state, std::move(root)};
}

}  // namespace orvane
