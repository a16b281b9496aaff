#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/async_stream.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

// How many undelivered values a subscription keeps: the newest `count` (at least 1), or all.
using EventBufferingPolicy = dispatch::StreamBuffering;

// Runs a broadcaster's first/last-subscriber hooks one at a time, in order.
class ReconciliationQueue {
public:
    ReconciliationQueue() : queue_(std::make_shared<dispatch::SerialExecutor>("tesmora.broadcaster.reconciliation")) {}
    void schedule(std::function<void()> job) { queue_->enqueue(std::move(job)); }
    // Returns once every job scheduled before it has run. Never call it from a hook. On the main
    // executor it keeps running the main loop meanwhile (under a test clock the queue's jobs run
    // there).
    void drain() {
        if (dispatch::mainExecutor().isCurrent()) {
            auto done = std::make_shared<bool>(false);
            queue_->enqueue([done] { dispatch::mainExecutor().enqueue([done] { *done = true; }); });
            dispatch::mainExecutor().runUntil([done] { return *done; }, std::chrono::hours(1));
            return;
        }
        std::promise<void> done;
        queue_->enqueue([&done] { done.set_value(); });
        done.get_future().wait();
    }

private:
    std::shared_ptr<dispatch::SerialExecutor> queue_;
};

// One producer, many consumers: every subscriber gets its own stream with its own bounded buffer and
// an optional filter. broadcast() never blocks and never runs consumer code under the lock, so it is
// safe on libvlc's callback threads. The hooks tell the owner when the subscriber set becomes
// non-empty and empty again (for example to install a native callback only while someone listens);
// they alternate and run on the broadcaster's reconciliation queue.
template <class T>
class Broadcaster : public std::enable_shared_from_this<Broadcaster<T>> {
public:
    using Filter = std::function<bool(const T&)>;

    static std::shared_ptr<Broadcaster> make(std::int64_t defaultBufferSize = 64,
                                             std::function<void()> onFirstSubscriber = {},
                                             std::function<void()> onLastUnsubscribed = {}) {
        return std::shared_ptr<Broadcaster>(
            new Broadcaster(defaultBufferSize, std::move(onFirstSubscriber), std::move(onLastUnsubscribed)));
    }

    dispatch::AsyncStream<T> stream(std::optional<EventBufferingPolicy> policy = std::nullopt, Filter filter = {}) {
        auto [stream, producer] =
            dispatch::AsyncStream<T>::make(policy ? *policy : EventBufferingPolicy::newest(defaultBufferSize_));
        std::unique_lock guard(lock_);
        if (terminated_) {
            guard.unlock();
            producer.finish();
            return std::move(stream);
        }
        const std::int64_t id = nextID_++;
        subscribers_.emplace(id, Subscriber{producer, std::move(filter)});
        if (subscribers_.size() == 1) scheduleReconcile();
        guard.unlock();
        std::weak_ptr<Broadcaster> weak = this->shared_from_this();
        producer.setOnTermination([weak, id](dispatch::StreamTermination) {
            if (auto self = weak.lock()) self->removeSubscriber(id);
        });
        return std::move(stream);
    }

    // Returns the number of subscribers the value was handed to.
    std::size_t broadcast(const T& value) {
        std::vector<Subscriber> many;
        std::optional<Subscriber> single;
        {
            std::lock_guard guard(lock_);
            if (terminated_ || subscribers_.empty()) return 0;
            if (subscribers_.size() == 1) {
                single = subscribers_.begin()->second;
            } else {
                many.reserve(subscribers_.size());
                for (const auto& [id, s] : subscribers_) many.push_back(s);
            }
        }
        std::size_t delivered = 0;
        auto deliver = [&](const Subscriber& s) {
            if (s.filter && !s.filter(value)) return;
            s.producer.yield(value);
            ++delivered;
        };
        if (single) deliver(*single);
        for (const auto& s : many) deliver(s);
        return delivered;
    }

    // Ends every stream for good; later subscriptions end at once.
    void finish() { endSubscribers(true); }
    // Ends the current streams only; later subscriptions work as before.
    void finishCurrentSubscribers() { endSubscribers(false); }

    // Whether anyone would take this value. The filters run under the lock: they must be cheap.
    bool hasSubscriber(const T& value) const {
        std::lock_guard guard(lock_);
        for (const auto& [id, s] : subscribers_)
            if (!s.filter || s.filter(value)) return true;
        return false;
    }

    std::int64_t defaultBufferSize() const { return defaultBufferSize_; }
    ReconciliationQueue& reconciliation() { return reconciliation_; }

private:
    struct Subscriber {
        typename dispatch::AsyncStream<T>::Producer producer;
        Filter filter;
    };

    Broadcaster(std::int64_t size, std::function<void()> first, std::function<void()> last)
        : defaultBufferSize_(size), onFirstSubscriber_(std::move(first)), onLastUnsubscribed_(std::move(last)) {}

    void removeSubscriber(std::int64_t id) {
        std::lock_guard guard(lock_);
        const bool had = !subscribers_.empty();
        subscribers_.erase(id);
        if (had && subscribers_.empty()) scheduleReconcile();
    }

    void endSubscribers(bool terminate) {
        std::map<std::int64_t, Subscriber> taken;
        {
            std::lock_guard guard(lock_);
            if (terminate) terminated_ = true;
            taken.swap(subscribers_);
            if (!taken.empty()) scheduleReconcile();
        }
        for (auto& [id, s] : taken) s.producer.finish();
    }

    // Under the lock.
    void scheduleReconcile() {
        std::weak_ptr<Broadcaster> weak = this->weak_from_this();
        reconciliation_.schedule([weak] {
            if (auto self = weak.lock()) self->reconcile();
        });
    }

    void reconcile() {
        bool want, attached;
        {
            std::lock_guard guard(lock_);
            want = !subscribers_.empty();
            attached = attached_;
        }
        while (want != attached) {
            if (want) {
                if (onFirstSubscriber_) onFirstSubscriber_();
            } else if (onLastUnsubscribed_) {
                onLastUnsubscribed_();
            }
            std::lock_guard guard(lock_);
            attached_ = attached = want;
            want = !subscribers_.empty();
        }
    }

    const std::int64_t defaultBufferSize_;
    const std::function<void()> onFirstSubscriber_;
    const std::function<void()> onLastUnsubscribed_;
    mutable std::mutex lock_;
    std::int64_t nextID_ = 0;
    std::map<std::int64_t, Subscriber> subscribers_;
    bool attached_ = false;
    bool terminated_ = false;
    ReconciliationQueue reconciliation_;
};

}  // namespace tesmora
