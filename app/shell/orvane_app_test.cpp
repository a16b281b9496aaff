#include "app/shell/orvane_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/orvanix_player_opt_in.h"
#include "app/shell/app_delegate.h"
#include "app/shell/crash_reporting.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using foundation::UserDefaults;
using ::testing::ElementsAre;

// Background work that runs only when the test says so, marked as running on its own executor.
class QueueExecutor final : public dispatch::Executor {
public:
    explicit QueueExecutor(std::string name) : name_(std::move(name)) {}
    void enqueue(dispatch::Job job) override { jobs_.push_back(std::move(job)); }
    std::string_view label() const override { return name_; }
    void runAll() {
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            dispatch::ExecutorScope scope(this);
            dispatch::detail::runJob(job);
        }
    }

private:
    std::string name_;
    std::deque<dispatch::Job> jobs_;
};

struct OnMainRecorder final : CrashReportingClient {
    std::vector<std::string>* log;
    std::optional<CrashReportingOptions> options;
    void start(CrashReportingOptions o) override {
        log->push_back(std::string("crash.start ") + (dispatch::mainExecutor().isCurrent() ? "main" : "elsewhere"));
        options = std::move(o);
    }
};

struct FakePlayerConfiguration final : PlayerConfiguring {
    VideoPlayerEngine engine = VideoPlayerEngine::avPlayer;
    VideoPlayerEngine playerEngine() const override { return engine; }
    void setPlayerEngine(VideoPlayerEngine e) override { engine = e; }
    void persistPlayerEngine() override {}
};

TEST(OrvaneApp, TheLaunchRunsItsStepsInOrderAndItsTasksWhereTheyBelong) {
    dispatch::ScopedVirtualClock clock;
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root{dir.path()};
    UserDefaults::resetForTesting();
    oslog::CaptureScope capture{oslog::CaptureOptions{true}};
    IPTVLogger logger{false};
    foundation::NotificationCenter center;
    std::vector<std::string> log;
    std::map<dispatch::Priority, std::unique_ptr<QueueExecutor>> pools;
    auto bg = [&](const char* what) {
        return [&log, what] {
            log.push_back(
                std::string(what) + " " +
                (dispatch::mainExecutor().isCurrent() ? "main" : std::string(dispatch::currentExecutor()->label())));
        };
    };
    OnMainRecorder crash;
    crash.log = &log;
    auto player = std::make_shared<FakePlayerConfiguration>();

    OrvaneAppServices s;
    s.ensureProfileManager = [&] { log.push_back("profiles"); };
    s.ensureThemeManager = [&] { log.push_back("theme"); };
    s.playerOptIn = std::make_shared<OrvanixPlayerOptIn>(OrvanixPlayerOptIn::Services{
        &UserDefaults::standard(), player, std::make_shared<StorageProfileIdHolder>(), &logger});
    s.crashReporting = &crash;
    s.notificationCenter = &center;
    s.refreshTraktEverConnectedFlag = [&, f = bg("trakt")]() -> dispatch::Task<void> {
        f();
        co_return;
    };
    s.prepareLocalRecordStore = bg("store.prepare");
    s.adoptLocalRecordStore = bg("store.adopt");
    s.setImageMemoryCostLimit = [&](std::size_t n) { log.push_back("image.cost " + std::to_string(n)); };
    s.setImageMemoryCountLimit = [&](std::size_t n) { log.push_back("image.count " + std::to_string(n)); };
    s.configureAudioSession = [&, f = bg("audio")](int level) {
        f();
        log.back() += " level " + std::to_string(level);
        return true;
    };
    s.registerAudioSessionObservers = bg("audio.observers");
    s.ensurePlayerConfiguration = bg("player");
    s.ensureStallMonitor = [&] { log.push_back("stallMonitor"); };
    s.detachedExecutor = [&](dispatch::Priority p) -> dispatch::Executor& {
        auto& e = pools[p];
        if (!e) e = std::make_unique<QueueExecutor>("pool." + std::to_string(static_cast<int>(p)));
        return *e;
    };

    OrvaneApp app(std::move(s), nullptr);
    EXPECT_THAT(log, ElementsAre("profiles", "theme", "image.cost 83886080", "image.count 300", "stallMonitor"))
        << "nothing of the tasks runs inside the initializer";
    EXPECT_EQ(UserDefaults::standard().string("playerEngine"), "OrvanixPlayer") << "a fresh install is seeded";
    EXPECT_TRUE(UserDefaults::standard().boolValue(OrvanixPlayerOptIn::hasAskedKey));
    log.clear();

    for (auto& [priority, pool] : pools) pool->runAll();
    dispatch::mainExecutor().drain();
    const std::string utility = "pool." + std::to_string(static_cast<int>(dispatch::Priority::utility));
    const std::string background = "pool." + std::to_string(static_cast<int>(dispatch::Priority::background));
    const std::string initiated = "pool." + std::to_string(static_cast<int>(dispatch::Priority::userInitiated));
    std::sort(log.begin(), log.end());
    EXPECT_THAT(
        log, ElementsAre("audio " + initiated + " level 1", "audio.observers main", "crash.start main", "player main",
                         "store.adopt main", "store.prepare " + background, "trakt " + background));
    ASSERT_TRUE(crash.options);
    EXPECT_DOUBLE_EQ(crash.options->tracesSampleRate, 0.1);

    // Whatever the finished tasks left queued (their frames' last steps) runs before the pools go.
    for (auto& [priority, pool] : pools) pool->runAll();
    dispatch::mainExecutor().drain();
    UserDefaults::resetForTesting();
}

}  // namespace
}  // namespace orvane
