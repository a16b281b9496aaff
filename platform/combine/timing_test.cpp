/*
 * Drives debounce, throttle and receive with values sent at chosen moments and checks what
 * arrives, when and on which executor. The table tests pass a pipeline and a timeline to the
 * fixture's run helper, which moves a virtual clock, sends, drains the main run loop and records
 * each delivery with its time. The other tests script the same steps by hand to cover completion,
 * failure and cancellation, where the moment of the drain matters. Two tests use a SerialExecutor
 * instead, one to check the delivery thread and one to check deliveries after the queue object is
 * gone.
 */
#include "platform/combine/timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "platform/combine/publisher.h"
#include "platform/combine/subject.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"

namespace combine {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// A value sent or delivered at a time, in milliseconds since the test started.
struct Timed {
    int atMs;
    int value;
    // Lets EXPECT_EQ compare whole timelines, so a missing, extra or mistimed delivery fails the
    // case.
    bool operator==(const Timed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as 3@800ms.
void PrintTo(const Timed& t, std::ostream* os) { *os << t.value << "@" << t.atMs << "ms"; }

class TimingTest : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so jobs left on the main run loop execute
    // while the virtual clock still exists and do not spill into the next test.
    void TearDown() override { main().drain(); }

    static dispatch::MainRunLoop& main() { return dispatch::mainExecutor(); }
    int elapsedMs() const {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
    }
    // Takes an offset from the start, not from the current time, so table times can be passed as
    // they stand and must be in ascending order.
    void advanceToMs(int ms) { clock.advanceTo(start + std::chrono::milliseconds(ms)); }

    // Sends `input` at its times on the main thread, runs the clock to `endMs`, and returns what
    // `pipeline` delivered, stamped with the virtual time of delivery.
    std::vector<Timed> run(const std::function<AnyPublisher<int>(AnyPublisher<int>)>& pipeline,
                           const std::vector<Timed>& input, int endMs) {
        PassthroughSubject<int> subject;
        std::vector<Timed> out;
        // The subscription must be kept in c, since dropping the cancellable ends it. It is
        // declared after subject and out, so it goes first and the captured reference to out stays
        // valid throughout.
        auto c = pipeline(subject.eraseToAnyPublisher()).sink([&](int v) {
            EXPECT_TRUE(main().isCurrent());
            out.push_back({elapsedMs(), v});
        });
        for (const Timed& e : input) {
            // Time moves and the loop drains before the send, so a timer due at this very instant
            // delivers before the new value can supersede it.
            advanceToMs(e.atMs);
            main().drain();
            subject.send(e.value);
            main().drain();  // what is due now runs now
        }
        // One jump may cross several deadlines, yet each delivery is expected at its own time: a
        // lone value debounced from 0 is stamped 500 although the clock goes on to 5000. endMs
        // must lie beyond the last expected delivery.
        advanceToMs(endMs);
        main().drain();
        return out;
    }

    // Must stay above start, whose initializer reads it; members are initialized in declaration
    // order.
    dispatch::ScopedVirtualClock clock;
    const dispatch::Instant start = clock.now();
};

struct TimingCase {
    const char* name;
    std::vector<Timed> input;
    std::vector<Timed> expected;
};

// Becomes part of the test's name, so names must be unique within a table and contain no spaces or
// punctuation.
std::string caseName(const testing::TestParamInfo<TimingCase>& info) { return info.param.name; }

class Debounce : public TimingTest, public testing::WithParamInterface<TimingCase> {};

TEST_P(Debounce, DeliversTheLastValueOfABurstExactlyWhenDue) {
    const auto& c = GetParam();
    EXPECT_EQ(run([](AnyPublisher<int> p) { return p.debounce(500ms, dispatch::mainExecutor()); }, c.input, 5000),
              c.expected);
    // In the burst case three timers are scheduled: the first two are cancelled by their
    // successors and the third fires, so none may remain.
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// In twoBursts, 2 at 200 restarts the wait and is due at 700; 3 at 900 is superseded by 4 at 1000,
// which is due at 1500. Equal values restart the wait as well, because debounce never compares
// them.
INSTANTIATE_TEST_SUITE_P(
    Table, Debounce,
    testing::Values(TimingCase{"single", {{0, 1}}, {{500, 1}}},
                    TimingCase{"burst", {{0, 1}, {100, 2}, {300, 3}}, {{800, 3}}},
                    TimingCase{"justBeforeDue", {{0, 1}, {499, 2}}, {{999, 2}}},
                    // Due at the very instant of the next value: it has fired.
                    TimingCase{"atDue", {{0, 1}, {500, 2}}, {{500, 1}, {1000, 2}}},
                    TimingCase{"twoBursts", {{0, 1}, {200, 2}, {900, 3}, {1000, 4}}, {{700, 2}, {1500, 4}}},
                    TimingCase{"equalValuesStillRestart", {{0, 7}, {400, 7}}, {{900, 7}}}),
    caseName);

// Separate fixture classes give each mode its own suite, and so its own table of expectations.
class ThrottleLatest : public TimingTest, public testing::WithParamInterface<TimingCase> {};
class ThrottleFirst : public TimingTest, public testing::WithParamInterface<TimingCase> {};

TEST_P(ThrottleLatest, DeliversAtOnceThenTheLatestOfEachWindow) {
    const auto& c = GetParam();
    EXPECT_EQ(run([](AnyPublisher<int> p) { return p.throttle(1s, dispatch::mainExecutor(), true); }, c.input, 10000),
              c.expected);
}

TEST_P(ThrottleFirst, DeliversAtOnceThenTheFirstOfEachWindow) {
    const auto& c = GetParam();
    EXPECT_EQ(run([](AnyPublisher<int> p) { return p.throttle(1s, dispatch::mainExecutor(), false); }, c.input, 10000),
              c.expected);
}

// In twoFullWindows, 1 goes out at 0 and opens a window to 1000. 2 is held, goes out at 1000 and
// opens the next window, in which 4 replaces 3 and goes out at 2000.
INSTANTIATE_TEST_SUITE_P(
    Table, ThrottleLatest,
    testing::Values(TimingCase{"single", {{0, 1}}, {{0, 1}}},
                    TimingCase{"burst", {{0, 1}, {100, 2}, {200, 3}}, {{0, 1}, {1000, 3}}},
                    // The held value opens the next window, 2 at 1000 holds 3 until 2000.
                    TimingCase{"chainedWindows", {{0, 1}, {100, 2}, {1500, 3}}, {{0, 1}, {1000, 2}, {2000, 3}}},
                    // A window that closes empty ends throttling: 2 goes out at once.
                    TimingCase{"quietWindow", {{0, 1}, {1500, 2}}, {{0, 1}, {1500, 2}}},
                    TimingCase{
                        "twoFullWindows", {{0, 1}, {100, 2}, {1100, 3}, {1200, 4}}, {{0, 1}, {1000, 2}, {2000, 4}}}),
    caseName);

// Same inputs, but the first held value stays: in twoFullWindows 3 is held at 1100, so 4 at 1200
// is discarded and 3 goes out at 2000.
INSTANTIATE_TEST_SUITE_P(Table, ThrottleFirst,
                         testing::Values(TimingCase{"single", {{0, 1}}, {{0, 1}}},
                                         TimingCase{"burst", {{0, 1}, {100, 2}, {200, 3}}, {{0, 1}, {1000, 2}}},
                                         TimingCase{"twoFullWindows",
                                                    {{0, 1}, {100, 2}, {1100, 3}, {1200, 4}},
                                                    {{0, 1}, {1000, 2}, {2000, 3}}}),
                         caseName);

TEST_F(TimingTest, FinishingDeliversTheHeldValueThenTheCompletion) {
    for (int which = 0; which < 2; ++which) {
        PassthroughSubject<int> subject;
        Log log;
        auto p = which == 0 ? subject.debounce(500ms, main()) : subject.throttle(1s, main(), true);
        auto c = p.sink(
            [&](const Completion& done) {
                log.push_back((done.isFinished() ? "finished@" : "failed@") + std::to_string(elapsedMs()));
            },
            [&](int v) { log.push_back(std::to_string(v) + "@" + std::to_string(elapsedMs())); });
        // Both passes share the fixture's clock, so times are relative: the first pass starts at 0
        // and the second at 5000.
        const int t0 = elapsedMs();
        subject.send(1);
        subject.send(2);
        main().drain();
        advanceToMs(t0 + 100);
        subject.send(Completion::finished());
        // Debounce has delivered nothing yet; throttle has already sent 1 in the earlier drain.
        EXPECT_TRUE(log.size() <= 1u);  // nothing more until the executor runs
        main().drain();
        // Passes the original deadlines, 500 and 1000 after t0, to show that the invalidated
        // timers do not deliver 2 again.
        advanceToMs(t0 + 5000);
        const std::string at = std::to_string(t0 + 100);
        if (which == 0) {
            EXPECT_EQ(log, (Log{"2@" + at, "finished@" + at}));
        } else {
            EXPECT_EQ(log, (Log{"1@" + std::to_string(t0), "2@" + at, "finished@" + at}));
        }
        EXPECT_EQ(clock.pendingTimerCount(), 0u);
    }
}

TEST_F(TimingTest, FailureDropsTheHeldValue) {
    PassthroughSubject<int> subject;
    Log log;
    auto c = subject.debounce(500ms, main())
                 .sink([&](const Completion& done) { log.push_back(done.isFailure() ? "failed" : "finished"); },
                       [&](int v) { log.push_back(std::to_string(v)); });
    subject.send(1);
    // Any non-null exception pointer makes a failure; the thrown value itself is not examined.
    subject.send(Completion::failure(std::make_exception_ptr(0)));
    main().drain();
    // Goes past the 500 ms deadline, where the dropped value would otherwise have appeared.
    advanceToMs(1000);
    EXPECT_EQ(log, (Log{"failed"}));
}

TEST_F(TimingTest, CancelStopsWhatIsWaiting) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    auto debounced = subject.debounce(500ms, main()).sink([&](int v) { seen.push_back(v); });
    auto throttled = subject.throttle(1s, main(), true).sink([&](int v) { seen.push_back(v); });
    subject.send(1);  // throttle's immediate delivery is queued, not yet run
    subject.send(2);
    // Cancelling before the drain matters: throttle's queued job for 1 must find the done flag set
    // when it runs.
    debounced.cancel();
    throttled.cancel();
    main().drain();
    advanceToMs(2000);
    EXPECT_TRUE(seen.empty());
    // Cancelling also releases the upstream subscriptions, not just the timers.
    EXPECT_EQ(subject.subscriberCount(), 0u);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(TimingTest, ReceiveOnQueuesEveryEventInOrder) {
    PassthroughSubject<int> subject;
    Log log;
    auto c = subject.receive(main()).sink([&](const Completion&) { log.push_back("finished"); },
                                          [&](int v) { log.push_back(std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    subject.send(Completion::finished());
    EXPECT_TRUE(log.empty());  // never inline, even on the main thread
    // drain reports how many jobs ran: two values and one completion, each queued separately.
    EXPECT_EQ(main().drain(), 3u);
    EXPECT_EQ(log, (Log{"1", "2", "finished"}));
}

TEST_F(TimingTest, ReceiveOnDropsQueuedValuesAfterCancel) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    auto c = subject.receive(main()).sink([&](int v) { seen.push_back(v); });
    subject.send(1);
    // The job for 1 stays queued; it checks the shared cancelled flag when it runs and skips the
    // delivery.
    c.cancel();
    main().drain();
    EXPECT_TRUE(seen.empty());
}

TEST(ReceiveOn, DeliversOnTheGivenExecutorThread) {
    dispatch::SerialExecutor queue("test.combine.receive");
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    bool allOnQueue = true;
    std::promise<void> finished;
    auto c = subject.receive(queue).sink([&](const Completion&) { finished.set_value(); },
                                         [&](int v) {
                                             allOnQueue = allOnQueue && queue.isCurrent();
                                             seen.push_back(v);
                                         });
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) {
        subject.send(i);
        expected.push_back(i);
    }
    subject.send(Completion::finished());
    // The completion is queued last on a serial executor, so all 200 values have been handled by
    // now. The promise also synchronizes the threads, so seen and allOnQueue can be read here
    // without a lock.
    finished.get_future().wait();
    EXPECT_TRUE(allOnQueue);
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace combine

#include "platform/dispatch/test_clock.h"

namespace combine {
namespace {

// Values queued for a serial queue, and a debounce timer made on it, outlive the queue object:
// the subscription holds the queue's counted state, so they are delivered there, never into freed
// memory.
TEST(TimingLifetime, DeliveriesQueuedForAQueueThatIsGoneStillArrive) {
    dispatch::TestClock clock;
    auto queue = std::make_unique<dispatch::SerialExecutor>("com.orvane.test.receive");
    PassthroughSubject<int> subject;
    std::vector<int> received, debounced;
    auto a = subject.eraseToAnyPublisher().receive(*queue).sink([&](int v) { received.push_back(v); });
    auto b = subject.eraseToAnyPublisher().debounce(100ms, *queue).sink([&](int v) { debounced.push_back(v); });
    subject.send(1);
    subject.send(2);
    // Only the queue object goes away; the subscriptions a and b still hold their counted
    // references to the executor.
    queue.reset();
    clock.advance(100ms);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    // The clock does not move between the two sends, so 2 supersedes 1 and only 2 is debounced.
    EXPECT_EQ(debounced, (std::vector<int>{2}));
}

}  // namespace
}  // namespace combine
