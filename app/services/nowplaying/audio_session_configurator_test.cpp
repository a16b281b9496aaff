/*
 * Checks the set-up, its retry and the observers against a fake session that records each call and
 * throws at chosen positions. Some cases exercise the configuration alone, the fixture cases join
 * it to a configurator, a separate notification centre and a test clock, and the last one puts the
 * adapter over a real platform session object. Log lines are compared as well, because the
 * interruption and route-change handlers have no other effect to observe.
 */
#include "app/services/nowplaying/audio_session_configurator.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/av/audio_session.h"
#include "platform/dispatch/test_clock.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using Mode = AVAudioSessionConfigurator::SessionMode;

// Records every call and fails the ones it is told to, by position in the call sequence.
class FakeAudioSession final : public AudioSessionControlling {
public:
    std::vector<std::string> calls;
    std::set<std::size_t> failAt;  // indexes into `calls` that throw

    void setCategoryPlaybackMoviePlayback() override { record("category"); }
    void setSupportsMultichannelContent(bool supports) override { record(supports ? "multichannel" : "stereo"); }
    void setActive(bool active) override { record(active ? "activate" : "deactivate"); }

private:
    // Adds the call before it may throw, so a failed call is in the list too and its index is the
    // size minus one. With failAt {1}, "category" at index 0 passes and "multichannel" at index 1
    // throws. The count runs on through the retry until a test clears the list.
    void record(std::string call) {
        calls.push_back(std::move(call));
        if (failAt.count(calls.size() - 1))
            throw av::AVAudioSessionError(av::AVAudioSessionErrorCodeCannotStartPlaying, "Session cannot start");
    }
};

// Keeps only the subsystem and category that the configuration and the configurator log under, so
// other output in the scope cannot upset a comparison.
std::vector<std::string> audioTexts(const oslog::CaptureScope& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines("com.Orvane.audio", "AudioSession")) out.push_back(line.text);
    return out;
}

// The line logged after a failed first attempt, with the description and code that the fake
// throws.
const std::string kFailure = "❌ Failed to configure audio session: Session cannot start (NSOSStatusErrorDomain " +
                             std::to_string(av::AVAudioSessionErrorCodeCannotStartPlaying) + ")";

// Each case gives the whole call sequence, so an extra, missing or reordered call fails it, and
// also the log lines and the mode left behind.
TEST(AudioSessionConfigurationTest, RetryPathsOnAFailingSession) {
    struct Case {
        const char* name;
        Mode mode;
        // Positions count across both attempts. For {2, 6} the first activation at 2 throws, the
        // retry makes deactivate 3, category 4 and multichannel 5, and its activation at 6 throws
        // again.
        std::set<std::size_t> failAt;
        bool result;
        std::vector<std::string> calls;
        std::vector<std::string> lines;
        Mode modeAfter;
    };
    const std::vector<Case> cases = {
        {"declared at once",
         Mode::declared,
         {},
         true,
         {"category", "multichannel"},
         {"✅ Audio session declared"},
         Mode::declared},
        {"primary at once",
         Mode::primary,
         {},
         true,
         {"category", "multichannel", "activate"},
         {"✅ Audio session taken"},
         Mode::primary},
        {"multichannel fails, retry succeeds",
         Mode::primary,
         {1},
         true,
         {"category", "multichannel", "deactivate", "category", "multichannel", "activate"},
         {kFailure, "⚠️ Audio session recovered after retry"},
         Mode::primary},
        {"declared retry also deactivates first",
         Mode::declared,
         {0},
         true,
         {"category", "deactivate", "category", "multichannel"},
         {kFailure, "⚠️ Audio session recovered after retry"},
         Mode::declared},
        {"activation fails twice",
         Mode::primary,
         {2, 6},
         false,
         {"category", "multichannel", "activate", "deactivate", "category", "multichannel", "activate"},
         {kFailure, "❌ Audio session recovery failed: Session cannot start"},
         Mode::inactive},
        {"retry stops at its first failure",
         Mode::primary,
         {0, 2},
         false,
         {"category", "deactivate", "category"},
         {kFailure, "❌ Audio session recovery failed: Session cannot start"},
         Mode::inactive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session and configuration for each case, so the mode starts inactive and the call
        // positions start at 0.
        auto session = std::make_shared<FakeAudioSession>();
        session->failAt = c.failAt;
        AVAudioSessionConfigurator::Configuration configuration(session);
        // Opened before configure runs, so the lines of both attempts fall inside it.
        oslog::CaptureScope capture;
        EXPECT_EQ(configuration.configure(c.mode), c.result);
        EXPECT_EQ(session->calls, c.calls);
        EXPECT_EQ(audioTexts(capture), c.lines);
        EXPECT_EQ(configuration.currentMode(), c.modeAfter);
    }
}

TEST(AudioSessionConfigurationTest, LevelsAlreadyReachedMakeNoCall) {
    auto session = std::make_shared<FakeAudioSession>();
    AVAudioSessionConfigurator::Configuration configuration(session);
    ASSERT_TRUE(configuration.configure(Mode::primary));
    // Removes the calls of the first set-up; whatever appears afterwards could only come from the
    // two repeated requests.
    session->calls.clear();
    EXPECT_TRUE(configuration.configure(Mode::primary));
    EXPECT_TRUE(configuration.configure(Mode::declared));
    EXPECT_TRUE(session->calls.empty());
    EXPECT_EQ(configuration.currentMode(), Mode::primary);

    // After a failed attempt the next request tries again in full.
    AVAudioSessionConfigurator::Configuration failing(session);
    // The mode belongs to the configuration and not to the session, so this second one starts
    // inactive over the same fake. Clearing the list restarts the positions: category throws at 0,
    // then the retry's deactivate throws at 1.
    session->calls.clear();
    session->failAt = {0, 1};
    EXPECT_FALSE(failing.configure(Mode::declared));
    session->failAt.clear();
    session->calls.clear();
    // The failure left the mode inactive, so this request runs both settings, and as a first
    // attempt it does not deactivate.
    EXPECT_TRUE(failing.configure(Mode::declared));
    EXPECT_EQ(session->calls, (std::vector<std::string>{"category", "multichannel"}));
}

// The member order matters: the configurator refers to the configuration and the centre, so it is
// declared after them and destroyed before them. The clock is declared first and therefore goes
// last.
struct ConfiguratorFixture : ::testing::Test {
    dispatch::TestClock clock;
    std::shared_ptr<FakeAudioSession> session = std::make_shared<FakeAudioSession>();
    AVAudioSessionConfigurator::Configuration configuration{session};
    foundation::NotificationCenter centre;
    AVAudioSessionConfigurator configurator{configuration, centre};
};

// Runs the task three times: with both attempts failing, with success, and with nothing left to
// do. The expected count of 3 stands for the interruption, route-change and reset observers.
TEST_F(ConfiguratorFixture, TakingThePrimarySessionInstallsTheObserversOnce) {
    session->failAt = {2, 6};  // both attempts fail
    auto h = dispatch::spawn(dispatch::mainExecutor(), configurator.takePrimaryAudioOffMainThread());
    h.wait();
    EXPECT_FALSE(configurator.isConfigured());
    EXPECT_EQ(centre.observerCount(), 3u);  // installed although the set-up failed

    session->failAt.clear();
    // The flag is still false after the failure, so this run gets through markConfigured again and
    // sets it.
    dispatch::spawn(dispatch::mainExecutor(), configurator.takePrimaryAudioOffMainThread()).wait();
    EXPECT_TRUE(configurator.isConfigured());
    EXPECT_EQ(configuration.currentMode(), Mode::primary);
    EXPECT_EQ(centre.observerCount(), 3u);  // registered again, never doubled

    // The mode is now primary and the flag true, so the third run neither calls the session nor
    // touches the observers.
    session->calls.clear();
    dispatch::spawn(dispatch::mainExecutor(), configurator.takePrimaryAudioOffMainThread()).wait();
    EXPECT_TRUE(session->calls.empty());
    EXPECT_EQ(centre.observerCount(), 3u);
}

TEST_F(ConfiguratorFixture, NotificationsAreLoggedByTypeAndReason) {
    // Enough to install the observers; the session needs no set-up for the handlers to log.
    configurator.markConfigured(true);
    using Info = foundation::NotificationUserInfo;
    const std::string interruption(av::AVAudioSessionInterruptionNotification);
    const std::string route(av::AVAudioSessionRouteChangeNotification);
    const std::string typeKey(av::AVAudioSessionInterruptionTypeKey);
    const std::string optionKey(av::AVAudioSessionInterruptionOptionKey);
    const std::string reasonKey(av::AVAudioSessionRouteChangeReasonKey);
    struct Case {
        const char* name;
        std::string notification;
        Info info;
        std::vector<std::string> lines;
    };
    // An empty list of lines means the notification must be ignored. The numbers are wrapped as
    // std::uint64_t because the handlers read that type alone: the string "1" and the plain int 3
    // in the cases of another kind give no line.
    const std::vector<Case> cases = {
        {"interruption began",
         interruption,
         {{typeKey, std::uint64_t(1)}},
         {"🔇 Audio interruption began - playback may pause"}},
        {"ended, should resume",
         interruption,
         {{typeKey, std::uint64_t(0)}, {optionKey, std::uint64_t(1)}},
         {"🔊 Audio interruption ended - should resume playback"}},
        {"ended without the option", interruption, {{typeKey, std::uint64_t(0)}, {optionKey, std::uint64_t(0)}}, {}},
        {"unknown type", interruption, {{typeKey, std::uint64_t(7)}}, {}},
        {"type of another kind", interruption, {{typeKey, std::string("1")}}, {}},
        {"no user info", interruption, {}, {}},
        {"new device", route, {{reasonKey, std::uint64_t(1)}}, {"🎧 New audio device available"}},
        {"device gone", route, {{reasonKey, std::uint64_t(2)}}, {"🎧 Audio device disconnected"}},
        {"category change", route, {{reasonKey, std::uint64_t(3)}}, {"Audio route changed: 3"}},
        {"reason of another kind", route, {{reasonKey, 3}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Route reasons other than 1 and 2 are logged at debug level, so debug lines must be
        // captured for the category change to show.
        oslog::CaptureScope capture(oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true});
        // The lines are compared straight after this call, so the test relies on the handler
        // having run by the time post returns.
        centre.post(c.notification, nullptr, c.info);
        EXPECT_EQ(audioTexts(capture), c.lines);
    }
}

TEST_F(ConfiguratorFixture, MediaServicesResetReappliesEverythingAfterHalfASecond) {
    // Brings the mode to primary and, with the next line, the flag to true, so the reset has both
    // states to undo.
    ASSERT_TRUE(configuration.configure(Mode::primary));
    configurator.markConfigured(true);
    session->calls.clear();

    oslog::CaptureScope capture;
    centre.post(std::string(av::AVAudioSessionMediaServicesWereResetNotification));
    EXPECT_TRUE(capture.contains("⚠️ Media services were reset - reconfiguring audio session"));
    // Both states are cleared before the delayed task is spawned, so the change shows before the
    // clock moves.
    EXPECT_FALSE(configurator.isConfigured());
    EXPECT_EQ(configuration.currentMode(), Mode::inactive);

    // One millisecond short of the 500 ms sleep, so no call has been made; the next advance
    // completes it and the whole set-up runs.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(session->calls.empty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(session->calls, (std::vector<std::string>{"category", "multichannel", "activate"}));
    EXPECT_TRUE(configurator.isConfigured());
    EXPECT_EQ(configuration.currentMode(), Mode::primary);
    // Recording the new result renewed the three observers instead of adding to them.
    EXPECT_EQ(centre.observerCount(), 3u);
}

// Uses a session object of its own, so the process-wide one is left alone.
TEST(AudioSessionConfigurationTest, DrivesThePlatformSession) {
    av::AVAudioSession platform;
    AVAudioSessionConfigurator::Configuration configuration(makeAudioSessionControl(platform));
    // Stays set through both attempts, so the retry fails as well and configure returns false;
    // clearing it lets the next request succeed.
    platform.setActivationFailure(av::AVAudioSessionErrorCodeIsBusy);
    oslog::CaptureScope capture;
    EXPECT_FALSE(configuration.configure(Mode::primary));
    platform.setActivationFailure(std::nullopt);
    EXPECT_TRUE(configuration.configure(Mode::primary));
    EXPECT_EQ(platform.category(), av::AVAudioSessionCategoryPlayback);
    EXPECT_EQ(platform.mode(), av::AVAudioSessionModeMoviePlayback);
    EXPECT_TRUE(platform.supportsMultichannelContent());
    EXPECT_TRUE(platform.isActive());
}

}  // namespace
}  // namespace orvane
