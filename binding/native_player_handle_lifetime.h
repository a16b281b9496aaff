#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/task.h"

namespace tesmora {

// The ownership record of one native player handle: the player that made it is its initial owner,
// and every lease (a list player binding the handle, say) is one more. When the last owner ends, the
// release actions run once, in order, on that owner's thread, and then everyone waiting is woken.
// The record never touches the handle itself; each owner gives back its own reference first.
// Usable from any thread; no lock is held while an action runs or a waiter resumes.
class NativePlayerHandleLifetime : public std::enable_shared_from_this<NativePlayerHandleLifetime> {
public:
    struct State {
        std::int64_t nativeOwnerCount = 1;
        bool initialOwnerEnded = false;
        bool isReleased = false;
        bool releaseActionsPerformed = false;
        std::vector<std::function<void()>> releaseActions;
        std::vector<std::function<void()>> releaseWaiters;
    };

    explicit NativePlayerHandleLifetime(std::uintptr_t pointer) : pointer_(pointer) {}
    static std::shared_ptr<NativePlayerHandleLifetime> make(std::uintptr_t pointer) {
        return std::make_shared<NativePlayerHandleLifetime>(pointer);
    }

    std::uintptr_t pointer() const { return pointer_; }
    bool isReleased() const;
    std::int64_t ownerCount() const;

    // Once per record; releases it when no lease is left.
    void endInitialOwner();
    // False (and the action dropped) once released.
    bool addReleaseAction(std::function<void()> action);
    // Keeps the objects until the release, then lets them go on the main executor.
    void retainUntilReleased(std::vector<std::shared_ptr<void>> objects);
    // Resumes once the release actions have run and one more turn of the main executor has passed
    // (so objects kept until the release are gone); continues on the caller's executor.
    dispatch::Task<void> waitUntilReleased();

private:
    friend class NativePlayerHandleLease;
    void acquire();
    // With the lock held; unlocks.
    void endOwner(std::unique_lock<std::mutex>& guard);
    void performRelease(std::vector<std::function<void()>> actions);

    const std::uintptr_t pointer_;
    mutable std::mutex lock_;
    State state_;
};

// One extra owner of a handle, live until its first end().
class NativePlayerHandleLease {
public:
    explicit NativePlayerHandleLease(std::shared_ptr<NativePlayerHandleLifetime> lifetime);
    NativePlayerHandleLease(const NativePlayerHandleLease&) = delete;
    NativePlayerHandleLease& operator=(const NativePlayerHandleLease&) = delete;
    // Ends this owner once; later calls do nothing. Dropping a lease does not end it.
    void end();
    bool didEnd() const;
    const std::shared_ptr<NativePlayerHandleLifetime>& lifetime() const { return lifetime_; }

private:
    std::shared_ptr<NativePlayerHandleLifetime> lifetime_;
    mutable std::mutex lock_;
    bool didEnd_ = false;
};

}  // namespace tesmora
