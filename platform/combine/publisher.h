#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/combine/cancellable.h"
#include "platform/combine/subscriber.h"
#include "platform/combine/timing.h"

namespace combine {

template <class T>
class AnyPublisher;
template <class T>
class Published;

// Anything that can be turned into an AnyPublisher: AnyPublisher itself, the subjects.
template <class P>
concept PublisherLike = requires(const P& p) {
    p.eraseToAnyPublisher();
};

template <PublisherLike P>
using OutputOf = typename std::decay_t<decltype(std::declval<const P&>().eraseToAnyPublisher())>::Output;

template <class T>
AnyPublisher<T> mergeMany(std::vector<AnyPublisher<T>> publishers);

template <PublisherLike P, PublisherLike... Ps>
requires(std::same_as<OutputOf<P>, OutputOf<Ps>>&&...) AnyPublisher<OutputOf<P>> merge(const P& first,
                                                                                       const Ps&... rest);

template <PublisherLike... Ps>
requires(sizeof...(Ps) >= 2) AnyPublisher<std::tuple<OutputOf<Ps>...>> combineLatest(const Ps&... publishers);

// The operators, shared by every publisher type. Each returns a new AnyPublisher that subscribes
// upstream once per subscriber (no sharing), delivers synchronously on the thread the upstream
// delivered on (except the scheduling operators), and cancels upstream when cancelled.
//
// Stateful operators keep their state under a small lock that is never held while calling
// downstream, so upstreams may send from several threads; values that really race arrive in
// either order.
template <class Derived, class T>
class PublisherOperators {
public:
    // Calls `receiveValue` for every value (a Void publisher's callback may take no argument).
    template <class F>
    [[nodiscard]] AnyCancellable sink(F receiveValue) const {
        return erased().subscribe(
            Subscriber<T>([f = std::move(receiveValue)](const T& v) mutable { detail::invokeWith(f, v); }));
    }

    template <class FC, class FV>
    [[nodiscard]] AnyCancellable sink(FC receiveCompletion, FV receiveValue) const {
        return erased().subscribe(
            Subscriber<T>([f = std::move(receiveValue)](const T& v) mutable { detail::invokeWith(f, v); },
                          [c = std::move(receiveCompletion)](const Completion& done) mutable { c(done); }));
    }

    // Writes every value into `target` (Swift's assign(to: &$property)); stops when the target's
    // storage is gone.
    [[nodiscard]] AnyCancellable assign(Published<T>& target) const {
        return erased().subscribe(Subscriber<T>(target.makeAssigner()));
    }

    template <class F>
    auto map(F transform) const {
        using U = detail::InvokeResult<F, T>;
        return AnyPublisher<U>::create([up = erased(), transform = std::move(transform)](Subscriber<U> down) {
            return up.subscribe(
                Subscriber<T>([transform, down](const T& v) mutable { down.receive(detail::invokeWith(transform, v)); },
                              [down](const Completion& c) { down.complete(c); }));
        });
    }

    template <class F>
    auto filter(F isIncluded) const {
        return AnyPublisher<T>::create([up = erased(), isIncluded = std::move(isIncluded)](Subscriber<T> down) {
            return up.subscribe(Subscriber<T>(
                [isIncluded, down](const T& v) mutable {
                    if (detail::invokeWith(isIncluded, v)) down.receive(v);
                },
                [down](const Completion& c) { down.complete(c); }));
        });
    }

    // `transform` returns std::optional<U>; empty results are dropped.
    template <class F>
    auto compactMap(F transform) const {
        using R = detail::InvokeResult<F, T>;
        using U = typename R::value_type;
        static_assert(std::is_same_v<R, std::optional<U>>, "compactMap needs a transform returning std::optional");
        return AnyPublisher<U>::create([up = erased(), transform = std::move(transform)](Subscriber<U> down) {
            return up.subscribe(Subscriber<T>(
                [transform, down](const T& v) mutable {
                    if (auto r = detail::invokeWith(transform, v)) down.receive(*r);
                },
                [down](const Completion& c) { down.complete(c); }));
        });
    }

    // Drops a value when `isDuplicate(previous, value)` holds, `previous` being the value received
    // just before it (consecutive duplicates). The predicate runs under the operator's lock and
    // must not send.
    template <class F>
    AnyPublisher<T> removeDuplicates(F isDuplicate) const {
        return AnyPublisher<T>::create([up = erased(), isDuplicate = std::move(isDuplicate)](Subscriber<T> down) {
            struct State {
                std::mutex mutex;
                std::optional<T> last;
            };
            auto state = std::make_shared<State>();
            return up.subscribe(Subscriber<T>(
                [state, isDuplicate, down](const T& v) mutable {
                    {
                        std::lock_guard lock(state->mutex);
                        const bool duplicate = state->last && isDuplicate(std::as_const(*state->last), v);
                        state->last = v;
                        if (duplicate) return;
                    }
                    down.receive(v);
                },
                [down](const Completion& c) { down.complete(c); }));
        });
    }

    AnyPublisher<T> removeDuplicates() const requires std::equality_comparable<T> {
        return removeDuplicates([](const T& a, const T& b) { return a == b; });
    }

    // Skips the first `count` values (a current value sent on subscription counts).
    AnyPublisher<T> dropFirst(std::size_t count = 1) const {
        return AnyPublisher<T>::create([up = erased(), count](Subscriber<T> down) {
            auto remaining = std::make_shared<std::atomic<std::int64_t>>(static_cast<std::int64_t>(count));
            return up.subscribe(Subscriber<T>(
                [remaining, down](const T& v) {
                    if (remaining->load(std::memory_order_relaxed) > 0 &&
                        remaining->fetch_sub(1, std::memory_order_relaxed) > 0) {
                        return;
                    }
                    down.receive(v);
                },
                [down](const Completion& c) { down.complete(c); }));
        });
    }

    // The first value, then finished; upstream is cancelled after that value.
    AnyPublisher<T> first() const {
        return AnyPublisher<T>::create([up = erased()](Subscriber<T> down) {
            struct State {
                std::atomic<bool> done{false};
                detail::UpstreamLink link;
            };
            auto state = std::make_shared<State>();
            state->link.attach(up.subscribe(Subscriber<T>(
                [state, down](const T& v) {
                    if (state->done.exchange(true)) return;
                    state->link.cancel();
                    down.receive(v);
                    down.complete(Completion::finished());
                },
                [state, down](const Completion& c) {
                    if (!state->done.exchange(true)) down.complete(c);
                })));
            return AnyCancellable([state] {
                state->done = true;
                state->link.cancel();
            });
        });
    }

    // Sends `values` to each subscriber before the upstream's own values.
    AnyPublisher<T> prepend(std::vector<T> values) const {
        return AnyPublisher<T>::create([up = erased(), values = std::move(values)](Subscriber<T> down) {
            for (const T& v : values) down.receive(v);
            return up.subscribe(down);
        });
    }

    // Side effects at each event, without changing the stream.
    AnyPublisher<T> handleEvents(std::function<void(const T&)> receiveOutput,
                                 std::function<void(const Completion&)> receiveCompletion = {},
                                 std::function<void()> receiveCancel = {}) const {
        return AnyPublisher<T>::create(
            [up = erased(), receiveOutput, receiveCompletion, receiveCancel](Subscriber<T> down) {
                AnyCancellable upstream = up.subscribe(Subscriber<T>(
                    [receiveOutput, down](const T& v) {
                        if (receiveOutput) receiveOutput(v);
                        down.receive(v);
                    },
                    [receiveCompletion, down](const Completion& c) {
                        if (receiveCompletion) receiveCompletion(c);
                        down.complete(c);
                    }));
                auto held = std::make_shared<AnyCancellable>(std::move(upstream));
                return AnyCancellable([held, receiveCancel] {
                    if (receiveCancel) receiveCancel();
                    held->cancel();
                });
            });
    }

    // Delivers values and the completion on `on` (Swift's receive(on:)), in order, always queued.
    AnyPublisher<T> receive(dispatch::Executor& on) const { return detail::receiveOn(erased(), on); }

    // Delivers a value on `scheduler` once `dueTime` has passed without a newer value. When the
    // upstream finishes, a value still waiting is delivered right before the completion.
    AnyPublisher<T> debounce(dispatch::Duration dueTime, dispatch::Executor& scheduler) const {
        return detail::debounce(erased(), dueTime, scheduler);
    }

    // At most one value per `interval`, on `scheduler`. The first value after a quiet period goes
    // out at once; of the values that arrive within the following interval the latest (or, with
    // latest false, the first) is delivered when it ends. Finishing delivers a held value first.
    AnyPublisher<T> throttle(dispatch::Duration interval, dispatch::Executor& scheduler, bool latest) const {
        return detail::throttle(erased(), interval, scheduler, latest);
    }

    template <PublisherLike... Ps>
    AnyPublisher<T> merge(const Ps&... others) const {
        return combine::merge(erased(), others...);
    }

    template <PublisherLike... Ps>
    auto combineLatest(const Ps&... others) const {
        return combine::combineLatest(erased(), others...);
    }

private:
    AnyPublisher<T> erased() const { return static_cast<const Derived&>(*this).eraseToAnyPublisher(); }
};

// A type-erased publisher of T values. Copies share the same underlying publisher.
template <class T>
class AnyPublisher : public PublisherOperators<AnyPublisher<T>, T> {
public:
    using Output = T;

    explicit AnyPublisher(std::shared_ptr<Publisher<T>> publisher) : publisher_(std::move(publisher)) {}

    // A publisher made from a subscribe function: AnyCancellable(Subscriber<T>). The function is
    // called once per subscriber, possibly from several threads.
    template <class F>
    static AnyPublisher create(F subscribe) {
        return AnyPublisher(std::make_shared<FunctionPublisher<F>>(std::move(subscribe)));
    }

    AnyCancellable subscribe(Subscriber<T> subscriber) const { return publisher_->subscribe(std::move(subscriber)); }
    AnyPublisher eraseToAnyPublisher() const { return *this; }
    // The same for every handle of one publisher (a subject and its erased copies included).
    const void* identity() const { return publisher_.get(); }

private:
    template <class F>
    class FunctionPublisher final : public Publisher<T> {
    public:
        explicit FunctionPublisher(F f) : f_(std::move(f)) {}
        AnyCancellable subscribe(Subscriber<T> subscriber) override { return std::as_const(f_)(std::move(subscriber)); }

    private:
        F f_;
    };

    std::shared_ptr<Publisher<T>> publisher_;
};

// Sends `value` and finishes, to every subscriber.
template <class T>
AnyPublisher<std::decay_t<T>> just(T&& value) {
    using V = std::decay_t<T>;
    return AnyPublisher<V>::create([value = V(std::forward<T>(value))](Subscriber<V> down) {
        down.receive(value);
        down.complete(Completion::finished());
        return AnyCancellable();
    });
}

// Sends no value; finishes at once, or never when `completeImmediately` is false.
template <class T>
AnyPublisher<T> empty(bool completeImmediately = true) {
    return AnyPublisher<T>::create([completeImmediately](Subscriber<T> down) {
        if (completeImmediately) down.complete(Completion::finished());
        return AnyCancellable();
    });
}

// Fails at once with `error`.
template <class T>
AnyPublisher<T> fail(std::exception_ptr error) {
    return AnyPublisher<T>::create([error](Subscriber<T> down) {
        down.complete(Completion::failure(error));
        return AnyCancellable();
    });
}

// Values of all publishers as they come. Finishes when all have finished; the first failure
// cancels the others and is passed on.
template <class T>
AnyPublisher<T> mergeMany(std::vector<AnyPublisher<T>> publishers) {
    return AnyPublisher<T>::create([publishers = std::move(publishers)](Subscriber<T> down) {
        struct State {
            std::mutex mutex;
            std::size_t remaining = 0;
            std::atomic<bool> done{false};
            detail::UpstreamLink link;
        };
        auto state = std::make_shared<State>();
        state->remaining = publishers.size();
        if (publishers.empty()) {
            down.complete(Completion::finished());
            return AnyCancellable();
        }
        for (const auto& p : publishers) {
            state->link.attach(p.subscribe(Subscriber<T>(
                [state, down](const T& v) {
                    if (!state->done.load(std::memory_order_acquire)) down.receive(v);
                },
                [state, down](const Completion& c) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->done) return;
                        if (c.isFinished() && --state->remaining > 0) return;
                        state->done = true;
                    }
                    state->link.cancel();
                    down.complete(c);
                })));
            if (state->link.isCancelled()) break;
        }
        return AnyCancellable([state] {
            state->done = true;
            state->link.cancel();
        });
    });
}

template <PublisherLike P, PublisherLike... Ps>
requires(std::same_as<OutputOf<P>, OutputOf<Ps>>&&...) AnyPublisher<OutputOf<P>> merge(const P& first,
                                                                                       const Ps&... rest) {
    return mergeMany<OutputOf<P>>({first.eraseToAnyPublisher(), rest.eraseToAnyPublisher()...});
}

namespace detail {

// A tuple of the latest value of every upstream, sent whenever one of them sends once all have
// sent at least once. Finishes when all have finished; the first failure cancels the rest.
template <class... Ts>
AnyPublisher<std::tuple<Ts...>> combineLatestOf(AnyPublisher<Ts>... publishers) {
    using Out = std::tuple<Ts...>;
    return AnyPublisher<Out>::create([ups = std::make_tuple(publishers...)](Subscriber<Out> down) {
        struct State {
            std::mutex mutex;
            std::tuple<std::optional<Ts>...> latest;
            std::size_t finished = 0;
            std::atomic<bool> done{false};
            detail::UpstreamLink link;
        };
        auto state = std::make_shared<State>();
        auto subscribeOne = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            if (state->link.isCancelled()) return;
            using V = std::tuple_element_t<I, Out>;
            state->link.attach(std::get<I>(ups).subscribe(Subscriber<V>(
                [state, down](const V& v) {
                    std::optional<Out> out;
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->done) return;
                        std::get<I>(state->latest) = v;
                        out = std::apply(
                            [](const auto&... o) -> std::optional<Out> {
                                if ((o.has_value() && ...)) return Out(*o...);
                                return std::nullopt;
                            },
                            state->latest);
                    }
                    if (out) down.receive(*out);
                },
                [state, down](const Completion& c) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->done) return;
                        if (c.isFinished() && ++state->finished < sizeof...(Ts)) return;
                        state->done = true;
                    }
                    state->link.cancel();
                    down.complete(c);
                })));
        };
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (subscribeOne(std::integral_constant<std::size_t, Is>{}), ...);
        }
        (std::index_sequence_for<Ts...>{});
        return AnyCancellable([state] {
            state->done = true;
            state->link.cancel();
        });
    });
}

}  // namespace detail

template <PublisherLike... Ps>
requires(sizeof...(Ps) >= 2) AnyPublisher<std::tuple<OutputOf<Ps>...>> combineLatest(const Ps&... publishers) {
    return detail::combineLatestOf<OutputOf<Ps>...>(publishers.eraseToAnyPublisher()...);
}

}  // namespace combine
