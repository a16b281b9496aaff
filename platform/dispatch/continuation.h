#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/task.h"

namespace dispatch {

namespace detail {

// Misuse reports, kept out of line. A second resume aborts in debug builds and is ignored (with a
// log line) otherwise; a continuation dropped unresumed is logged.
void continuationResumedTwice();
void continuationLeaked();

template <class T>
struct ContinuationState {
    Waiter waiter;
    Result<T> result;
    std::atomic<bool> claimed{false};  // a resume call has taken the continuation
    std::atomic<int> remaining{2};     // setup done + resumed: the second one resumes the frame
    // Whether the body is still running (a continuation dropped then is only a leak if the body
    // returns normally; if it throws, the await throws and nothing waits).
    enum Phase : int { inBody, armed, droppedInBody };
    std::atomic<int> phase{inBody};

    bool claim() {
        if (claimed.exchange(true, std::memory_order_acq_rel)) {
            continuationResumedTwice();
            return false;
        }
        return true;
    }
    void arrive() {
        if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) waiter.resume();
    }
};

// Held by every copy of a continuation; reports a leak when the last copy goes unresumed.
template <class T>
struct ContinuationToken {
    std::shared_ptr<ContinuationState<T>> state;
    ~ContinuationToken() {
        if (state->claimed.load(std::memory_order_acquire)) return;
        int expected = ContinuationState<T>::inBody;
        if (!state->phase.compare_exchange_strong(expected, ContinuationState<T>::droppedInBody,
                                                  std::memory_order_acq_rel)) {
            continuationLeaked();
        }
    }
};

template <class T>
class ContinuationBase {
public:
    explicit ContinuationBase(std::shared_ptr<ContinuationToken<T>> token) : token_(std::move(token)) {}

protected:
    template <class... U>
    void resumeValue(U&&... v) const {
        auto& s = *token_->state;
        if (!s.claim()) return;
        s.result.setValue(std::forward<U>(v)...);
        s.arrive();
    }
    void resumeException(std::exception_ptr e) const {
        auto& s = *token_->state;
        if (!s.claim()) return;
        s.result.setException(std::move(e));
        s.arrive();
    }

private:
    std::shared_ptr<ContinuationToken<T>> token_;
};

template <class T, class C, class F>
class ContinuationAwaiter {
public:
    explicit ContinuationAwaiter(F body) : body_(std::move(body)) {}

    bool await_ready() const noexcept { return false; }

    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        state_ = std::make_shared<ContinuationState<T>>();
        state_->waiter = Waiter::of(h);
        auto token = std::make_shared<ContinuationToken<T>>();
        token->state = state_;
        try {
            body_(C(std::move(token)));
        } catch (...) {
            // The body failed: the await throws instead, and a late resume finds the continuation
            // taken.
            state_->claimed.store(true, std::memory_order_release);
            throw;
        }
        int expected = ContinuationState<T>::inBody;
        if (!state_->phase.compare_exchange_strong(expected, ContinuationState<T>::armed, std::memory_order_acq_rel) &&
            !state_->claimed.load(std::memory_order_acquire)) {
            continuationLeaked();  // every copy was dropped inside the body, unresumed
        }
        // Resumed already during the body: continue here without suspending.
        return state_->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1;
    }

    T await_resume() { return state_->result.take(); }

private:
    F body_;
    std::shared_ptr<ContinuationState<T>> state_;
};

}  // namespace detail

// A one-shot resumption of a suspended task, for bridging callback APIs. Resume it exactly once,
// from any thread; the task continues on its own executor. Copies refer to the same continuation.
template <class T>
class Continuation : public detail::ContinuationBase<T> {
public:
    using detail::ContinuationBase<T>::ContinuationBase;
    template <class U = T>
    requires(!std::is_void_v<T>) void resume(U&& value) const { this->resumeValue(std::forward<U>(value)); }
    void resume() const requires std::is_void_v<T> { this->resumeValue(); }
};

// A continuation that may also resume by throwing.
template <class T>
class ThrowingContinuation : public detail::ContinuationBase<T> {
public:
    using detail::ContinuationBase<T>::ContinuationBase;
    template <class U = T>
    requires(!std::is_void_v<T>) void resume(U&& value) const { this->resumeValue(std::forward<U>(value)); }
    void resume() const requires std::is_void_v<T> { this->resumeValue(); }
    void resumeThrowing(std::exception_ptr error) const { this->resumeException(std::move(error)); }
    template <class E>
    requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>) void resumeThrowing(E&& error) const {
        this->resumeException(std::make_exception_ptr(std::forward<E>(error)));
    }
};

// `T v = co_await withCheckedContinuation<T>([&](Continuation<T> c) { api(..., c); });`
// The body runs at once, inside the await; it passes the continuation to whatever will resume it.
template <class T, class F>
auto withCheckedContinuation(F&& body) {
    return detail::ContinuationAwaiter<T, Continuation<T>, std::decay_t<F>>(std::forward<F>(body));
}

template <class T, class F>
auto withCheckedThrowingContinuation(F&& body) {
    return detail::ContinuationAwaiter<T, ThrowingContinuation<T>, std::decay_t<F>>(std::forward<F>(body));
}

}  // namespace dispatch
