/*
 * Decides whether a stop came without a known cause. Pending library stops and errors are noted as
 * they occur, and takeStopOutcome() consumes both notes, returning true only if neither was set
 * and synthesis is not suppressed.
 */
#include "binding/playback_end_coordinator.h"

namespace tesmora {

void PlaybackEndCoordinator::markLibraryStopPending() {
    std::lock_guard g(lock_);
    state_.libraryStopPending = true;
}

void PlaybackEndCoordinator::noteError() {
    std::lock_guard g(lock_);
    state_.sawErrorSinceLastPlay = true;
}

bool PlaybackEndCoordinator::takeStopOutcome() {
    std::lock_guard g(lock_);
    bool explained = state_.libraryStopPending || state_.sawErrorSinceLastPlay;
    state_.libraryStopPending = false;
    state_.sawErrorSinceLastPlay = false;
    return !explained && !state_.suppressSynthesis;
}

void PlaybackEndCoordinator::setSuppressSynthesis(bool suppress) {
    std::lock_guard g(lock_);
    state_.suppressSynthesis = suppress;
}

// Forgets the notes of the previous player but keeps suppressSynthesis, which only its setter
// changes.
void PlaybackEndCoordinator::resetForNewNativePlayer() {
    std::lock_guard g(lock_);
    state_.libraryStopPending = false;
    state_.sawErrorSinceLastPlay = false;
}

PlaybackEndCoordinator::EndState PlaybackEndCoordinator::snapshot() const {
    std::lock_guard g(lock_);
    return state_;
}

}  // namespace tesmora
