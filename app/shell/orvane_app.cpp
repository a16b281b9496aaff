#include "app/shell/orvane_app.h"

#include "app/services/foundation/orvanix_player_opt_in.h"
#include "app/shell/app_delegate.h"
#include "app/shell/crash_reporting.h"
#include "platform/foundation/notification_center.h"

namespace orvane {

OrvaneApp::OrvaneApp(OrvaneAppServices services, std::shared_ptr<AppDelegate> delegate)
    : services_(std::move(services)), delegate_(std::move(delegate)) {
    auto& s = services_;
    if (s.ensureProfileManager) s.ensureProfileManager();
    if (s.ensureThemeManager) s.ensureThemeManager();
    if (s.playerOptIn) s.playerOptIn->seedDefaultIfNeeded();

    // A: crash reporting belongs on the main executor, whatever the task's own priority.
    if (s.crashReporting) {
        auto* client = s.crashReporting;
        auto* center = s.notificationCenter;
        auto observer = std::make_shared<foundation::NotificationCenter::ObserverToken>();
        crashObserver_ = observer;
        (void)dispatch::spawn(
            detached(dispatch::Priority::utility), [client, center, observer]() -> dispatch::Task<void> {
                co_await dispatch::hop(dispatch::mainExecutor());
                *observer =
                    startCrashReporting(*client, center ? *center : foundation::NotificationCenter::defaultCenter());
            });
    }
    if (auto trakt = s.refreshTraktEverConnectedFlag)
        (void)dispatch::spawn(detached(dispatch::Priority::background),
                              [trakt]() -> dispatch::Task<void> { co_await trakt(); });
    if (auto audit = s.auditDefaultsFootprint)
        (void)dispatch::spawn(detached(dispatch::Priority::background),
                              [audit]() -> dispatch::Task<void> { co_await audit(); });
    if (s.prepareLocalRecordStore || s.adoptLocalRecordStore) {
        auto prepare = s.prepareLocalRecordStore;
        auto adopt = s.adoptLocalRecordStore;
        (void)dispatch::spawn(detached(dispatch::Priority::background), [prepare, adopt]() -> dispatch::Task<void> {
            if (prepare) prepare();
            co_await dispatch::hop(dispatch::mainExecutor());
            if (adopt) adopt();
        });
    }
    // The memory cache is capped before the first view exists; the disk cache keeps its defaults.
    if (s.setImageMemoryCostLimit) s.setImageMemoryCostLimit(imageMemoryCostLimit);
    if (s.setImageMemoryCountLimit) s.setImageMemoryCountLimit(imageMemoryCountLimit);
    if (auto audio = s.configureAudioSession)
        (void)dispatch::spawn(detached(dispatch::Priority::userInitiated), [audio]() -> dispatch::Task<void> {
            (void)audio(1);
            co_return;
        });
    auto observers = s.registerAudioSessionObservers;
    auto player = s.ensurePlayerConfiguration;
    (void)dispatch::spawn(dispatch::mainExecutor(), [observers, player]() -> dispatch::Task<void> {
        if (observers) observers();
        if (player) player();
        co_return;
    });
    if (s.ensureStallMonitor) s.ensureStallMonitor();
}

void OrvaneApp::finishLaunching() {
    if (delegate_) delegate_->didFinishLaunching();
}

dispatch::Executor& OrvaneApp::detached(dispatch::Priority priority) {
    return services_.detachedExecutor ? services_.detachedExecutor(priority) : dispatch::globalExecutor(priority);
}

}  // namespace orvane
