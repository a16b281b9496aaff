#pragma once

#include <mutex>

namespace tesmora {

// Decides, when a native player reports stopped, whether that stop is the end of playback: it is
// unless the stop was requested through the binding, followed an error, or a list player drives
// the player. Shared between the main executor and libvlc's event threads.
class PlaybackEndCoordinator {
public:
    struct EndState {
        bool libraryStopPending = false;
        bool sawErrorSinceLastPlay = false;
        bool suppressSynthesis = false;
        bool operator==(const EndState&) const = default;
    };

    void markLibraryStopPending();
    void noteError();
    // Reads and clears in one locked section, so a stop racing with its event is counted whole.
    bool takeStopOutcome();
    void setSuppressSynthesis(bool suppress);
    void resetForNewNativePlayer();
    EndState snapshot() const;

private:
    mutable std::mutex lock_;
    EndState state_;
};

}  // namespace tesmora
