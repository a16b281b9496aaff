#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"

namespace foundation {
class NotificationCenter;
}

namespace orvane {

class AppDelegate;
class CrashReportingClient;
class OrvanixPlayerOptIn;

// What the launch hands work to. Every member is optional: a missing one is a step with nothing
// to do in this build.
struct OrvaneAppServices {
    // Creates the shared profile manager, then the theme manager, before any view.
    std::function<void()> ensureProfileManager;
    std::function<void()> ensureThemeManager;
    // Seeds the engine choice on a fresh install.
    std::shared_ptr<OrvanixPlayerOptIn> playerOptIn;
    // Task A: crash reporting, started on the main executor.
    CrashReportingClient* crashReporting = nullptr;
    foundation::NotificationCenter* notificationCenter = nullptr;  // the default centre unless given
    // Tasks B and C.
    std::function<dispatch::Task<void>()> refreshTraktEverConnectedFlag;
    std::function<dispatch::Task<void>()> auditDefaultsFootprint;
    // Task D: the record store's pending rebuild and its container, off the main executor; then,
    // on it, the iCloud sync manager and the hand-over of the container.
    std::function<void()> prepareLocalRecordStore;
    std::function<void()> adoptLocalRecordStore;
    // The image downloader's memory cache limits (each written on its own).
    std::function<void(std::size_t)> setImageMemoryCostLimit;
    std::function<void(std::size_t)> setImageMemoryCountLimit;
    // Task E (off the main executor) and F (on it).
    std::function<bool(int level)> configureAudioSession;
    std::function<void()> registerAudioSessionObservers;
    std::function<void()> ensurePlayerConfiguration;
    std::function<void()> ensureStallMonitor;
    // Where detached work of a priority runs: the global executor of that priority unless given.
    std::function<dispatch::Executor&(dispatch::Priority)> detachedExecutor;
};

// The app: the launch sequence that runs once per process before the first frame, and the
// application delegate it installs. The window's content is the root view (the program builds
// it). Main executor only.
class OrvaneApp {
public:
    static constexpr std::size_t imageMemoryCostLimit = 80u * 1024 * 1024;
    static constexpr std::size_t imageMemoryCountLimit = 300;

    // Runs the launch sequence; the tasks it starts are neither kept nor awaited.
    OrvaneApp(OrvaneAppServices services, std::shared_ptr<AppDelegate> delegate);

    // The platform's call after the initializer: the delegate's launch.
    void finishLaunching();
    const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }

private:
    dispatch::Executor& detached(dispatch::Priority priority);

    OrvaneAppServices services_;
    std::shared_ptr<AppDelegate> delegate_;
    std::shared_ptr<void> crashObserver_;
};

}  // namespace orvane
