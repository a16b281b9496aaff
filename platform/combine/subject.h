#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/combine/publisher.h"

namespace combine {

namespace detail {

template <class T>
struct SubscriberNode {
    explicit SubscriberNode(Subscriber<T> s) : subscriber(std::move(s)) {}
    // Cleared by cancel and by completion; checked before every delivery, so a subscriber that is
    // cancelled while a send is under way (by itself or by another subscriber) gets nothing more.
    std::atomic<bool> active{true};
    Subscriber<T> subscriber;
};

// The shared state of the subjects and of Published: the subscriber list and, for the current-
// value kinds, the value.
//
// The list is copy-on-write: a send takes a snapshot under the lock and delivers outside it, so a
// subscriber may send, subscribe or cancel from inside its callback, and other threads may send
// meanwhile. A send from inside a callback is delivered to everyone before the outer send goes on
// to its next subscriber (depth-first, like a nested function call). A subscriber added during a
// send does not receive the value being sent.
//
// Cancelling stops deliveries that have not started; it does not wait for one that another thread
// is making at that moment, so code that cancels from another thread than the one delivering
// must keep what the callback uses alive until that delivery ends (deliver on one executor).
template <class T>
class SubjectCore final : public Publisher<T>, public std::enable_shared_from_this<SubjectCore<T>> {
public:
    SubjectCore() = default;
    explicit SubjectCore(T initial) : current_(std::make_shared<const T>(std::move(initial))) {}

    // Current-value kinds send their value to the new subscriber first; a completed subject sends
    // only its completion.
    AnyCancellable subscribe(Subscriber<T> subscriber) override {
        auto node = std::make_shared<Node>(std::move(subscriber));
        std::optional<Completion> ended;
        std::shared_ptr<const T> current;
        {
            std::lock_guard lock(mutex_);
            if (completion_) {
                ended = completion_;
            } else {
                auto list = list_ ? std::make_shared<List>(*list_) : std::make_shared<List>();
                list->push_back(node);
                list_ = std::move(list);
                current = current_;
            }
        }
        if (ended) {
            node->subscriber.complete(*ended);
            return AnyCancellable();
        }
        if (current && node->active.load(std::memory_order_acquire)) node->subscriber.receive(*current);
        return AnyCancellable([core = this->weak_from_this(), weakNode = std::weak_ptr<Node>(node)] {
            auto n = weakNode.lock();
            if (!n) return;  // completed, or the subject is gone
            n->active.store(false, std::memory_order_release);
            if (auto c = core.lock()) c->detach(n.get());
        });
    }

    // Stores (current-value kinds) and then delivers.
    void send(const T& value) {
        std::shared_ptr<const List> snapshot;
        std::shared_ptr<const T> previous;  // destroyed outside the lock
        std::shared_ptr<const T> next = current_kind_ ? std::make_shared<const T>(value) : nullptr;
        {
            std::lock_guard lock(mutex_);
            if (completion_) return;
            if (current_) previous = std::exchange(current_, std::move(next));
            snapshot = list_;
        }
        deliver(snapshot, value);
    }

    // Delivers and then stores: subscribers still read the old value while they run.
    void sendThenStore(T value) {
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (completion_) return;
            snapshot = list_;
        }
        // The value moves into its snapshot once; subscribers read it there, and it is stored as is.
        std::shared_ptr<const T> stored = std::make_shared<const T>(std::move(value));
        deliver(snapshot, *stored);
        std::lock_guard lock(mutex_);
        current_.swap(stored);  // the old value is released after the lock, with `stored`
    }

    void complete(const Completion& completion) {
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (completion_) return;
            completion_ = completion;
            snapshot = std::move(list_);
        }
        if (!snapshot) return;
        for (const auto& n : *snapshot) {
            if (n->active.exchange(false, std::memory_order_acq_rel)) n->subscriber.complete(completion);
        }
    }

    T value() const {
        std::lock_guard lock(mutex_);
        return *current_;
    }

    // The current value itself, shared and immutable: a new one is made on each store, so the
    // holder reads it without a lock and without a copy.
    std::shared_ptr<const T> snapshot() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return list_ ? list_->size() : 0;
    }

private:
    using Node = SubscriberNode<T>;
    using List = std::vector<std::shared_ptr<Node>>;

    static void deliver(const std::shared_ptr<const List>& snapshot, const T& value) {
        if (!snapshot) return;
        for (const auto& n : *snapshot) {
            if (n->active.load(std::memory_order_acquire)) n->subscriber.receive(value);
        }
    }

    void detach(const Node* node) {
        // The node's callbacks are released once no snapshot holds it any more.
        std::shared_ptr<const List> old;
        std::lock_guard lock(mutex_);
        if (!list_) return;
        auto list = std::make_shared<List>();
        list->reserve(list_->size());
        for (const auto& n : *list_) {
            if (n.get() != node) list->push_back(n);
        }
        old = std::move(list_);
        if (!list->empty()) list_ = std::move(list);
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const List> list_;  // null when empty
    std::optional<Completion> completion_;
    std::shared_ptr<const T> current_;                       // always set for the current-value kinds
    const bool current_kind_ = static_cast<bool>(current_);  // after current_: initialised from it
};

}  // namespace detail

// Sends each value to the subscribers present at the time; keeps no value. A handle: copies
// share one subject, so it can be captured and sent from anywhere (and from several threads).
template <class T>
class PassthroughSubject : public PublisherOperators<PassthroughSubject<T>, T> {
    static_assert(!std::is_same_v<T, Completion>, "send(Completion) would be ambiguous");

public:
    using Output = T;

    PassthroughSubject() : core_(std::make_shared<detail::SubjectCore<T>>()) {}

    void send(const T& value) const { core_->send(value); }
    void send() const requires std::same_as<T, Void> { core_->send(Void{}); }
    // Ends the subject: every subscriber, and every later one, gets this completion; later sends
    // are ignored.
    void send(const Completion& completion) const { core_->complete(completion); }

    AnyCancellable subscribe(Subscriber<T> subscriber) const { return core_->subscribe(std::move(subscriber)); }
    AnyPublisher<T> eraseToAnyPublisher() const { return AnyPublisher<T>(core_); }

    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

// Holds a value, sends it to each new subscriber, and sends every new value (stored first, so
// value() inside a callback is already the new one). A handle like PassthroughSubject.
template <class T>
class CurrentValueSubject : public PublisherOperators<CurrentValueSubject<T>, T> {
    static_assert(!std::is_same_v<T, Completion>, "send(Completion) would be ambiguous");

public:
    using Output = T;

    explicit CurrentValueSubject(T initial) : core_(std::make_shared<detail::SubjectCore<T>>(std::move(initial))) {}

    T value() const { return core_->value(); }
    // The current value without a copy (see Published::snapshot).
    std::shared_ptr<const T> snapshot() const { return core_->snapshot(); }
    void setValue(const T& value) const { core_->send(value); }
    void send(const T& value) const { core_->send(value); }
    void send(const Completion& completion) const { core_->complete(completion); }

    AnyCancellable subscribe(Subscriber<T> subscriber) const { return core_->subscribe(std::move(subscriber)); }
    AnyPublisher<T> eraseToAnyPublisher() const { return AnyPublisher<T>(core_); }

    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

}  // namespace combine
