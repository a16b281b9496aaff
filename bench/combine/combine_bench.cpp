// Throughput of synchronous delivery: sends per second through a subject to several sinks, and
// through a typical view-model chain (map, filter, removeDuplicates).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/combine/published.h"
#include "platform/combine/subject.h"

namespace {

// Each benchmark sets up its publisher and sinks before the timed loop, then spends one iteration
// on a single send, read or subscription. Sinks write to a local total through a reference, and
// the total goes to DoNotOptimize at the end so the deliveries can't be optimised away. The
// cancellables are declared after the totals, so they are destroyed first.
void BM_PassthroughToSinks(benchmark::State& state) {
    combine::PassthroughSubject<std::int64_t> subject;
    std::int64_t sum = 0;
    std::vector<combine::AnyCancellable> sinks;
    for (int i = 0; i < state.range(0); ++i) sinks.push_back(subject.sink([&sum](std::int64_t v) { sum += v; }));
    std::int64_t v = 0;
    for (auto _ : state) subject.send(++v);
    benchmark::DoNotOptimize(sum);
    // Items are sends, not deliveries: with ten sinks one item stands for ten additions.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PassthroughToSinks)->Arg(1)->Arg(10);

void BM_PublishedToSinks(benchmark::State& state) {
    combine::Published<std::int64_t> value(0);
    std::int64_t sum = 0;
    std::vector<combine::AnyCancellable> sinks;
    for (int i = 0; i < state.range(0); ++i)
        sinks.push_back(value.publisher().sink([&sum](std::int64_t v) { sum += v; }));
    std::int64_t v = 0;
    for (auto _ : state) value = ++v;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishedToSinks)->Arg(1)->Arg(10);

// Reading a published list of N strings: get() copies it, snapshot() shares the stored one.
void BM_PublishedListGet(benchmark::State& state) {
    // Forty characters exceed the inline buffer of the common standard libraries' strings, so
    // copying the list costs an allocation per string as well as the vector's own.
    combine::Published<std::vector<std::string>> list(std::vector<std::string>(state.range(0), std::string(40, 'c')));
    for (auto _ : state) {
        auto copy = list.get();
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishedListGet)->Arg(1000)->Arg(50000);

void BM_PublishedListSnapshot(benchmark::State& state) {
    combine::Published<std::vector<std::string>> list(std::vector<std::string>(state.range(0), std::string(40, 'c')));
    for (auto _ : state) {
        auto shared = list.snapshot();
        benchmark::DoNotOptimize(shared.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishedListSnapshot)->Arg(1000)->Arg(50000);

// Half the values survive the filter, and runs of four equal results collapse to one.
void BM_MapFilterRemoveDuplicates(benchmark::State& state) {
    combine::PassthroughSubject<std::int64_t> subject;
    std::int64_t delivered = 0;
    std::vector<combine::AnyCancellable> sinks;
    for (int i = 0; i < state.range(0); ++i) {
        // Sends 4, 5, 6, 7 map to 2, 2, 3, 3 by integer division; the filter keeps 2, 2 and
        // removeDuplicates passes one 2. So each sink gets about one delivery for four sends.
        sinks.push_back(subject.map([](std::int64_t v) { return v / 2; })
                            .filter([](std::int64_t v) { return v % 2 == 0; })
                            .removeDuplicates()
                            .sink([&delivered](std::int64_t) { ++delivered; }));
    }
    std::int64_t v = 0;
    for (auto _ : state) subject.send(++v);
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapFilterRemoveDuplicates)->Arg(1)->Arg(10);

void BM_SubscribeAndCancel(benchmark::State& state) {
    combine::PassthroughSubject<int> subject;
    std::vector<combine::AnyCancellable> others;
    // Ten standing sinks keep the subject populated, so the timed subscription joins a list that
    // is not empty.
    for (int i = 0; i < 10; ++i) others.push_back(subject.sink([](int) {}));
    for (auto _ : state) {
        // The handle dies at the end of each iteration, so its destruction is timed too and
        // handles don't pile up.
        auto c = subject.sink([](int) {});
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubscribeAndCancel);

}  // namespace

BENCHMARK_MAIN();
