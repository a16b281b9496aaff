/*
 * Pins down the order in which a property set takes effect: the owner's announcement, then
 * delivery to subscribers, then storage. Sinks write to logs or counters, and the expected
 * sequences show what was delivered and stored at each point. Later cases destroy the owner or
 * target midway, write from several threads, and count copies to show that snapshots share one
 * value. Subscriptions stay in named locals because discarding one would cancel it at once.
 */
#include "platform/combine/published.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace combine {
namespace {

using Log = std::vector<std::string>;

// Passing this ties each property to objectWillChange, a base-class member, so it is already
// constructed when the properties copy it.
class Counter : public ObservableObject {
public:
    Published<int> count{this, 0};
    Published<std::string> title{this, "untitled"};
    Published<std::vector<int>> items{this};
};

TEST(Published, SendsTheCurrentValueOnSubscribeThenEverySetEvenOfEqualValues) {
    Published<int> value(5);
    std::vector<int> seen;
    auto c = value.publisher().sink([&](int v) { seen.push_back(v); });
    value = 5;
    value.set(6);
    value = 6;
    // 5 arrives on subscribing, then one value for each of the three sets, with the repeated 5 and
    // 6 kept.
    EXPECT_EQ(seen, (std::vector<int>{5, 5, 6, 6}));
    EXPECT_EQ(value.get(), 6);
    EXPECT_EQ(static_cast<int>(value), 6);
}

TEST(Published, SubscribersSeeTheOldStoredValueAndReceiveTheNewOne) {
    Counter model;
    Log log;
    auto c = model.count.publisher().sink(
        [&](int v) { log.push_back("new " + std::to_string(v) + " stored " + std::to_string(model.count.get())); });
    model.count = 1;
    model.count = 2;
    EXPECT_EQ(log, (Log{"new 0 stored 0", "new 1 stored 0", "new 2 stored 1"}));
    EXPECT_EQ(model.count.get(), 2);
}

TEST(Published, ObjectWillChangeComesFirstAndBeforeTheValueIsStored) {
    Counter model;
    Log log;
    auto whole =
        model.objectWillChange.sink([&] { log.push_back("willChange count=" + std::to_string(model.count.get())); });
    auto prop = model.count.publisher().sink([&](int v) { log.push_back("count " + std::to_string(v)); });
    log.clear();  // drop the current value sent on subscribe
    model.count = 7;
    model.title = "x";  // any published member announces through the same object
    // The title change adds only an announcement, since nothing subscribes to title; count reads 7
    // there because its own set has already finished.
    EXPECT_EQ(log, (Log{"willChange count=0", "count 7", "willChange count=7"}));
}

TEST(Published, WithoutAnOwnerThereIsNoObjectWillChange) {
    Published<int> free(1);
    free = 2;
    EXPECT_EQ(free.get(), 2);
    Published<long> zero(0);  // a literal 0 is a value, not an owner
    EXPECT_EQ(zero.get(), 0);
}

TEST(Published, MutateEditsACopyAndSetsIt) {
    Counter model;
    int willChange = 0;
    std::vector<std::vector<int>> seen;
    auto w = model.objectWillChange.sink([&] { ++willChange; });
    auto c = model.items.publisher().sink([&](const std::vector<int>& v) { seen.push_back(v); });
    model.items.mutate([](std::vector<int>& v) { v.push_back(4); });
    model.items.mutate([](std::vector<int>& v) { v.push_back(2); });
    EXPECT_EQ(willChange, 2);
    // The empty list comes on subscribing; each mutate() starts from the stored list, so the
    // second adds 2 to {4}.
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{}, {4}, {4, 2}}));
}

TEST(Published, NestedSetInsideASubscriberIsDeliveredFirstAndTheOuterValueStays) {
    Published<int> value(0);
    std::vector<int> seen;
    auto c = value.publisher().sink([&](int v) {
        seen.push_back(v);
        // Setting 1 delivers 1, and this nested set delivers and stores 2 before the outer call
        // resumes and stores 1. The check on v keeps the nested delivery from setting again.
        if (v == 1) value = 2;
    });
    value = 1;
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(value.get(), 1);
}

TEST(Published, AssignWritesThroughTheTargetAndStopsWithIt) {
    Published<std::string> source("a");
    auto target = std::make_unique<Counter>();
    int willChange = 0;
    auto w = target->objectWillChange.sink([&] { ++willChange; });
    auto c = source.publisher().assign(target->title);
    EXPECT_EQ(target->title.get(), "a");  // the current value first
    source = "b";
    EXPECT_EQ(target->title.get(), "b");
    // One announcement for "a" on subscribing and one for "b": assign goes through the same steps
    // as set().
    EXPECT_EQ(willChange, 2);
    target.reset();
    source = "c";  // the target's storage is gone: nothing happens
}

TEST(Published, OwnerMayBeDestroyedFromInsideASubscriber) {
    auto model = std::make_shared<Counter>();
    std::vector<int> seen;
    // Captures model by reference, so reset() drops the last owner in mid-set; set() keeps its own
    // reference to the storage and can still store 3.
    auto c = model->count.publisher().sink([&](int v) {
        seen.push_back(v);
        if (v == 3) model.reset();
    });
    model->count = 3;
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(seen, (std::vector<int>{0, 3}));
}

TEST(Published, SetsAndReadsFromSeveralThreads) {
    Counter model;
    std::atomic<int> willChange{0};
    std::atomic<int> delivered{0};
    auto w = model.objectWillChange.sink([&] { ++willChange; });
    auto c = model.title.publisher().sink([&](const std::string& v) {
        EXPECT_FALSE(v.empty());
        ++delivered;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                model.title = "writer " + std::to_string(t);
                EXPECT_FALSE(model.title.get().empty());
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads with 500 sets each give 2000 announcements; delivery counts one more, the title
    // sent on subscribing.
    EXPECT_EQ(willChange.load(), 4 * 500);
    EXPECT_EQ(delivered.load(), 1 + 4 * 500);
}

}  // namespace
}  // namespace combine

namespace combine {
namespace {

// Counts copies, as a stand-in for a large value (a channel list).
struct CopyCounted {
    static inline int copies = 0;
    std::vector<int> items;
    CopyCounted() = default;
    explicit CopyCounted(std::vector<int> v) : items(std::move(v)) {}
    CopyCounted(const CopyCounted& o) : items(o.items) { ++copies; }
    // Declaring the copy operations suppresses the implicit moves; without these defaults a move
    // would fall back to a copy and be counted.
    CopyCounted(CopyCounted&&) noexcept = default;
    CopyCounted& operator=(const CopyCounted& o) {
        items = o.items;
        ++copies;
        return *this;
    }
    CopyCounted& operator=(CopyCounted&&) noexcept = default;
};

TEST(Published, ReadersShareOneImmutableSnapshotThatASetNeverChanges) {
    Published<CopyCounted> list(CopyCounted({1, 2, 3}));
    std::shared_ptr<const CopyCounted> inCallback;
    auto c = list.publisher().sink([&](const CopyCounted&) { inCallback = list.snapshot(); });
    CopyCounted::copies = 0;

    auto a = list.snapshot();
    auto b = list.snapshot();
    EXPECT_EQ(a, b);  // the same value, not two copies
    list.set(CopyCounted({4, 5}));
    EXPECT_EQ(CopyCounted::copies, 0);  // neither reading nor a set by move copies the list

    EXPECT_EQ(a->items, (std::vector<int>{1, 2, 3}));  // what a reader holds stays as it was
    // Compares pointers: during the set, snapshot() handed out the same object that a holds, as
    // the new one was not stored yet.
    EXPECT_EQ(inCallback, a);                          // inside the callback: still the old value
    EXPECT_EQ(list.snapshot()->items, (std::vector<int>{4, 5}));
    EXPECT_EQ(list.get().items, (std::vector<int>{4, 5}));  // get() still copies for its callers
    EXPECT_EQ(CopyCounted::copies, 1);
}

// Readers on other threads take snapshots while one thread publishes: each sees a whole value.
TEST(Published, SnapshotsTakenDuringSetsAreAlwaysWhole) {
    // Each published list repeats one number 100 times, so two different elements in one snapshot
    // would reveal a mix of two sets.
    Published<std::vector<int>> list(std::vector<int>(100, 0));
    std::atomic<bool> stop{false};
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        while (!stop.load()) {
            // Holding the pointer keeps this list alive for the whole loop, even if the writer
            // replaces it meanwhile.
            auto s = list.snapshot();
            for (int v : *s) {
                if (v != s->front()) torn = true;
            }
        }
    });
    for (int i = 1; i <= 2000; ++i) list.set(std::vector<int>(100, i));
    stop = true;
    reader.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(list.snapshot()->front(), 2000);
}

}  // namespace
}  // namespace combine
