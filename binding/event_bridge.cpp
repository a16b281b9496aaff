/*
 * Turns native player callbacks into broadcasts, with a number deciding which callbacks still
 * count. Each sink captures a binding number when it is made, and deliver drops the event unless
 * that number equals the context's current one. rebind and invalidate move the number on under one
 * lock, while deliver reads it without locking.
 */
#include "binding/event_bridge.h"

namespace tesmora {

EventBridge::EventBridge(std::shared_ptr<PlaybackEndCoordinator> endCoordinator)
    : context_(std::make_shared<EventBridgeCallbackContext>()) {
    context_->endCoordinator = std::move(endCoordinator);
}

EventBridge::~EventBridge() { invalidate(); }

NativePlayer::EventSink EventBridge::sinkAfterRebind(Local local) {
    // With binding at 3 the sink captures 4, so its events are dropped until one rebind brings the
    // counter to 4. A second rebind retires it.
    std::uint64_t binding = context_->binding.load() + 1;
    return [context = context_, binding, local = std::move(local)](std::uintptr_t source, const PlayerEvent& event) {
        deliver(*context, binding, local, source, event);
    };
}

NativePlayer::EventSink EventBridge::sink(Local local) {
    std::uint64_t binding = context_->binding.load();
    // The sink holds the context strongly: a native player may still call it after we are gone.
    return [context = context_, binding, local = std::move(local)](std::uintptr_t source, const PlayerEvent& event) {
        deliver(*context, binding, local, source, event);
    };
}

void EventBridge::deliver(EventBridgeCallbackContext& context, std::uint64_t binding, const Local& local,
                          std::uintptr_t source, const PlayerEvent& event) {
    if (context.invalidated.load(std::memory_order_acquire) ||
        context.binding.load(std::memory_order_acquire) != binding)
        return;
    auto send = [&](const PlayerEvent& e) {
        // The subscriber check comes first, so nobody listening costs no copy.
        if (context.sourcedEvents->hasSubscriber(SourcedPlayerEvent{source, e}))
            context.sourcedEvents->broadcast(SourcedPlayerEvent{source, e});
        if (context.events->hasSubscriber(e)) context.events->broadcast(e);
        if (local) local(source, e);
    };
    send(event);
    if (event.kind == PlayerEvent::Kind::encounteredError) {
        context.endCoordinator->noteError();
    } else if (event.kind == PlayerEvent::Kind::stateChanged && event.state == PlayerState::stopped) {
        // The outcome is taken after stopped has gone out, so endReached follows stopped on both
        // streams and in local.
        if (context.endCoordinator->takeStopOutcome()) send(PlayerEvent::of(PlayerEvent::Kind::endReached));
    }
}

void EventBridge::rebind() {
    std::lock_guard guard(lock_);
    if (context_->invalidated.load()) return;
    context_->binding.fetch_add(1);
}

void EventBridge::invalidate() {
    {
        std::lock_guard guard(lock_);
        // The exchange lets one caller through, so the streams are finished once, and after lock_
        // is released.
        if (context_->invalidated.exchange(true)) return;
        context_->binding.fetch_add(1);
    }
    context_->events->finishCurrentSubscribers();
    context_->sourcedEvents->finishCurrentSubscribers();
}

}  // namespace tesmora
