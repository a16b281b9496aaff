#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "binding/broadcaster.h"
#include "binding/native_player.h"
#include "binding/playback_end_coordinator.h"
#include "binding/player_event.h"

namespace tesmora {

// An event tagged with the native player that sent it, so a consumer can drop a replaced one's.
struct SourcedPlayerEvent {
    std::uintptr_t source = 0;
    PlayerEvent event;
    bool operator==(const SourcedPlayerEvent&) const = default;
};

// What the native callbacks work on: shared by the bridge, the sinks it hands out and the player
// that opens streams on the broadcasters.
struct EventBridgeCallbackContext {
    std::shared_ptr<Broadcaster<PlayerEvent>> events = Broadcaster<PlayerEvent>::make(64);
    std::shared_ptr<Broadcaster<SourcedPlayerEvent>> sourcedEvents = Broadcaster<SourcedPlayerEvent>::make(64);
    std::shared_ptr<PlaybackEndCoordinator> endCoordinator;
    // Advanced by rebind and invalidate: a sink bound to an older value delivers nothing.
    std::atomic<std::uint64_t> binding{0};
    std::atomic<bool> invalidated{false};
};

// The one way native player events enter the binding. A sink from `sink()` is what the engine's
// makePlayer takes; it runs on the engine's threads (inside its event lock, or inside a native
// command), never blocks and never calls back into the engine. It broadcasts the event on both
// streams (only when someone listens), keeps the end bookkeeping, and adds endReached after a stop
// that nobody asked for, that followed no error and that no list player drives.
//
// rebind() and invalidate() are called by the owning player (rebind on the main executor, when it
// replaces its native player; invalidate at teardown, on any thread). After rebind the sinks handed
// out before deliver nothing more, so a replaced native player's late events never reach a
// subscriber; the broadcasters and their subscribers stay, one continuous stream.
class EventBridge {
public:
    // Also called for every delivered event, after the broadcasts (the player's own loop).
    using Local = std::function<void(std::uintptr_t source, const PlayerEvent& event)>;

    explicit EventBridge(std::shared_ptr<PlaybackEndCoordinator> endCoordinator);
    ~EventBridge();
    EventBridge(const EventBridge&) = delete;
    EventBridge& operator=(const EventBridge&) = delete;

    // A sink for the native player now being bound; `local` sees what subscribers see.
    NativePlayer::EventSink sink(Local local = {});
    // A sink for a native player that is bound by the next rebind(): it delivers nothing until then.
    NativePlayer::EventSink sinkAfterRebind(Local local = {});
    // Retires every sink handed out so far. Nothing once invalidated.
    void rebind();
    // Idempotent: retires every sink, then ends the current subscribers' streams (first `events`,
    // then `sourcedEvents`). Later streams stay open and receive nothing.
    void invalidate();
    bool isInvalidated() const { return context_->invalidated.load(); }

    const std::shared_ptr<EventBridgeCallbackContext>& context() const { return context_; }

    // What the callback does with one event of the sink bound at `binding`; exposed for benchmarks.
    static void deliver(EventBridgeCallbackContext& context, std::uint64_t binding, const Local& local,
                        std::uintptr_t source, const PlayerEvent& event);

private:
    std::shared_ptr<EventBridgeCallbackContext> context_;
    std::mutex lock_;  // orders rebind against invalidate
};

}  // namespace tesmora
