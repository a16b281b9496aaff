/*
 * Pins down the delivery rules of the two subject types: who receives a value, what completion
 * ends, how long callbacks live, and what a callback may do to its own subject. Most tests run on
 * one thread and rely on send delivering before it returns, so they compare results at once. The
 * thread tests join their threads first and then check totals that do not depend on the
 * interleaving. Cancellables are held in variables throughout, because dropping one ends its
 * subscription.
 */
#include "platform/combine/subject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace combine {
namespace {

using Log = std::vector<std::string>;

TEST(PassthroughSubject, SendsToCurrentSubscribersOnlyAndKeepsNoValue) {
    PassthroughSubject<int> subject;
    subject.send(1);  // nobody listens: lost
    std::vector<int> a, b;
    auto ca = subject.sink([&](int v) { a.push_back(v); });
    subject.send(2);
    auto cb = subject.sink([&](int v) { b.push_back(v); });
    subject.send(3);
    EXPECT_EQ(a, (std::vector<int>{2, 3}));
    EXPECT_EQ(b, (std::vector<int>{3}));
}

// The count is 0 at the end for two reasons: completing hands the subscriber list over and leaves
// none behind, and the late subscriber is given the completion without being added to a list.
TEST(PassthroughSubject, CompletionEndsTheSubjectForPresentAndLaterSubscribers) {
    PassthroughSubject<int> subject;
    Log log;
    auto c1 = subject.sink([&](const Completion& c) { log.push_back(c.isFinished() ? "1:finished" : "1:failed"); },
                           [&](int v) { log.push_back("1:" + std::to_string(v)); });
    subject.send(1);
    subject.send(Completion::finished());
    subject.send(2);                                                // ignored
    subject.send(Completion::failure(std::make_exception_ptr(1)));  // ignored: already ended
    auto c2 = subject.sink([&](const Completion& c) { log.push_back(c.isFinished() ? "2:finished" : "2:failed"); },
                           [&](int v) { log.push_back("2:" + std::to_string(v)); });
    EXPECT_EQ(log, (Log{"1:1", "1:finished", "2:finished"}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(PassthroughSubject, FailureCarriesTheError) {
    PassthroughSubject<int> subject;
    std::string message;
    auto c = subject.sink(
        [&](const Completion& done) {
            // ASSERT_TRUE returns from the lambda only, not from the test. The check of message
            // after the send still runs and fails too if the error was not read.
            ASSERT_TRUE(done.isFailure());
            try {
                std::rethrow_exception(done.error());
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
        },
        [](int) {});
    subject.send(Completion::failure(std::make_exception_ptr(std::runtime_error("boom"))));
    EXPECT_EQ(message, "boom");
}

// Both forms of send count as one delivery each, hence 2.
TEST(PassthroughSubject, VoidSubjectTakesCallbacksWithoutArguments) {
    PassthroughSubject<Void> subject;
    int count = 0;
    auto c = subject.sink([&] { ++count; });
    subject.send();
    subject.send(Void{});
    EXPECT_EQ(count, 2);
}

TEST(CurrentValueSubject, SendsItsValueOnSubscribeAndStoresBeforeDelivering) {
    CurrentValueSubject<std::string> subject("a");
    Log seen;
    // Calling value() here takes the subject's mutex, which works because delivery happens outside
    // the lock; otherwise the callback would deadlock. "b/b" shows that the new value was stored
    // before the callback ran.
    auto c = subject.sink([&](const std::string& v) { seen.push_back(v + "/" + subject.value()); });
    subject.send("b");
    subject.setValue("b");  // equal values are sent too
    EXPECT_EQ(seen, (Log{"a/a", "b/b", "b/b"}));
    EXPECT_EQ(subject.value(), "b");

    // The subject still holds "b" after completing, but a new subscriber is no longer sent it.
    subject.send(Completion::finished());
    Log late;
    auto c2 = subject.sink([&](const Completion&) { late.push_back("finished"); },
                           [&](const std::string& v) { late.push_back(v); });
    EXPECT_EQ(late, (Log{"finished"}));  // no value after completion
}

TEST(SubjectLifetime, DroppingTheCancellableStopsDeliveryAndReleasesTheCallback) {
    PassthroughSubject<int> subject;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weak = token;
    int received = 0;
    {
        auto c = subject.sink([&received, token](int) { ++received; });
        // From here on the callback owns the only reference to the int, so weak expires exactly
        // when the callback itself is destroyed.
        token.reset();
        subject.send(1);
        EXPECT_EQ(subject.subscriberCount(), 1u);
    }
    subject.send(2);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(subject.subscriberCount(), 0u);
    EXPECT_TRUE(weak.expired());
}

// The cancellable refers to the subject's state weakly. It does not keep the subject alive, and
// cancelling afterwards finds nothing and returns.
TEST(SubjectLifetime, CancellableMayOutliveTheSubject) {
    AnyCancellable c;
    {
        PassthroughSubject<int> subject;
        c = subject.sink([](int) {});
    }
    c.cancel();  // nothing left to detach from
}

// Re-entrancy: what a subscriber may do from inside its own callback.

TEST(SubjectReentrancy, SendInsideSinkIsDeliveredDepthFirst) {
    PassthroughSubject<int> subject;
    Log log;
    auto a = subject.sink([&](int v) {
        log.push_back("a" + std::to_string(v));
        // The condition stops the recursion: the nested 2 does not trigger another send.
        if (v == 1) subject.send(2);
    });
    auto b = subject.sink([&](int v) { log.push_back("b" + std::to_string(v)); });
    subject.send(1);
    // The nested 2 reaches everyone before the outer 1 goes on to b.
    EXPECT_EQ(log, (Log{"a1", "a2", "b2", "b1"}));
}

TEST(SubjectReentrancy, CancelSelfInsideSinkStopsAtOnceEvenForNestedSends) {
    PassthroughSubject<int> subject;
    std::vector<int> a, b;
    // Declared before it is assigned so that the callback can capture it. The callback cannot run
    // before the assignment, since a PassthroughSubject sends nothing on subscribing.
    AnyCancellable ca;
    ca = subject.sink([&](int v) {
        a.push_back(v);
        // Cancelling clears the node's active flag, which is checked before each delivery, so the
        // nested send skips a. For b the nested 11 comes first, then the outer 1, then 2.
        ca.cancel();
        subject.send(v + 10);  // not seen by a any more
    });
    auto cb = subject.sink([&](int v) { b.push_back(v); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(a, (std::vector<int>{1}));
    EXPECT_EQ(b, (std::vector<int>{11, 1, 2}));
}

TEST(SubjectReentrancy, DestroyingOwnCancellableInsideSinkIsSafe) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    auto holder = std::make_unique<AnyCancellable>();
    *holder = subject.sink([&](int v) {
        seen.push_back(v);
        // The running send holds a snapshot of the subscriber list, and that keeps the node with
        // this callback alive until the send is over. Without it the lambda would be destroyed
        // while executing.
        holder.reset();  // destroys the subscription whose callback is running
    });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
}

TEST(SubjectReentrancy, SubscribeInsideSinkJoinsFromTheNextValue) {
    PassthroughSubject<int> subject;
    std::vector<int> inner;
    std::vector<AnyCancellable> bag;
    auto outer = subject.sink([&](int v) {
        // store(bag) keeps the inner subscription alive; as a mere temporary it would be cancelled
        // at the end of the statement. The inner sink misses the 1 because the snapshot for that
        // send was taken before it joined.
        if (v == 1) subject.sink([&](int w) { inner.push_back(w); }).store(bag);
    });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(inner, (std::vector<int>{2}));
}

// Unlike with a PassthroughSubject, the inner sink does get the 1: it was stored before delivery,
// so subscribing sends it. It arrives only once, since the snapshot of the send under way does not
// include the new subscriber.
TEST(SubjectReentrancy, SubscribeInsideSinkOfCurrentValueSubjectGetsTheNewValue) {
    CurrentValueSubject<int> subject(0);
    std::vector<int> inner;
    std::vector<AnyCancellable> bag;
    auto outer = subject.sink([&](int v) {
        if (v == 1) subject.sink([&](int w) { inner.push_back(w); }).store(bag);
    });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(inner, (std::vector<int>{1, 2}));
}

TEST(SubjectReentrancy, CancelAnotherSubscriberInsideSink) {
    PassthroughSubject<int> subject;
    std::vector<int> b;
    // Declared ahead for a's callback to capture, but assigned after a has subscribed: delivery
    // follows the order of subscription, and a must run first for the cancel to overtake b's 2.
    AnyCancellable cb;
    auto ca = subject.sink([&](int v) {
        if (v == 2) cb.cancel();
    });
    cb = subject.sink([&](int v) { b.push_back(v); });
    subject.send(1);
    subject.send(2);  // b comes after a in this very send, and must not get it
    subject.send(3);
    EXPECT_EQ(b, (std::vector<int>{1}));
}

TEST(SubjectReentrancy, CompleteInsideSink) {
    PassthroughSubject<int> subject;
    Log log;
    auto a = subject.sink([&](const Completion&) { log.push_back("a:end"); },
                          [&](int v) {
                              log.push_back("a" + std::to_string(v));
                              // Completion reaches a and b before this call returns, so "a:end" is
                              // logged while a's value callback is still running. It also
                              // deactivates b, which is why the outer send skips b, and the later
                              // 2 is ignored by the ended subject.
                              subject.send(Completion::finished());
                          });
    auto b = subject.sink([&](const Completion&) { log.push_back("b:end"); },
                          [&](int v) { log.push_back("b" + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    // b's value was overtaken by the completion sent from inside a's callback.
    EXPECT_EQ(log, (Log{"a1", "a:end", "b:end"}));
}

// The four lasting subscribers are in place before the threads start and must miss nothing while
// the list is being replaced: 4 subscribers * 4 senders * 2000 sends = 32000.
TEST(SubjectThreads, ConcurrentSendsSubscribesAndCancels) {
    PassthroughSubject<int> subject;
    std::atomic<long> sum{0};
    std::vector<AnyCancellable> keep;
    for (int i = 0; i < 4; ++i) keep.push_back(subject.sink([&](int v) { sum += v; }));

    constexpr int kSenders = 4;
    constexpr int kSends = 2000;
    std::atomic<bool> stop{false};
    std::thread churn([&] {  // subscribes and cancels while values fly
        while (!stop) {
            auto c = subject.sink([](int) {});
            // Sends 0 so that these extra deliveries, whose number is unpredictable, leave the sum
            // unchanged.
            subject.send(0);
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < kSends; ++i) subject.send(1);
        });
    }
    for (auto& t : senders) t.join();
    // Set only after the senders have been joined, so the list keeps changing during all their
    // sends. Joining churn next ensures that its last subscription is gone before the count is
    // checked.
    stop = true;
    churn.join();
    EXPECT_EQ(sum.load(), 4L * kSenders * kSends);
    EXPECT_EQ(subject.subscriberCount(), 4u);
}

TEST(SubjectThreads, ConcurrentCurrentValueSendsAndReads) {
    CurrentValueSubject<std::string> subject("start");
    std::atomic<int> deliveries{0};
    auto c = subject.sink([&](const std::string& v) {
        EXPECT_FALSE(v.empty());
        ++deliveries;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Every string ever stored is non-empty, so an empty one in value() or in the sink
                // would mean that a value was read while being replaced.
                subject.send("thread" + std::to_string(t));
                EXPECT_FALSE(subject.value().empty());
            }
        });
    }
    for (auto& t : threads) t.join();
    // The extra 1 is the initial "start", delivered on subscribing before the threads run; the
    // rest is 4 threads * 500 sends, 2001 in all.
    EXPECT_EQ(deliveries.load(), 1 + 4 * 500);
}

}  // namespace
}  // namespace combine
