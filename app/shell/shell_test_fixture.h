/*
 * Builds the root's state with its services replaced by fakes that mostly write to one shared call
 * log. The members are constructed first, in declaration order, and the constructor body then
 * hands them to the services struct. A test sets up defaults or fakes, calls make() or launch(),
 * moves time with advance(), and then reads the log, the printed lines, the toast titles or the
 * review count. Declaration order matters because later members hold pointers or references into
 * earlier ones.
 */
#pragma once

// The root view's state over recording fakes, on the virtual clock, in a temporary file root.

#include <gtest/gtest.h>

#include <fstream>

#include "app/services/foundation/changelog_manager.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/orvanix_player_opt_in.h"
#include "app/services/foundation/review_prompt_manager.h"
#include "app/shell/content_view_state.h"
#include "app/shell/shell_test_fakes.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane::shelltest {

using foundation::UserDefaults;

// Keeps the engine choice in memory, so a test can read back what was set; persisting does
// nothing.
struct FakePlayerConfiguration final : PlayerConfiguring {
    VideoPlayerEngine engine = VideoPlayerEngine::avPlayer;
    VideoPlayerEngine playerEngine() const override { return engine; }
    void setPlayerEngine(VideoPlayerEngine e) override { engine = e; }
    void persistPlayerEngine() override {}
};

// The root's state over recording fakes, on the virtual clock.
class ShellFixture : public ::testing::Test {
protected:
    // Runs after the members below are built, so objects such as the changelog manager exist
    // before the defaults are reset and the changelog is written.
    ShellFixture() {
        UserDefaults::resetForTesting();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test can read it.
        std::ofstream(dir.path() / "Changelog.txt") << "What's new\n- Faster guide\n- New splash\n";
        services.appState = appState;
        services.playlistManager = playlists;
        services.epgRefreshManager = guide;
        services.guideReader = reader;
        services.toastService = toasts;
        services.liveTVViewModel = liveTV;
        services.profiles = profiles;
        services.sectionVisibility = sections;
        services.freshInstallGuard = freshInstall;
        services.dashboardSyncService = dashboard;
        services.cloudSync = cloud;
        services.lifecycle = lifecycle;
        services.changelogManager = changelog;
        services.playerOptIn = optIn;
        services.reviewPromptManager = &review;
        services.defaults = &UserDefaults::standard();
        services.notificationCenter = &center;
        // This callback and the next one capture the fixture itself, so they must not be called
        // after it is destroyed.
        services.requestReview = [this] { ++reviewRequests; };
        services.print = [this](std::string_view line) { printed.emplace_back(line); };
        // An empty value means no toast, so dismissals add nothing and toastTitles lists only
        // toasts that were shown, in order.
        toastWatch = toasts->toast.publisher().sink([this](const std::optional<Toast>& t) {
            if (t) toastTitles.push_back(t->title);
        });
    }
    ~ShellFixture() override {
        // Drops the fixture's state before the defaults it works with are reset. A test that kept
        // the returned pointer still keeps the state alive.
        state.reset();
        UserDefaults::resetForTesting();
    }

    std::shared_ptr<ContentViewState> make() {
        // Builds the state without running the appearance handlers, for tests that need to act
        // before the root is shown.
        state = ContentViewState::make(services);
        return state;
    }
    // Shows the root: the splash and the appearance handler, as the view does.
    std::shared_ptr<ContentViewState> launch() {
        make();
        state->splashAppeared();
        state->appear();
        drain();
        return state;
    }
    void drain() { dispatch::mainExecutor().drain(); }
    // Converts fractional seconds to the clock's own unit, so 0.25 is a quarter of a second, then
    // drains work that the passing of time put on the main queue.
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)));
        drain();
    }
    void markSeenVersion(const std::string& version) {
        UserDefaults::standard().set(ChangelogManager::lastSeenVersionKey, version);
    }
    // Empties the shared vector in place, so the fakes go on recording into it and the next call
    // returns only newer entries.
    std::vector<std::string> takeLog() { return std::exchange(*log, {}); }

    // Declared first so that it is in force while the other members are built and is the last to
    // be destroyed.
    dispatch::ScopedVirtualClock clock;
    foundation::TemporaryDirectory dir;
    // Takes its path from dir, so it must follow it; being destroyed earlier, it never outlives
    // the directory.
    foundation::ScopedFileRoot root{dir.path()};
    oslog::CaptureScope capture{oslog::CaptureOptions{true}};
    IPTVLogger logger{false};
    foundation::NotificationCenter center;
    // Must precede the fakes, which receive this pointer in their constructors.
    CallLog log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeAppState> appState = std::make_shared<FakeAppState>(log);
    std::shared_ptr<FakePlaylistManager> playlists = std::make_shared<FakePlaylistManager>(log);
    std::shared_ptr<FakeGuideRefresh> guide = std::make_shared<FakeGuideRefresh>(log);
    std::shared_ptr<FakeGuideReader> reader = std::make_shared<FakeGuideReader>(log);
    std::shared_ptr<ToastNotificationService> toasts = ToastNotificationService::make();
    std::shared_ptr<FakeLiveTV> liveTV = std::make_shared<FakeLiveTV>(log);
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>(log);
    std::shared_ptr<FakeSections> sections = std::make_shared<FakeSections>();
    std::shared_ptr<FakeFreshInstall> freshInstall = std::make_shared<FakeFreshInstall>(log);
    std::shared_ptr<FakeAccountSync> dashboard = std::make_shared<FakeAccountSync>(log);
    std::shared_ptr<FakeCloudSync> cloud = std::make_shared<FakeCloudSync>(log);
    std::shared_ptr<FakeLifecycle> lifecycle = std::make_shared<FakeLifecycle>(log);
    // Shares the temporary directory where the constructor writes Changelog.txt;
    // markSeenVersion("2.4") stores the same version as this bundle's short version.
    foundation::Bundle bundle{dir.path(), {{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "118"}}};
    std::shared_ptr<ChangelogManager> changelog = std::make_shared<ChangelogManager>(
        &bundle, &UserDefaults::standard(), [] { return std::optional<std::string>("en"); });
    std::vector<std::string> printed;
    // Holds raw pointers to changelog and center, so both are declared earlier and outlive it. Its
    // lines go to the same list as services.print.
    ReviewPromptManager review{ReviewPromptManager::Services{&UserDefaults::standard(), changelog.get(), &center,
                                                             [this](std::string_view l) { printed.emplace_back(l); }}};
    std::shared_ptr<FakePlayerConfiguration> player = std::make_shared<FakePlayerConfiguration>();
    std::shared_ptr<OrvanixPlayerOptIn> optIn = std::make_shared<OrvanixPlayerOptIn>(OrvanixPlayerOptIn::Services{
        &UserDefaults::standard(), player, std::make_shared<StorageProfileIdHolder>(), &logger});
    int reviewRequests = 0;
    std::vector<std::string> toastTitles;
    // Owns the toast subscription; declared after toastTitles, it is cancelled before that vector
    // goes away.
    combine::AnyCancellable toastWatch;
    ContentViewServices services;
    std::shared_ptr<ContentViewState> state;
};

}  // namespace orvane::shelltest
