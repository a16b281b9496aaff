/*
 * Checks the stream's delivery order, its buffer limit, waking a parked consumer from another
 * thread, and the ways a stream ends. The tests share a collecting coroutine that reads until
 * next() gives no value, so a test that waits for it also proves that the stream ended. Values
 * yielded before the consumer runs go through the buffer, while a consumer that is already waiting
 * is resumed directly with the value.
 */
#include "platform/dispatch/async_stream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/dispatch/executor.h"

namespace dispatch {
namespace {

// Takes the stream by reference, so the caller's stream must outlive the task. The loop stops at
// the first empty optional, which next() returns only once the stream has ended.
Task<std::vector<int>> collect(AsyncStream<int>& stream) {
    std::vector<int> got;
    while (auto v = co_await stream.next()) got.push_back(*v);
    co_return got;
}

TEST(AsyncStreamTest, BufferedValuesArriveInOrderAndOutliveFinish) {
    auto [stream, producer] = AsyncStream<int>::make();
    std::vector<StreamTermination> ended;
    producer.setOnTermination([&](StreamTermination t) { ended.push_back(t); });
    EXPECT_EQ(producer.yield(1), YieldResult::enqueued);
    EXPECT_EQ(producer.yield(2), YieldResult::enqueued);
    producer.finish();
    EXPECT_EQ(producer.yield(3), YieldResult::terminated);
    producer.finish();  // once only
    EXPECT_EQ(ended, std::vector<StreamTermination>{StreamTermination::finished});
    EXPECT_EQ(spawn(mainExecutor(), collect(stream)).wait(), (std::vector<int>{1, 2}));
}

// With newest(2), yielding 3, 4 and 5 pushes out 1, 2 and 3, which leaves {4, 5} and three drops.
// Limits of 0 and -3 are raised to 1, so only 5 stays after four drops.
TEST(AsyncStreamTest, ANewestBufferKeepsTheLastValues) {
    struct Case {
        StreamBuffering buffering;
        std::vector<int> seen;
    };
    const Case cases[] = {
        {StreamBuffering::newest(2), {4, 5}},
        {StreamBuffering::newest(0), {5}},
        {StreamBuffering::newest(-3), {5}},
        {StreamBuffering::unbounded(), {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        auto [stream, producer] = AsyncStream<int>::make(c.buffering);
        int dropped = 0;
        for (int i = 1; i <= 5; ++i) dropped += producer.yield(i) == YieldResult::dropped;
        producer.finish();
        EXPECT_EQ(spawn(mainExecutor(), collect(stream)).wait(), c.seen);
        EXPECT_EQ(dropped, 5 - static_cast<int>(c.seen.size()));
    }
}

TEST(AsyncStreamTest, AWaitingConsumerIsWokenFromAnotherThread) {
    auto [stream, producer] = AsyncStream<int>::make();
    auto consumer = spawn(globalExecutor(Priority::default_), collect(stream));
    std::thread t([producer = producer] {
        for (int i = 0; i < 1000; ++i) producer.yield(i);
        producer.finish();
    });
    auto got = consumer.wait();
    t.join();
    // The default buffering has no limit, so none of the 1000 values is dropped, whether each was
    // buffered or handed to the waiting consumer.
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], i);
}

TEST(AsyncStreamTest, TheConsumerEndsTheStreamByCancellingOrLettingGo) {
    {
        auto [stream, producer] = AsyncStream<int>::make();
        std::vector<StreamTermination> ended;
        producer.setOnTermination([&](StreamTermination t) { ended.push_back(t); });
        auto consumer = spawn(mainExecutor(), collect(stream));
        // Without this drain the task could be cancelled before it parks, and the cancellation
        // handler that next() registers would not be exercised.
        mainExecutor().drain();  // waiting now
        consumer.cancel();
        EXPECT_TRUE(consumer.wait().empty());
        EXPECT_EQ(ended, std::vector<StreamTermination>{StreamTermination::cancelled});
        EXPECT_EQ(producer.yield(1), YieldResult::terminated);
    }
    // Kept as a pair so that the stream half can be moved into a local whose destructor ends the
    // stream.
    auto made = AsyncStream<int>::make();
    auto producer = made.second;
    std::optional<StreamTermination> ended;
    producer.setOnTermination([&](StreamTermination t) { ended = t; });
    { auto dropped = std::move(made.first); }
    EXPECT_EQ(ended, StreamTermination::cancelled);
    EXPECT_EQ(producer.yield(1), YieldResult::terminated);
    // A handler set after the end runs at once.
    bool late = false;
    producer.setOnTermination([&](StreamTermination) { late = true; });
    EXPECT_TRUE(late);
}

}  // namespace
}  // namespace dispatch
