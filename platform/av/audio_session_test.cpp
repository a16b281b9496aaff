/*
 * Exercises three pieces of platform behaviour by driving them through injected events and
 * failures. Audio sessions are checked first for state after refused or failed calls and then for
 * the notifications they post, with handlers storing what they hear in locals that are asserted on
 * later. Background tasks are begun, ended and expired by hand. Picture in picture is driven
 * against a recording delegate, and the main executor has to be drained before the callbacks and
 * the final state can be checked.
 */
#include "platform/av/audio_session.h"

#include <gtest/gtest.h>

#include <any>

#include "platform/av/background_task.h"
#include "platform/av/picture_in_picture.h"
#include "platform/foundation/notification_center.h"

namespace av {
namespace {

// Returns all ones when the key is absent, so a missing entry can be told from a stored 0. A value
// stored as any type other than std::uint64_t makes any_cast throw, which fails the test.
std::uint64_t unsignedValue(const foundation::Notification& n, std::string_view key) {
    auto it = n.userInfo.find(std::string(key));
    return it == n.userInfo.end() ? ~std::uint64_t(0) : std::any_cast<std::uint64_t>(it->second);
}

TEST(AudioSession, CategoryActivationAndChannels) {
    AVAudioSession session;
    EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient);
    session.setCategory(AVAudioSessionCategoryPlayback, AVAudioSessionModeMoviePlayback);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    EXPECT_EQ(session.mode(), AVAudioSessionModeMoviePlayback);
    // The injected error makes the next change throw. The category check after it shows that the
    // old value survived.
    session.setCategoryFailure(AVAudioSessionErrorCodeInsufficientPriority);
    EXPECT_THROW(session.setCategory(AVAudioSessionCategoryAmbient, AVAudioSessionModeDefault), AVAudioSessionError);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback) << "a refused change keeps the old category";
    // Clear the injected error so the steps below start without it.
    session.setCategoryFailure(std::nullopt);

    session.setActivationFailure(AVAudioSessionErrorCodeCannotStartPlaying);
    try {
        session.setActive(true);
        FAIL() << "activation should fail";
    } catch (const AVAudioSessionError& e) {
        EXPECT_EQ(e.code(), AVAudioSessionErrorCodeCannotStartPlaying);
    }
    // After a failed activation the session must still read as inactive. Only then is the failure
    // cleared and the same call expected to succeed.
    EXPECT_FALSE(session.isActive());
    session.setActivationFailure(std::nullopt);
    session.setActive(true);
    EXPECT_TRUE(session.isActive());
    // A busy session reports '!act' (560030580) but has let go.
    EXPECT_EQ(AVAudioSessionErrorCodeIsBusy, 560030580);
    session.setDeactivationFailure(AVAudioSessionErrorCodeIsBusy);
    // The throw and the resulting state are checked separately, because here an exception does not
    // mean that the request had no effect.
    EXPECT_THROW(session.setActive(false, AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation),
                 AVAudioSessionError);
    EXPECT_FALSE(session.isActive());

    EXPECT_EQ(session.maximumOutputNumberOfChannels(), 2u);
    // Six channels exceed the current route's maximum of 2, so the request is refused. The same
    // request passes below once the route offers 8.
    EXPECT_THROW(session.setPreferredOutputNumberOfChannels(6), AVAudioSessionError);
    // The last field of the port is its channel count, and the 8 given here becomes the new
    // maximum.
    session.simulateRouteChange(AVAudioSessionRouteChangeReason::newDeviceAvailable,
                                {{{std::string(AVAudioSessionPortHDMI), "TV", "hdmi-0", 8}}});
    EXPECT_EQ(session.maximumOutputNumberOfChannels(), 8u);
    session.setPreferredOutputNumberOfChannels(6);
    EXPECT_EQ(session.outputNumberOfChannels(), 6u);
    // Back to the speaker: the preference no longer fits and is dropped.
    session.simulateRouteChange(AVAudioSessionRouteChangeReason::oldDeviceUnavailable,
                                {{{std::string(AVAudioSessionPortBuiltInSpeaker), "Speaker", "spk", 2}}});
    EXPECT_EQ(session.outputNumberOfChannels(), 2u);
}

TEST(AudioSession, InjectedEventsReachObservers) {
    AVAudioSession session;
    // The default center is shared, so each observer below names &session as the sender it listens
    // to. The handlers write to this test's locals by reference and must not run after the body
    // returns.
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> interruptions;
    std::vector<std::string> previousPorts;
    std::uint64_t routeReason = 0;
    int lost = 0, reset = 0;
    auto t1 = center.addObserver(std::string(AVAudioSessionInterruptionNotification), &session,
                                 [&](const foundation::Notification& n) {
                                     interruptions.emplace_back(unsignedValue(n, AVAudioSessionInterruptionTypeKey),
                                                                unsignedValue(n, AVAudioSessionInterruptionOptionKey));
                                 });
    auto t2 = center.addObserver(std::string(AVAudioSessionRouteChangeNotification), &session,
                                 [&](const foundation::Notification& n) {
                                     routeReason = unsignedValue(n, AVAudioSessionRouteChangeReasonKey);
                                     // Both at() and any_cast throw if the previous route is
                                     // absent or has another type, so a malformed notification
                                     // cannot pass unnoticed.
                                     auto& previous = std::any_cast<const AVAudioSessionRouteDescription&>(
                                         n.userInfo.at(std::string(AVAudioSessionRouteChangePreviousRouteKey)));
                                     for (const auto& p : previous.outputs) previousPorts.push_back(p.portType);
                                 });
    auto t3 = center.addObserver(std::string(AVAudioSessionMediaServicesWereLostNotification), &session,
                                 [&](const foundation::Notification&) { ++lost; });
    auto t4 = center.addObserver(std::string(AVAudioSessionMediaServicesWereResetNotification), &session,
                                 [&](const foundation::Notification&) { ++reset; });
    // Another session's events are not heard.
    AVAudioSession other;
    // Posted under the same notification name. If filtering by sender failed, the size check on
    // interruptions below would see 3 entries instead of 2.
    other.simulateInterruption(AVAudioSessionInterruptionType::began);

    session.setActive(true);
    session.simulateInterruption(AVAudioSessionInterruptionType::began, 0, AVAudioSessionInterruptionReason::default_);
    EXPECT_FALSE(session.isActive()) << "an interruption takes the session away";
    session.simulateInterruption(AVAudioSessionInterruptionType::ended, AVAudioSessionInterruptionOptionShouldResume);
    // An ASSERT rather than an EXPECT, since the next lines index into the vector.
    ASSERT_EQ(interruptions.size(), 2u);
    EXPECT_EQ(interruptions[0], std::make_pair(std::uint64_t(1), ~std::uint64_t(0)));  // began carries no options
    // The ended event has type 0 and carries the should-resume option as 1.
    EXPECT_EQ(interruptions[1], std::make_pair(std::uint64_t(0), std::uint64_t(1)));

    session.simulateRouteChange(AVAudioSessionRouteChangeReason::newDeviceAvailable,
                                {{{std::string(AVAudioSessionPortHeadphones), "Headphones", "hp", 2}}});
    // An empty route unplugs everything. Each route change reports the route it replaces, so
    // previousPorts holds the initial output first and then the headphones, while routeReason
    // keeps just the latest reason.
    session.simulateRouteChange(AVAudioSessionRouteChangeReason::oldDeviceUnavailable, {});
    EXPECT_EQ(routeReason, 2u);
    ASSERT_EQ(previousPorts.size(), 2u);
    EXPECT_EQ(previousPorts[1], "Headphones");

    // Move away from the default category first, otherwise the final check could not show that the
    // reset restored it.
    session.setCategory(AVAudioSessionCategoryPlayback, AVAudioSessionModeMoviePlayback);
    session.simulateMediaServicesLost();
    session.simulateMediaServicesReset();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(reset, 1);
    EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient) << "a reset daemon forgets the category";
}

// Covers the whole life of a task: distinct ids, a repeated end, and an expiry whose handler ends
// its own task.
TEST(BackgroundTasks, BeginEndAndExpire) {
    BackgroundTasks tasks;
    int expired = 0;
    // Declared before the handler because the lambda captures a by reference. It reads the id at
    // expiry, by which time the assignment has been made.
    UIBackgroundTaskIdentifier a = 0, b = 0;
    a = tasks.beginBackgroundTask("teardown", [&] {
        ++expired;
        tasks.endBackgroundTask(a);
    });
    b = tasks.beginBackgroundTask("flush", nullptr);
    EXPECT_NE(a, UIBackgroundTaskInvalid);
    EXPECT_NE(a, b);
    EXPECT_EQ(tasks.activeCount(), 2u);
    tasks.endBackgroundTask(b);
    // The second end is deliberate: an id that is already gone must be ignored.
    tasks.endBackgroundTask(b);
    // Only a is left, so exactly one handler runs. It ends a from inside the callback, which would
    // deadlock if expireAll still held its lock.
    tasks.expireAll();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(tasks.activeCount(), 0u);
    // Ending the last task also cleared the expired state, so the remaining time is back to the
    // huge value rather than 0.
    EXPECT_GT(tasks.backgroundTimeRemaining(), 1e9);
}

// Serves as both the controller delegate and the playback delegate. Lifecycle callbacks append a
// short name to events, so a test can compare their exact order with one vector.
struct PipRecorder : AVPictureInPictureControllerDelegate, AVPictureInPictureSampleBufferPlaybackDelegate {
    std::vector<std::string> events;
    void pictureInPictureControllerWillStartPictureInPicture(AVPictureInPictureController&) override {
        events.push_back("willStart");
    }
    void pictureInPictureControllerDidStartPictureInPicture(AVPictureInPictureController&) override {
        events.push_back("didStart");
    }
    void failedToStartPictureInPicture(AVPictureInPictureController&, OSStatus, const std::string&) override {
        events.push_back("failed");
    }
    void pictureInPictureControllerWillStopPictureInPicture(AVPictureInPictureController&) override {
        events.push_back("willStop");
    }
    void pictureInPictureControllerDidStopPictureInPicture(AVPictureInPictureController&) override {
        events.push_back("didStop");
    }
    // The playback side is stubbed: play requests are ignored, there is no valid time range, and
    // playback never reports itself as paused.
    void setPlaying(AVPictureInPictureController&, bool) override {}
    CMTimeRange timeRangeForPlayback(AVPictureInPictureController&) override { return kCMTimeRangeInvalid; }
    bool isPlaybackPaused(AVPictureInPictureController&) override { return false; }
};

// Runs the controller first without support, where a start yields only "failed", and then with
// support through a full start and stop.
TEST(PictureInPicture, UnavailableByDefaultAndAStateMachineWhenSupported) {
    auto renderer = AVSampleBufferVideoRenderer::create(dispatch::mainExecutor());
    auto recorder = std::make_shared<PipRecorder>();
    AVPictureInPictureController pip({renderer, recorder});
    pip.delegate = recorder;
    EXPECT_FALSE(AVPictureInPictureController::isPictureInPictureSupported());
    EXPECT_FALSE(pip.isPictureInPicturePossible());
    pip.startPictureInPicture();
    // The events are checked only after queued work on the main executor has run.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"failed"});
    EXPECT_FALSE(pip.isPictureInPictureActive());

    // This switch is static and so outlives this controller. It is turned off again at the end so
    // that other tests see the default.
    AVPictureInPictureController::setSupportedForTesting(true);
    recorder->events.clear();
    pip.startPictureInPicture();
    // Starting is a state of its own: the controller becomes active only once the executor has
    // been drained.
    EXPECT_EQ(pip.state(), AVPictureInPictureController::State::starting);
    dispatch::mainExecutor().drain();
    EXPECT_TRUE(pip.isPictureInPictureActive());
    // One start is expected to query the playback state exactly once.
    EXPECT_EQ(pip.playbackStateReadCount(), 1u);
    pip.stopPictureInPicture();
    dispatch::mainExecutor().drain();
    EXPECT_EQ(pip.state(), AVPictureInPictureController::State::inactive);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"willStart", "didStart", "willStop", "didStop"}));
    AVPictureInPictureController::setSupportedForTesting(false);
}

}  // namespace
}  // namespace av
