/*
 * Runs picture in picture as a state machine: inactive, starting, active, stopping and back to
 * inactive. Public calls check the state first, and the later half of a change runs as a separate
 * turn on the executor, which checks the state again because another call may have come in
 * between. State observers are told through notifyState on starting, active and inactive, while
 * the delegate gets the will and did calls.
 */
#include "platform/av/picture_in_picture.h"

#include <atomic>

namespace av {
namespace {
std::atomic<bool> gSupported{false};
}

bool AVPictureInPictureController::isPictureInPictureSupported() { return gSupported.load(); }
void AVPictureInPictureController::setSupportedForTesting(bool supported) { gSupported = supported; }

AVPictureInPictureController::AVPictureInPictureController(AVPictureInPictureControllerContentSource source,
                                                           dispatch::Executor& executor)
    : source_(std::move(source)), executor_(&executor) {}

// Queued turns hold a copy of this shared flag and check it before they go on.
AVPictureInPictureController::~AVPictureInPictureController() { *alive_ = false; }

bool AVPictureInPictureController::isPictureInPicturePossible() const {
    return isPictureInPictureSupported() && !source_.sampleBufferDisplayLayer.expired() &&
           !source_.playbackDelegate.expired();
}

void AVPictureInPictureController::startPictureInPicture() {
    auto d = delegate.lock();
    if (state_ != State::inactive) return;
    if (!isPictureInPicturePossible()) {
        if (d)
            d->failedToStartPictureInPicture(*this, AVKitErrorPictureInPictureStartFailed,
                                             "Picture in picture is not available on this system");
        return;
    }
    state_ = State::starting;
    notifyState();
    if (d) d->pictureInPictureControllerWillStartPictureInPicture(*this);
    // The window appears on a later turn, as the animation ends.
    executor_->enqueue([this, alive = alive_] {
        // A stop may have come since the request; the state is then no longer starting, and the
        // window must not open.
        if (!*alive || state_ != State::starting) return;
        state_ = State::active;
        notifyState();
        // Needs the active state set above, or it returns without asking the playback delegate.
        invalidatePlaybackState();
        if (auto d = delegate.lock()) d->pictureInPictureControllerDidStartPictureInPicture(*this);
    });
}

void AVPictureInPictureController::stopPictureInPicture() {
    if (state_ != State::active && state_ != State::starting) return;
    state_ = State::stopping;
    auto d = delegate.lock();
    if (d) d->pictureInPictureControllerWillStopPictureInPicture(*this);
    // The delegate's answer only sets the time: yes or no, the stop goes on.
    auto finish = [this, alive = alive_](bool) {
        executor_->enqueue([this, alive] {
            if (*alive) finishStop();
        });
    };
    if (d)
        d->restoreUserInterfaceForPictureInPictureStop(*this, finish);
    else
        finish(true);
}

void AVPictureInPictureController::finishStop() {
    // A second answer from the delegate ends here, so the did-stop call is not repeated.
    if (state_ != State::stopping) return;
    state_ = State::inactive;
    notifyState();
    if (auto d = delegate.lock()) d->pictureInPictureControllerDidStopPictureInPicture(*this);
}

// Unlike stopPictureInPicture, this does not ask the app to restore its interface.
void AVPictureInPictureController::userClosesWindow() {
    if (state_ != State::active) return;
    state_ = State::stopping;
    if (auto d = delegate.lock()) d->pictureInPictureControllerWillStopPictureInPicture(*this);
    executor_->enqueue([this, alive = alive_] {
        if (*alive) finishStop();
    });
}

void AVPictureInPictureController::userRestoresApp() {
    if (state_ != State::active) return;
    // The app is asked first; the window closes once it answers.
    auto close = [this, alive = alive_](bool) {
        executor_->enqueue([this, alive] {
            // The state stays active until the answer, so a stop or a close may have got in first.
            if (!*alive || state_ != State::active) return;
            state_ = State::stopping;
            if (auto d = delegate.lock()) d->pictureInPictureControllerWillStopPictureInPicture(*this);
            finishStop();
        });
    };
    if (auto d = delegate.lock())
        d->restoreUserInterfaceForPictureInPictureStop(*this, close);
    else
        close(true);
}

void AVPictureInPictureController::userSetsPlaying(bool playing) {
    if (auto p = source_.playbackDelegate.lock()) p->setPlaying(*this, playing);
}

void AVPictureInPictureController::userSkips(CMTime interval, std::function<void()> completion) {
    // With no delegate to take it, completion runs at once, so a caller waiting for it can go on.
    if (auto p = source_.playbackDelegate.lock())
        p->skipByInterval(*this, interval, std::move(completion));
    else if (completion)
        completion();
}

std::uint64_t AVPictureInPictureController::addStateObserver(std::function<void()> observer) {
    const std::uint64_t id = nextObserver_++;
    // Shared, so that the copy made in notifyState keeps a function alive while it runs, even if
    // it removes itself.
    observers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

// An observer removed during a round is still called in that round if its turn was yet to come.
void AVPictureInPictureController::removeStateObserver(std::uint64_t id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void AVPictureInPictureController::notifyState() {
    // A copy: an observer may add or remove observers.
    auto observers = observers_;
    for (auto& [id, o] : observers) (*o)();
}

void AVPictureInPictureController::invalidatePlaybackState() {
    if (state_ != State::active) return;
    if (auto p = source_.playbackDelegate.lock()) {
        p->isPlaybackPaused(*this);
        p->timeRangeForPlayback(*this);
        ++playbackReads_;
    }
}

}  // namespace av
