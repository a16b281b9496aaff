/*
 * Drives operators, merges and combinations by hand through subjects and compares what reaches the
 * sink with an expected result. Cases that need only one input of ints sit in a table run by one
 * parameterized test; cancellation, failures, several inputs and threads have tests of their own.
 * Recorder turns deliveries into text, so values and completion are checked together as one
 * ordered list. Subjects deliver on the calling thread before send returns, so results can be
 * compared right after the sends. A PassthroughSubject keeps no value, so a sink has to be
 * attached before the values are sent.
 */
#include "platform/combine/publisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/combine/subject.h"

namespace combine {
namespace {

using Log = std::vector<std::string>;

// Records what a publisher delivers: values as text, then "finished" or "failed".
template <class T>
struct Recorder {
    Log log;
    // Declared after log, so it is destroyed first: the callbacks write into log and must be
    // cancelled before log goes away.
    AnyCancellable subscription;

    // The callbacks capture this, so a Recorder must stay at its address once attached: no copying
    // or moving, and no putting it in a container that may relocate it.
    template <class P>
    void attach(const P& publisher, std::function<std::string(const T&)> show) {
        // A publisher such as just() delivers inside sink, before this assignment happens. That
        // works because the callbacks touch only log, never subscription.
        subscription =
            publisher.sink([this](const Completion& c) { log.push_back(c.isFinished() ? "finished" : "failed"); },
                           [this, show](const T& v) { log.push_back(show(v)); });
    }
};

// Builds an expected log: texts({1, 2}) gives "1", "2", "finished". Pass false for a publisher
// that must still be open; texts({}) is a completion without values, while texts({}, false) is
// total silence.
Log texts(std::initializer_list<int> values, bool finished = true) {
    Log out;
    for (int v : values) out.push_back(std::to_string(v));
    if (finished) out.push_back("finished");
    return out;
}

struct OperatorCase {
    const char* name;
    // Takes and returns the type-erased publisher, so that operators with different result types
    // fit into one table.
    std::function<AnyPublisher<int>(AnyPublisher<int>)> apply;
    // Sent one by one after subscribing; the test then sends a finished completion itself, so it
    // is not part of the input.
    std::vector<int> input;
    Log expected;  // values, then the completion
};

class ValueOperators : public testing::TestWithParam<OperatorCase> {};

// The completion is sent in every case, also to operators that have already ended. For "first" the
// log must still hold a single "finished": the one sent after the 4, not another from the subject.
TEST_P(ValueOperators, DeliversTheExpectedValuesAndCompletion) {
    const OperatorCase& c = GetParam();
    PassthroughSubject<int> subject;
    Recorder<int> out;
    out.attach(c.apply(subject.eraseToAnyPublisher()), [](int v) { return std::to_string(v); });
    for (int v : c.input) subject.send(v);
    subject.send(Completion::finished());
    EXPECT_EQ(out.log, c.expected);
}

const OperatorCase kOperatorCases[] = {
    {"map", [](AnyPublisher<int> p) { return p.map([](int v) { return v * 10; }); }, {1, 2, 3}, texts({10, 20, 30})},
    {"mapThroughAnotherType",
     [](AnyPublisher<int> p) {
         // The inner values are strings, so the chain changes type twice: 5, 12 and 100 become
         // "5", "12" and "100", then their lengths 1, 2 and 3.
         return p.map([](int v) { return std::to_string(v); }).map([](const std::string& s) {
             return static_cast<int>(s.size());
         });
     },
     {5, 12, 100},
     texts({1, 2, 3})},
    {"filter",
     [](AnyPublisher<int> p) { return p.filter([](int v) { return v % 2 == 0; }); },
     {1, 2, 3, 4},
     texts({2, 4})},
    {"compactMap",
     [](AnyPublisher<int> p) {
         // A nullopt drops the value: 3 and 6 vanish, while 1 and 4 come out doubled as 2 and 8.
         return p.compactMap([](int v) { return v % 3 == 0 ? std::nullopt : std::optional<int>(v * 2); });
     },
     {1, 3, 4, 6},
     texts({2, 8})},
    {"removeDuplicates",
     [](AnyPublisher<int> p) { return p.removeDuplicates(); },
     {1, 1, 2, 2, 2, 1, 3, 3},
     texts({1, 2, 1, 3})},
    // The predicate compares consecutive inputs: 2 is near 1, 3 near 2 (both dropped), 6 near 5.
    {"removeDuplicatesByPredicate",
     [](AnyPublisher<int> p) { return p.removeDuplicates([](int a, int b) { return std::abs(a - b) <= 1; }); },
     {1, 2, 3, 5, 6, 9},
     texts({1, 5, 9})},
    {"dropFirst", [](AnyPublisher<int> p) { return p.dropFirst(); }, {1, 2, 3}, texts({2, 3})},
    {"dropFirstTwo", [](AnyPublisher<int> p) { return p.dropFirst(2); }, {1, 2, 3, 4}, texts({3, 4})},
    {"dropFirstNone", [](AnyPublisher<int> p) { return p.dropFirst(0); }, {1, 2}, texts({1, 2})},
    {"dropFirstMoreThanSent", [](AnyPublisher<int> p) { return p.dropFirst(5); }, {1, 2}, texts({})},
    {"first", [](AnyPublisher<int> p) { return p.first(); }, {4, 5, 6}, texts({4})},
    {"firstOfNothing", [](AnyPublisher<int> p) { return p.first(); }, {}, texts({})},
    {"prepend",
     [](AnyPublisher<int> p) {
         // The prepended values come ahead of the subject's own 1 and do not end the stream.
         return p.prepend({7, 8});
     },
     {1},
     texts({7, 8, 1})},
    {"handleEventsPassesEverythingOn",
     [](AnyPublisher<int> p) { return p.handleEvents([](int) {}); },
     {1, 2},
     texts({1, 2})},
    {"mapFilterRemoveDuplicates",
     [](AnyPublisher<int> p) {
         // Order matters here. Division gives 0, 1, 1, 2, 0, 3; the filter removes both zeros, and
         // removeDuplicates then sees 1, 1, 2, 3 and drops the second 1.
         return p.map([](int v) { return v / 10; }).filter([](int v) { return v > 0; }).removeDuplicates();
     },
     {5, 12, 15, 21, 3, 30},
     texts({1, 2, 3})},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Table, ValueOperators, testing::ValuesIn(kOperatorCases),
                         [](const testing::TestParamInfo<OperatorCase>& info) { return std::string(info.param.name); });

// The 1 arrives as 2, which shows that the chain was live before the failure. The failure then
// passes all three operators and is not turned into a normal finish.
TEST(Operators, FailurePassesThroughAChain) {
    PassthroughSubject<int> subject;
    Recorder<int> out;
    out.attach(subject.map([](int v) { return v + 1; }).filter([](int) { return true; }).removeDuplicates(),
               [](int v) { return std::to_string(v); });
    subject.send(1);
    subject.send(Completion::failure(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(out.log, (Log{"2", "failed"}));
}

// Operator state is made per subscription, not per publisher. For a, 1 is the value dropFirst
// removes, and 2 and 3 pass. For b, which joins later, the second 2 is the first value it sees;
// with shared state b would have dropped nothing and received 3 only because a had used up the
// drop.
TEST(Operators, EachSubscriberGetsItsOwnOperatorState) {
    PassthroughSubject<int> subject;
    auto deduped = subject.removeDuplicates().dropFirst();
    std::vector<int> a, b;
    auto ca = deduped.sink([&](int v) { a.push_back(v); });
    subject.send(1);
    subject.send(2);
    auto cb = deduped.sink([&](int v) { b.push_back(v); });
    subject.send(2);  // a: duplicate; b: its first value, dropped
    subject.send(3);
    EXPECT_EQ(a, (std::vector<int>{2, 3}));
    EXPECT_EQ(b, (std::vector<int>{3}));
}

// Counts subscribers at the sources: other is used twice, once by merge and once by combineLatest,
// hence 2. Leaving the scope destroys c, and that one cancellable has to release all three
// upstream subscriptions.
TEST(Operators, CancellingTheSinkDetachesTheWholeChain) {
    PassthroughSubject<int> subject;
    auto other = PassthroughSubject<int>();
    {
        auto c = subject.map([](int v) { return v; })
                     .filter([](int) { return true; })
                     .merge(other)
                     .combineLatest(other)
                     .sink([](const std::tuple<int, int>&) {});
        EXPECT_EQ(subject.subscriberCount(), 1u);
        EXPECT_EQ(other.subscriberCount(), 2u);
    }
    EXPECT_EQ(subject.subscriberCount(), 0u);
    EXPECT_EQ(other.subscriberCount(), 0u);
}

TEST(Operators, FirstTakesTheCurrentValueAndLetsGoOfTheUpstream) {
    CurrentValueSubject<int> subject(9);
    Recorder<int> out;
    // The subject sends 9 while subscribe is still running, before it has returned a cancellable
    // to first(). The operator must therefore remember that it is done and release the upstream
    // once it gets the cancellable; a count of 0 below proves it did.
    out.attach(subject.first(), [](int v) { return std::to_string(v); });
    subject.send(10);
    EXPECT_EQ(out.log, texts({9}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

// Cancelling is not a completion: the third handler runs, but neither "saw end" nor "end" is
// logged. The 2 sent afterwards reaches neither the handler nor the sink.
TEST(Operators, HandleEventsSeesEachEventBeforeDownstream) {
    PassthroughSubject<int> subject;
    Log log;
    auto c =
        subject
            .handleEvents([&](int v) { log.push_back("saw " + std::to_string(v)); },
                          [&](const Completion&) { log.push_back("saw end"); }, [&] { log.push_back("cancelled"); })
            .sink([&](const Completion&) { log.push_back("end"); }, [&](int v) { log.push_back(std::to_string(v)); });
    subject.send(1);
    c.cancel();
    subject.send(2);
    EXPECT_EQ(log, (Log{"saw 1", "1", "cancelled"}));
}

TEST(Operators, VoidPublishersMapWithoutArguments) {
    PassthroughSubject<Void> signal;
    std::vector<bool> seen;
    // The mapping function takes no parameter, although the upstream value is a Void.
    auto c = signal.map([] { return true; }).sink([&](bool v) { seen.push_back(v); });
    signal.send();
    EXPECT_EQ(seen, (std::vector<bool>{true}));
}

// No subject is involved: three of the four deliver as soon as they are attached, so nothing has
// to be sent. The exception_ptr holds a plain int because only the kind of completion is checked.
TEST(Factories, JustEmptyAndFail) {
    Recorder<int> j, e, never, f;
    j.attach(just(3).map([](int v) { return v * 2; }), [](int v) { return std::to_string(v); });
    e.attach(empty<int>(), [](int v) { return std::to_string(v); });
    never.attach(empty<int>(false), [](int v) { return std::to_string(v); });
    f.attach(fail<int>(std::make_exception_ptr(1)), [](int v) { return std::to_string(v); });
    EXPECT_EQ(j.log, texts({6}));
    EXPECT_EQ(e.log, texts({}));
    EXPECT_EQ(never.log, texts({}, false));
    EXPECT_EQ(f.log, (Log{"failed"}));
}

TEST(Merge, InterleavesAndFinishesWhenAllHaveFinished) {
    PassthroughSubject<int> a, b, c;
    Recorder<int> out;
    out.attach(merge(a, b, c), [](int v) { return std::to_string(v); });
    a.send(1);
    b.send(2);
    c.send(3);
    a.send(4);
    a.send(Completion::finished());
    b.send(5);
    b.send(Completion::finished());
    // Two of the three inputs have finished, yet the merged stream must stay open until c finishes
    // too.
    EXPECT_EQ(out.log, texts({1, 2, 3, 4, 5}, false));
    c.send(Completion::finished());
    EXPECT_EQ(out.log, texts({1, 2, 3, 4, 5}));
}

// A failure does not wait for the other inputs as a finish does. The 3 sent by a afterwards is
// lost, because the merge has already unsubscribed from a.
TEST(Merge, FirstFailureEndsItAndCancelsTheOthers) {
    PassthroughSubject<int> a, b;
    Recorder<int> out;
    out.attach(a.merge(b), [](int v) { return std::to_string(v); });
    a.send(1);
    b.send(Completion::failure(std::make_exception_ptr(2)));
    a.send(3);
    EXPECT_EQ(out.log, (Log{"1", "failed"}));
    EXPECT_EQ(a.subscriberCount(), 0u);
}

// With no inputs there is nothing to wait for, so the merge finishes on subscribing. The other one
// stays open since neither a nor b finishes, and it keeps the order of sending, 2 before 1, not
// the order of the list.
TEST(Merge, ManyOrNone) {
    PassthroughSubject<int> a, b;
    Recorder<int> many, none;
    many.attach(mergeMany<int>({a.eraseToAnyPublisher(), b.eraseToAnyPublisher()}),
                [](int v) { return std::to_string(v); });
    none.attach(mergeMany<int>({}), [](int v) { return std::to_string(v); });
    b.send(2);
    a.send(1);
    EXPECT_EQ(many.log, texts({2, 1}, false));
    EXPECT_EQ(none.log, texts({}));
}

// Only the latest value of each input is kept: the 1 is overwritten by 2 before a name exists, so
// the first result is "2a". The completion comes only after both inputs have finished.
TEST(CombineLatest, WaitsForEveryInputThenSendsOnEachChange) {
    PassthroughSubject<int> numbers;
    PassthroughSubject<std::string> names;
    Recorder<std::tuple<int, std::string>> out;
    out.attach(numbers.combineLatest(names),
               [](const std::tuple<int, std::string>& t) { return std::to_string(std::get<0>(t)) + std::get<1>(t); });
    numbers.send(1);
    numbers.send(2);  // still nothing: no name yet
    names.send("a");
    numbers.send(3);
    names.send("b");
    names.send("b");  // equal values are combined again
    numbers.send(Completion::finished());
    names.send("c");  // a finished input keeps its last value
    names.send(Completion::finished());
    EXPECT_EQ(out.log, (Log{"2a", "3a", "3b", "3b", "3c", "finished"}));
}

TEST(CombineLatest, ThreeCurrentValuesCombineAtOnce) {
    CurrentValueSubject<int> a(1);
    CurrentValueSubject<bool> b(false);
    CurrentValueSubject<std::string> c("x");
    std::vector<std::tuple<int, bool, std::string>> seen;
    // The subjects send their values one after another during subscribing, but a tuple needs all
    // three, so just one comes out at this point and not one per input.
    auto s = combineLatest(a, b, c).sink([&](const std::tuple<int, bool, std::string>& t) { seen.push_back(t); });
    b.send(true);
    using V = std::tuple<int, bool, std::string>;
    EXPECT_EQ(seen, (std::vector<V>{{1, false, "x"}, {1, true, "x"}}));
}

// The failure goes out after the pair "1,2" and drops the subscription to b, so the 3 does not
// produce another pair.
TEST(CombineLatest, FailureOfOneInputEndsIt) {
    PassthroughSubject<int> a, b;
    Recorder<std::tuple<int, int>> out;
    out.attach(combineLatest(a, b), [](const std::tuple<int, int>& t) {
        return std::to_string(std::get<0>(t)) + "," + std::to_string(std::get<1>(t));
    });
    a.send(1);
    b.send(2);
    a.send(Completion::failure(std::make_exception_ptr(0)));
    b.send(3);
    EXPECT_EQ(out.log, (Log{"1,2", "failed"}));
    EXPECT_EQ(b.subscriberCount(), 0u);
}

TEST(CombineLatest, SendingIntoAnInputFromTheSinkIsDeliveredDepthFirst) {
    PassthroughSubject<int> a, b;
    Log log;
    auto s = combineLatest(a, b).sink([&](const std::tuple<int, int>& t) {
        log.push_back(std::to_string(std::get<0>(t)) + "," + std::to_string(std::get<1>(t)));
        // Sends into b while b's own 1 is still being delivered. The condition ends the nesting,
        // because the inner pair carries 2. The later "5,2" shows that the nested 2 stays the
        // latest value and is not overwritten by the outer 1.
        if (std::get<1>(t) == 1) b.send(2);
    });
    a.send(0);
    b.send(1);
    a.send(5);
    EXPECT_EQ(log, (Log{"0,1", "0,2", "5,2"}));
}

TEST(OperatorThreads, StatefulOperatorsTakeSendsFromSeveralThreads) {
    PassthroughSubject<int> a, b;
    // The counters are atomic because sinks may run on several sending threads at once.
    std::atomic<int> deduped{0};
    std::atomic<int> combined{0};
    auto c1 = a.removeDuplicates().dropFirst(3).sink([&](int) { ++deduped; });
    auto c2 = a.combineLatest(b).sink([&](const std::tuple<int, int>&) { ++combined; });
    // Sent after subscribing and before the threads start, so that b has a value from the outset
    // and each send of a yields a pair.
    b.send(0);
    constexpr int kSends = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread sends its own constant: consecutive duplicates come only from interleaving.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSends; ++i) a.send(t);
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kSends; ++i) b.send(i);
    });
    for (auto& t : threads) t.join();
    // The interleaving is unpredictable, so only bounds are checked. Of 4 * 2000 = 8000 sends at
    // most all pass removeDuplicates, and dropFirst takes 3, leaving 7997 at the most.
    EXPECT_LE(deduped.load(), 4 * kSends - 3);
    EXPECT_GE(combined.load(), 4 * kSends);  // every value of a (b was already set) and some of b
}

}  // namespace
}  // namespace combine
