/*
 * Counts the owners of one native player handle and runs the queued release actions when the count
 * reaches zero. A lease adds an owner in its constructor and takes it away in its first end().
 * Both kinds of owner finish in endOwner, which marks the record released under the lock, then
 * unlocks and passes the actions to performRelease. The waiters are woken after the actions have
 * run, so "released" and "actions performed" are two separate moments. A broken count ends in the
 * fatal diagnostic.
 */
#include "binding/native_player_handle_lifetime.h"

#include <limits>

#include "platform/dispatch/continuation.h"
#include "platform/dispatch/diagnostics.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

namespace {
// Lets the objects go on the main executor: views are main-thread objects.
void releaseOnMain(std::shared_ptr<std::vector<std::shared_ptr<void>>> objects) {
    if (dispatch::mainExecutor().isCurrent()) {
        objects->clear();
        return;
    }
    // The task shares the vector with its captured pointer, so clearing it drops the objects here,
    // wherever the task itself is destroyed.
    dispatch::mainExecutor().enqueue([objects] {
        if (!dispatch::mainExecutor().isCurrent())
            dispatch::detail::fatal("retained objects released off the main thread");
        objects->clear();
    });
}
}  // namespace

bool NativePlayerHandleLifetime::isReleased() const {
    std::lock_guard guard(lock_);
    return state_.isReleased;
}

std::int64_t NativePlayerHandleLifetime::ownerCount() const {
    std::lock_guard guard(lock_);
    return state_.nativeOwnerCount;
}

void NativePlayerHandleLifetime::acquire() {
    std::lock_guard guard(lock_);
    // A released record cannot be revived, since its actions may already have run.
    if (state_.isReleased) dispatch::detail::fatal("lease taken on a released native player handle");
    if (state_.nativeOwnerCount == std::numeric_limits<std::int64_t>::max())
        dispatch::detail::fatal("too many native player handle owners");
    ++state_.nativeOwnerCount;
}

void NativePlayerHandleLifetime::endInitialOwner() {
    std::unique_lock guard(lock_);
    // The count alone would miss this: with one lease open, two calls would take it from 2 to 0
    // and release the handle under the lease.
    if (state_.initialOwnerEnded) dispatch::detail::fatal("initial owner of a native player handle ended twice");
    state_.initialOwnerEnded = true;
    endOwner(guard);
}

void NativePlayerHandleLifetime::endOwner(std::unique_lock<std::mutex>& guard) {
    if (state_.nativeOwnerCount < 1) dispatch::detail::fatal("more native player handle owners ended than exist");
    if (--state_.nativeOwnerCount > 0) {
        guard.unlock();
        return;
    }
    if (state_.isReleased) dispatch::detail::fatal("native player handle released twice");
    state_.isReleased = true;
    // Taken out under the lock and run after it, so an action may call back into the record;
    // addReleaseAction then answers false.
    auto actions = std::move(state_.releaseActions);
    state_.releaseActions.clear();
    guard.unlock();
    performRelease(std::move(actions));
}

void NativePlayerHandleLifetime::performRelease(std::vector<std::function<void()>> actions) {
    for (auto& action : actions) action();
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard guard(lock_);
        if (!state_.isReleased || state_.releaseActionsPerformed)
            dispatch::detail::fatal("native player handle release performed twice");
        // The flag and the swap share one locked section: a waiter is either in the list before it
        // or sees the flag afterwards, so none is lost.
        state_.releaseActionsPerformed = true;
        waiters.swap(state_.releaseWaiters);
    }
    for (auto& w : waiters) w();
}

bool NativePlayerHandleLifetime::addReleaseAction(std::function<void()> action) {
    std::lock_guard guard(lock_);
    if (state_.isReleased) return false;
    state_.releaseActions.push_back(std::move(action));
    return true;
}

void NativePlayerHandleLifetime::retainUntilReleased(std::vector<std::shared_ptr<void>> objects) {
    if (objects.empty()) return;
    auto kept = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(objects));
    {
        std::lock_guard guard(lock_);
        if (!state_.isReleased) {
            // The action holds the only reference: it runs once, so the objects go at most once.
            state_.releaseActions.push_back([kept]() mutable { releaseOnMain(std::move(kept)); });
            return;
        }
    }
    releaseOnMain(std::move(kept));
}

dispatch::Task<void> NativePlayerHandleLifetime::waitUntilReleased() {
    // The coroutine frame holds this reference, which keeps the record alive while the caller is
    // suspended.
    auto self = shared_from_this();
    bool performed;
    {
        std::lock_guard guard(self->lock_);
        performed = self->state_.releaseActionsPerformed;
    }
    auto enlist = [self](dispatch::Continuation<void> c) {
        {
            std::lock_guard guard(self->lock_);
            // Checked again because the release may have finished since the first read; a waiter
            // added after the swap would never resume.
            if (!self->state_.releaseActionsPerformed) {
                self->state_.releaseWaiters.push_back([c] { c.resume(); });
                return;
            }
        }
        c.resume();
    };
    auto mainTurn = [](dispatch::Continuation<void> c) { dispatch::mainExecutor().enqueue([c] { c.resume(); }); };
    if (!performed) co_await dispatch::withCheckedContinuation<void>(std::move(enlist));
    // One turn of the main executor: whatever the release posted there has run.
    co_await dispatch::withCheckedContinuation<void>(std::move(mainTurn));
}

NativePlayerHandleLease::NativePlayerHandleLease(std::shared_ptr<NativePlayerHandleLifetime> lifetime)
    : lifetime_(std::move(lifetime)) {
    lifetime_->acquire();
}

void NativePlayerHandleLease::end() {
    {
        std::lock_guard guard(lock_);
        if (didEnd_) return;
        didEnd_ = true;
    }
    // Taken after the lease's own lock is dropped, so the two are never nested.
    std::unique_lock guard(lifetime_->lock_);
    lifetime_->endOwner(guard);
}

bool NativePlayerHandleLease::didEnd() const {
    std::lock_guard guard(lock_);
    return didEnd_;
}

}  // namespace tesmora
