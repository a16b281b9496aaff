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
    if (d) d->pictureInPictureControllerWillStartPictureInPicture(*this);
    // The window appears on a later turn, as the animation ends.
    executor_->enqueue([this, alive = alive_] {
        if (!*alive || state_ != State::starting) return;
        state_ = State::active;
        invalidatePlaybackState();
        if (auto d = delegate.lock()) d->pictureInPictureControllerDidStartPictureInPicture(*this);
    });
}

void AVPictureInPictureController::stopPictureInPicture() {
    if (state_ != State::active && state_ != State::starting) return;
    state_ = State::stopping;
    auto d = delegate.lock();
    if (d) d->pictureInPictureControllerWillStopPictureInPicture(*this);
    auto finish = [this, alive = alive_](bool) {
        executor_->enqueue([this, alive] {
            if (!*alive || state_ != State::stopping) return;
            state_ = State::inactive;
            if (auto d = delegate.lock()) d->pictureInPictureControllerDidStopPictureInPicture(*this);
        });
    };
    if (d)
        d->restoreUserInterfaceForPictureInPictureStop(*this, finish);
    else
        finish(true);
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
