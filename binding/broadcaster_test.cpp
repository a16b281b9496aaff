/*
 * Exercises Broadcaster through its subscriber streams: filtering, buffer limits, both ways of
 * finishing, the subscriber hooks and concurrent producers. Streams are finished before they are
 * read, so each read returns exactly what was still buffered. Hook results are checked after
 * draining the reconciliation queue, since the hooks run there and not in the call that changed
 * the subscriber set.
 */
#include "binding/broadcaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/dispatch/executor.h"

namespace tesmora {
namespace {

using dispatch::AsyncStream;

// Collects values until the stream ends, so the stream must already be finished or be finished
// elsewhere, or wait() does not return. Capturing the stream by reference works because the caller
// blocks here until the task is done.
std::vector<int> drainStream(AsyncStream<int>& stream) {
    return dispatch::spawn(dispatch::mainExecutor(),
                           [&stream]() -> dispatch::Task<std::vector<int>> {
                               std::vector<int> got;
                               while (auto v = co_await stream.next()) got.push_back(*v);
                               co_return got;
                           })
        .wait();
}

// The lock is needed because the hooks append from the reconciliation queue while the test runs on
// its own thread.
struct Hooks {
    std::mutex lock;
    std::vector<std::string> calls;
    void add(const char* c) {
        std::lock_guard g(lock);
        calls.emplace_back(c);
    }
};

TEST(BroadcasterTest, FiltersBuffersAndFinish) {
    auto b = Broadcaster<int>::make(64);
    EXPECT_EQ(b->broadcast(1), 0u);  // nobody listens
    auto all = b->stream();
    auto even = b->stream(std::nullopt, [](const int& v) { return v % 2 == 0; });
    auto last = b->stream(EventBufferingPolicy::newest(0));
    EXPECT_TRUE(b->hasSubscriber(3));
    EXPECT_EQ(b->broadcast(2), 3u);
    // The even filter turns 3 away, so only two subscribers count. A value that pushes an older
    // one out of a full buffer still counts as delivered.
    EXPECT_EQ(b->broadcast(3), 2u);
    b->finish();
    b->finish();
    EXPECT_EQ(drainStream(all), (std::vector<int>{2, 3}));
    EXPECT_EQ(drainStream(even), (std::vector<int>{2}));
    EXPECT_EQ(drainStream(last), (std::vector<int>{3}));  // a stalled consumer sees only the newest
    auto late = b->stream();
    EXPECT_TRUE(drainStream(late).empty());
    EXPECT_EQ(b->broadcast(4), 0u);
}

TEST(BroadcasterTest, FinishingTheCurrentSubscribersKeepsItOpen) {
    auto b = Broadcaster<int>::make();
    auto old = b->stream();
    b->finishCurrentSubscribers();
    EXPECT_TRUE(drainStream(old).empty());
    auto next = b->stream();
    b->broadcast(7);
    b->finishCurrentSubscribers();
    EXPECT_EQ(drainStream(next), (std::vector<int>{7}));
}

TEST(BroadcasterTest, HooksAlternateWithTheSubscriberSet) {
    auto hooks = std::make_shared<Hooks>();
    auto b = Broadcaster<int>::make(
        16, [hooks] { hooks->add("first"); }, [hooks] { hooks->add("last"); });
    {
        auto s = b->stream();
        b->reconciliation().drain();
        EXPECT_EQ(hooks->calls, (std::vector<std::string>{"first"}));
    }  // the only stream ends
    b->reconciliation().drain();
    EXPECT_EQ(hooks->calls, (std::vector<std::string>{"first", "last"}));

    // Subscribe, cancel, subscribe in quick succession: attached at the end, never two firsts in a row.
    { auto a = b->stream(); }
    auto kept = b->stream();
    b->reconciliation().drain();
    ASSERT_FALSE(hooks->calls.empty());
    EXPECT_EQ(hooks->calls.back(), "first");
    // How many first/last pairs ran depends on timing: a reconcile job that sees only the final
    // state skips the short-lived subscription. The test therefore pins down the alternation and
    // the last call, not the length.
    for (std::size_t i = 1; i < hooks->calls.size(); ++i) EXPECT_NE(hooks->calls[i], hooks->calls[i - 1]);

    b->finish();  // attached: detaches
    b->reconciliation().drain();
    EXPECT_EQ(hooks->calls.back(), "last");
}

TEST(BroadcasterTest, ManyProducersNeverBlockOnASlowConsumer) {
    auto b = Broadcaster<int>::make(8);
    auto slow = b->stream();
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([b, t] {
            for (int i = 0; i < 10000; ++i) b->broadcast(t * 10000 + i);
        });
    for (auto& p : producers) p.join();
    b->finish();
    // Of the 40000 values broadcast, the unread stream keeps only its buffer's worth. Which eight
    // survive depends on how the threads interleave, so only the count is checked.
    EXPECT_EQ(drainStream(slow).size(), 8u);
}

}  // namespace
}  // namespace tesmora
