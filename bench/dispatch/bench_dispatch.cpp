// Costs of the concurrency layer's basic moves: hopping between executors, running jobs on the main
// run loop, spawning and awaiting tasks.
#include <benchmark/benchmark.h>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/dispatch/task_group.h"

namespace {

using dispatch::Task;

// Each benchmark times a whole batch per iteration and reports the batch size as items, which
// spreads the cost of starting and awaiting the batch over its hops, jobs or tasks. Work on serial
// executors and the task group is awaited with syncWait(), while the main executor's jobs are run
// by the benchmark's own thread through drain() or runUntil().
void BM_HopBetweenSerialExecutors(benchmark::State& state) {
    dispatch::SerialExecutor a("bench.a");
    dispatch::SerialExecutor b("bench.b");
    const int roundTrips = static_cast<int>(state.range(0));
    for (auto _ : state) {
        dispatch::syncWait(dispatch::spawn(a, [&]() -> Task<void> {
            for (int i = 0; i < roundTrips; ++i) {
                co_await dispatch::hop(b);
                co_await dispatch::hop(a);
            }
        }));
    }
    // A round trip is two hops, there and back, so 1000 trips count as 2000 items.
    state.SetItemsProcessed(state.iterations() * roundTrips * 2);
    state.SetLabel("items = hops");
}
// The hops run on the executors while this thread waits, so its CPU time would miss nearly all the
// cost; wall time is used.
BENCHMARK(BM_HopBetweenSerialExecutors)->Arg(1000)->UseRealTime();

void BM_HopBetweenOwnThreadExecutors(benchmark::State& state) {
    // The round trips match the benchmark above and only the executor options differ, so the two
    // figures can be compared directly.
    dispatch::SerialExecutor a("bench.a", {dispatch::Priority::default_, true, 0});
    dispatch::SerialExecutor b("bench.b", {dispatch::Priority::default_, true, 0});
    const int roundTrips = static_cast<int>(state.range(0));
    for (auto _ : state) {
        dispatch::syncWait(dispatch::spawn(a, [&]() -> Task<void> {
            for (int i = 0; i < roundTrips; ++i) {
                co_await dispatch::hop(b);
                co_await dispatch::hop(a);
            }
        }));
    }
    state.SetItemsProcessed(state.iterations() * roundTrips * 2);
    state.SetLabel("items = hops");
}
BENCHMARK(BM_HopBetweenOwnThreadExecutors)->Arg(1000)->UseRealTime();

void BM_MainRunLoopEnqueueAndRun(benchmark::State& state) {
    auto& loop = dispatch::mainExecutor();
    const int jobs = static_cast<int>(state.range(0));
    // A batch of 1000 jobs adds 499,500, and the sum carries over between iterations: a 32-bit int
    // would overflow after about 4,300 of them.
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < jobs; ++i) loop.enqueue([&sum, i] { sum += i; });
        loop.drain();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(BM_MainRunLoopEnqueueAndRun)->Arg(1000);

void BM_MainRunLoopEnqueueFromAnotherThread(benchmark::State& state) {
    auto& loop = dispatch::mainExecutor();
    const int jobs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A plain int is enough: the producer only enqueues, and both the increments and the check
        // happen on the thread inside runUntil().
        int ran = 0;
        dispatch::Thread producer("bench.producer", [&] {
            for (int i = 0; i < jobs; ++i) loop.enqueue([&ran] { ++ran; });
        });
        // Running the loop before the join lets enqueueing and running overlap. With the join
        // first, all jobs would be queued before one ran.
        loop.runUntil([&] { return ran == jobs; });
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(BM_MainRunLoopEnqueueFromAnotherThread)->Arg(10000)->UseRealTime();

void BM_SpawnAndAwaitTrivialTask(benchmark::State& state) {
    auto& loop = dispatch::mainExecutor();
    const int tasks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto outer = dispatch::spawn(loop, [&]() -> Task<int> {
            int sum = 0;
            for (int i = 0; i < tasks; ++i) {
                auto h = dispatch::spawn(loop, [i]() -> Task<int> { co_return i; });
                // Each child is awaited before the next is spawned. Parent and child share one
                // loop, so the parent has to suspend for the child to run, and is then resumed.
                sum += co_await h.value();
            }
            co_return sum;
        });
        loop.drain();
        benchmark::DoNotOptimize(outer.isDone());
    }
    state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(BM_SpawnAndAwaitTrivialTask)->Arg(1000);

Task<int> addOne(int x) { co_return x + 1; }

void BM_AwaitNestedTask(benchmark::State& state) {
    auto& loop = dispatch::mainExecutor();
    const int calls = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto outer = dispatch::spawn(loop, [&]() -> Task<int> {
            int v = 0;
            // addOne() is awaited directly, without a spawn, and each call needs the previous
            // result, so the calls can't overlap.
            for (int i = 0; i < calls; ++i) v = co_await addOne(v);
            co_return v;
        });
        loop.drain();
        benchmark::DoNotOptimize(outer.isDone());
    }
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_AwaitNestedTask)->Arg(1000);

}  // namespace

// A group of many fetches: adding its children must stay linear in their number (each add used to
// sweep every child so far).
void BM_TaskGroupAddChildren(benchmark::State& state) {
    const int children = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int sum = dispatch::syncWait([children]() -> Task<int> {
            co_return co_await dispatch::withTaskGroup<int>([children](dispatch::TaskGroup<int>& group) -> Task<int> {
                // All children are added before the first next(), so the adds meet a group that
                // has grown to its full size.
                for (int i = 0; i < children; ++i) group.addTask([i]() -> Task<int> { co_return i; });
                // The total for 50,000 children is 1,249,975,000, which fits an int; above 65,536
                // children it would overflow.
                int total = 0;
                while (auto v = co_await group.next()) total += *v;
                co_return total;
            });
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * children);
    state.SetLabel("items = children");
}
// With linear adding, items per second stay roughly level over the three sizes; a sweep on each
// add would make them fall as the group grows.
BENCHMARK(BM_TaskGroupAddChildren)->Arg(1000)->Arg(10000)->Arg(50000);

BENCHMARK_MAIN();
