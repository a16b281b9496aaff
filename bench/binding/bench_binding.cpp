// The binding's event fan-out: what a libvlc callback pays to hand an event on, with nobody
// listening (must not allocate) and with one consumer task draining its stream.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "binding/broadcaster.h"
#include "binding/player_event.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"

namespace {
std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tesmora::Broadcaster;
using tesmora::PlayerEvent;

void BM_BroadcastWithNobodyListening(benchmark::State& state) {
    auto b = Broadcaster<PlayerEvent>::make(64);
    const PlayerEvent event = PlayerEvent::duration(PlayerEvent::Kind::timeChanged, std::chrono::milliseconds(1234));
    const std::size_t before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(b->broadcast(event));
    state.counters["allocations_per_event"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BroadcastWithNobodyListening);

// range(0) events, at range(1) events per second (0: as fast as the producer can).
void BM_BroadcastToOneConsumer(benchmark::State& state) {
    const int events = static_cast<int>(state.range(0));
    const auto gap =
        state.range(1) ? std::chrono::nanoseconds(1'000'000'000 / state.range(1)) : std::chrono::nanoseconds(0);
    std::size_t lost = 0;
    for (auto _ : state) {
        auto b = Broadcaster<PlayerEvent>::make(64);
        auto stream = b->stream();
        std::atomic<int> seen{0};
        auto consumer =
            dispatch::spawn(dispatch::globalExecutor(dispatch::Priority::userInitiated), [&]() -> dispatch::Task<void> {
                while (auto e = co_await stream.next()) seen.fetch_add(1);
            });
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) {
            while (std::chrono::steady_clock::now() < due) {
            }
            due += gap;
            b->broadcast(PlayerEvent::duration(PlayerEvent::Kind::timeChanged, std::chrono::milliseconds(i)));
        }
        b->finish();
        dispatch::syncWait(consumer);
        lost += static_cast<std::size_t>(events - seen.load());
    }
    state.SetItemsProcessed(state.iterations() * events);
    state.counters["lost"] = static_cast<double>(lost);
    state.SetLabel("items = events through a 64-value buffer to one task; lost = in all iterations");
}
BENCHMARK(BM_BroadcastToOneConsumer)->Args({10000, 0})->UseRealTime();
BENCHMARK(BM_BroadcastToOneConsumer)->Args({10000, 10000})->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
