#pragma once

// A stream of values from one or more producers to one consumer task, with its own buffer:
//
//   auto [stream, producer] = AsyncStream<int>::make(StreamBuffering::newest(16));
//   producer.yield(1);  producer.finish();                 // any thread, never blocks
//   while (auto v = co_await stream.next()) use(*v);        // the consumer
//
// The buffer keeps undelivered values; when it is full the oldest is dropped (newest(n)), or it
// grows without limit (unbounded()). The stream ends when the producer finishes it (buffered values
// are still delivered), or when the consumer lets it go or its waiting task is cancelled. The
// termination handler runs exactly once at that moment, on the thread that ended the stream.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/dispatch/continuation.h"
#include "platform/dispatch/task.h"
#include "platform/dispatch/task_context.h"

namespace dispatch {

struct StreamBuffering {
    // Keeps at most `count` undelivered values (at least 1), dropping the oldest.
    static StreamBuffering newest(std::int64_t count) { return StreamBuffering{count < 1 ? 1 : count}; }
    static StreamBuffering unbounded() { return StreamBuffering{std::nullopt}; }
    std::optional<std::int64_t> limit;
    bool operator==(const StreamBuffering&) const = default;
};

enum class StreamTermination { finished, cancelled };
enum class YieldResult { enqueued, dropped, terminated };

template <class T>
class AsyncStream {
    struct Core {
        std::mutex lock;
        std::deque<T> buffer;
        std::optional<std::int64_t> limit;
        bool ended = false;
        std::optional<Continuation<std::optional<T>>> waiter;
        std::function<void(StreamTermination)> onTermination;

        // A buffered value, or true when the stream has ended; false when the consumer must wait.
        bool take(std::optional<T>& value) {
            std::lock_guard guard(lock);
            if (!buffer.empty()) {
                value.emplace(std::move(buffer.front()));
                buffer.pop_front();
                return true;
            }
            return ended;
        }
        void park(Continuation<std::optional<T>> c) {
            std::unique_lock guard(lock);
            if (!buffer.empty()) {
                std::optional<T> value(std::move(buffer.front()));
                buffer.pop_front();
                guard.unlock();
                c.resume(std::move(value));
            } else if (ended) {
                guard.unlock();
                c.resume(std::optional<T>());
            } else {
                waiter = std::move(c);
            }
        }

        void terminate(StreamTermination how) {
            std::unique_lock guard(lock);
            if (ended) return;
            ended = true;
            if (how == StreamTermination::cancelled) buffer.clear();
            auto w = std::exchange(waiter, std::nullopt);
            auto handler = std::exchange(onTermination, nullptr);
            guard.unlock();
            if (w) w->resume(std::optional<T>());
            if (handler) handler(how);
        }
    };

public:
    // The producing end. Copies refer to the same stream.
    class Producer {
    public:
        YieldResult yield(T value) const {
            std::unique_lock guard(core_->lock);
            if (core_->ended) return YieldResult::terminated;
            if (core_->waiter) {
                auto w = std::exchange(core_->waiter, std::nullopt);
                guard.unlock();
                w->resume(std::optional<T>(std::move(value)));
                return YieldResult::enqueued;
            }
            YieldResult result = YieldResult::enqueued;
            if (core_->limit && static_cast<std::int64_t>(core_->buffer.size()) >= *core_->limit) {
                core_->buffer.pop_front();
                result = YieldResult::dropped;
            }
            core_->buffer.push_back(std::move(value));
            return result;
        }
        void finish() const { core_->terminate(StreamTermination::finished); }
        // Runs once when the stream ends; at once if it has ended already.
        void setOnTermination(std::function<void(StreamTermination)> handler) const {
            std::unique_lock guard(core_->lock);
            if (!core_->ended) {
                core_->onTermination = std::move(handler);
                return;
            }
            guard.unlock();
            if (handler) handler(StreamTermination::finished);
        }

    private:
        friend class AsyncStream;
        explicit Producer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        std::shared_ptr<Core> core_;
    };

    static std::pair<AsyncStream, Producer> make(StreamBuffering buffering = StreamBuffering::unbounded()) {
        auto core = std::make_shared<Core>();
        core->limit = buffering.limit;
        return {AsyncStream(core), Producer(core)};
    }

    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            cancel();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // The next value; none once the stream has ended and its buffer is empty. Cancelling the waiting
    // task ends the stream. One consumer at a time.
    Task<std::optional<T>> next() { return nextOf(core_); }

    // Ends the stream from the consumer's side.
    void cancel() {
        if (core_) core_->terminate(StreamTermination::cancelled);
    }

private:
    explicit AsyncStream(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    // Written without co_return inside nested scopes or lambda temporaries in the await: g++ 12
    // destroys such locals twice.
    static Task<std::optional<T>> nextOf(std::shared_ptr<Core> core) {
        std::optional<T> value;
        if (core && !core->take(value) && !isCancelled()) {
            detail::TaskContext* task = detail::currentTask();
            auto handler = [core] { core->terminate(StreamTermination::cancelled); };
            const auto id = task ? task->addCancellationHandler(std::move(handler)) : detail::TaskContext::HandlerId{};
            auto body = [core](Continuation<std::optional<T>> c) { core->park(std::move(c)); };
            value = co_await withCheckedContinuation<std::optional<T>>(std::move(body));
            if (task) task->removeCancellationHandler(id);
        } else if (core && !value) {
            core->terminate(StreamTermination::cancelled);
        }
        co_return value;
    }
    std::shared_ptr<Core> core_;
};

}  // namespace dispatch
