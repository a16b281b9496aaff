#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/av/cm_time.h"
#include "platform/av/video_renderer.h"
#include "platform/dispatch/executor.h"

namespace av {

inline constexpr OSStatus AVKitErrorPictureInPictureStartFailed = -1001;

class AVPictureInPictureController;

class AVPictureInPictureControllerDelegate {
public:
    virtual ~AVPictureInPictureControllerDelegate() = default;
    virtual void pictureInPictureControllerWillStartPictureInPicture(AVPictureInPictureController&) {}
    virtual void pictureInPictureControllerDidStartPictureInPicture(AVPictureInPictureController&) {}
    virtual void failedToStartPictureInPicture(AVPictureInPictureController&, OSStatus, const std::string&) {}
    virtual void pictureInPictureControllerWillStopPictureInPicture(AVPictureInPictureController&) {}
    virtual void pictureInPictureControllerDidStopPictureInPicture(AVPictureInPictureController&) {}
    // Asked before stopping so the app can bring its player screen back; call the completion.
    virtual void restoreUserInterfaceForPictureInPictureStop(AVPictureInPictureController&,
                                                             std::function<void(bool)> completion) {
        completion(true);
    }
};

// What the floating window asks of a sample-buffer source.
class AVPictureInPictureSampleBufferPlaybackDelegate {
public:
    virtual ~AVPictureInPictureSampleBufferPlaybackDelegate() = default;
    virtual void setPlaying(AVPictureInPictureController&, bool playing) = 0;
    virtual CMTimeRange timeRangeForPlayback(AVPictureInPictureController&) = 0;
    virtual bool isPlaybackPaused(AVPictureInPictureController&) = 0;
    virtual void skipByInterval(AVPictureInPictureController&, CMTime interval, std::function<void()> completion) {
        (void)interval;
        completion();
    }
};

struct AVPictureInPictureControllerContentSource {
    std::weak_ptr<AVSampleBufferVideoRenderer> sampleBufferDisplayLayer;
    std::weak_ptr<AVPictureInPictureSampleBufferPlaybackDelegate> playbackDelegate;
};

// Picture in picture as a state machine: inactive -> starting -> active -> stopping -> inactive.
// There is no floating window on this system, so it reports itself unsupported and every start
// fails through the delegate, unless a test declares it supported. Main-executor type: call it
// and expect its callbacks there.
class AVPictureInPictureController {
public:
    static bool isPictureInPictureSupported();
    static void setSupportedForTesting(bool supported);

    enum class State { inactive, starting, active, stopping };

    AVPictureInPictureController(AVPictureInPictureControllerContentSource source,
                                 dispatch::Executor& executor = dispatch::mainExecutor());
    ~AVPictureInPictureController();

    std::weak_ptr<AVPictureInPictureControllerDelegate> delegate;
    bool canStartPictureInPictureAutomaticallyFromInline = false;
    bool requiresLinearPlayback = false;

    bool isPictureInPicturePossible() const;
    bool isPictureInPictureActive() const { return state_ == State::active; }
    bool isPictureInPictureSuspended() const { return false; }
    State state() const { return state_; }
    const AVPictureInPictureControllerContentSource& contentSource() const { return source_; }

    void startPictureInPicture();
    void stopPictureInPicture();
    // The source's playback state changed: the window re-reads it.
    void invalidatePlaybackState();
    std::uint64_t playbackStateReadCount() const { return playbackReads_; }

    // Called on the controller's executor after isPictureInPicturePossible or
    // isPictureInPictureActive may have changed (the properties' observation).
    std::uint64_t addStateObserver(std::function<void()> observer);
    void removeStateObserver(std::uint64_t id);

    // The window's user, for tests: the close control (no return to the app), the return-to-app
    // control (asks the delegate to restore, then closes), play/pause and the skip buttons.
    void userClosesWindow();
    void userRestoresApp();
    void userSetsPlaying(bool playing);
    void userSkips(CMTime interval, std::function<void()> completion);

private:
    void notifyState();
    void finishStop();
    AVPictureInPictureControllerContentSource source_;
    dispatch::Executor* executor_;
    State state_ = State::inactive;
    std::uint64_t playbackReads_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint64_t nextObserver_ = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> observers_;
};

}  // namespace av
