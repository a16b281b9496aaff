// Parse speed and memory of the M3U parser on generated playlists of 10k, 50k and 200k entries.
// Reports entries per second, the file size, the peak of live heap bytes during one parse (from a
// counting allocator) relative to the file size, and the growth of the process's peak RSS.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/m3u_parser.h"
#include "m3u_generator.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/log_capture.h"

// ---- counting allocator: live and peak heap bytes of operator new ----
namespace {
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};
// Counting slows every allocation down, so it is on only for the untimed measuring parse.
std::atomic<bool> gCounting{false};

void* countedAlloc(std::size_t size, std::size_t alignment = 0) {
    void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                        : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (!gCounting.load(std::memory_order_relaxed)) return p;
    std::int64_t live = gLive.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                        static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void countedFree(void* p) {
    if (!p) return;
    if (gCounting.load(std::memory_order_relaxed)) gLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAlloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlloc(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }

namespace {

long maxRSSKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The playlist of `entries` entries, written once to the temporary folder and read back.
const std::string& playlist(std::size_t entries) {
    static std::map<std::size_t, std::string> cache;
    auto it = cache.find(entries);
    if (it != cache.end()) return it->second;
    auto dir = std::filesystem::temp_directory_path() / "orvane-bench-m3u";
    std::filesystem::create_directories(dir);
    auto path = dir / ("playlist-" + std::to_string(entries) + ".m3u");
    orvane::bench::writeM3U(path, orvane::bench::M3UGeneratorOptions{entries, entries == 50000, entries == 50000});
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return cache.emplace(entries, text.str()).first->second;
}

orvane::M3UParser::ParseResult parseOnce(orvane::M3UParser& parser, const std::string& text) {
    // Through a unique_ptr, since a task handle hands out copies of copyable values.
    using Result = std::unique_ptr<orvane::M3UParser::ParseResult>;
    auto handle = dispatch::spawn(dispatch::mainExecutor(), [&]() -> dispatch::Task<Result> {
        co_return std::make_unique<orvane::M3UParser::ParseResult>(
            co_await parser.parseContent(std::string(text), "bench"));
    });
    return std::move(*dispatch::syncWait(handle));
}

void BM_ParseM3U(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    const std::string& text = playlist(entries);
    oslog::CaptureScope quiet;  // keeps the parser's few summary lines off the terminal
    orvane::IPTVLogger logger(false);
    orvane::M3UParser parser(logger);

    // One untimed parse with the counting allocator on: peak of live heap bytes over the start,
    // and the bytes the result holds.
    const long rssBefore = maxRSSKiB();
    gLive.store(0);
    gPeak.store(0);
    gCounting.store(true);
    std::int64_t peakOverText = 0, resultBytes = 0;
    std::size_t channels = 0;
    {
        auto result = parseOnce(parser, text);
        peakOverText = gPeak.load();
        resultBytes = gLive.load();
        channels = result.channels.size();
        gCounting.store(false);
    }
    const long rssGrowth = maxRSSKiB() - rssBefore;

    for (auto _ : state) {
        auto result = parseOnce(parser, text);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        result = {};  // the release is not part of the parse
        state.ResumeTiming();
    }
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entries) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["channels"] = static_cast<double>(channels);
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["peak_heap_MiB"] = static_cast<double>(peakOverText) / (1024.0 * 1024.0);
    state.counters["result_heap_MiB"] = static_cast<double>(resultBytes) / (1024.0 * 1024.0);
    state.counters["peak_heap_x_file"] = static_cast<double>(peakOverText) / static_cast<double>(text.size());
    state.counters["maxrss_growth_MiB"] = static_cast<double>(rssGrowth) / 1024.0;
}

// What the list's value type alone costs: as many bare channels (a name and an address each) as
// the parse makes, built into a reserved list. The parse cannot be faster than this.
void BM_ChannelListFloor(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<orvane::Channel> channels;
        channels.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            orvane::Channel& c = channels.emplace_back(orvane::Channel{
                .id = foundation::UUID(foundation::UUID::Bytes{}),
                .number = static_cast<std::int64_t>(i),
                .name = "UK: Sport Premier HD",
                .logo = {},
                .category = "UK | Sports",
                .streamUrl = "http://portal.example.net:8080/live/user1/pa55word/" + std::to_string(100000 + i) + ".ts",
                .epgId = std::nullopt,
                .metadata = {},
                .supportsCatchup = false,
                .catchupDays = 0,
                .streamId = std::nullopt,
                .timeshift = std::nullopt,
                .catchup = std::nullopt,
                .tvgRec = std::nullopt,
                .epgParams = std::nullopt,
                .httpHeaders = std::nullopt,
                .isAdult = false,
                .currentProgram = std::nullopt,
                .nextProgram = std::nullopt});
            benchmark::DoNotOptimize(c);
        }
        state.PauseTiming();
        channels = {};
        state.ResumeTiming();
    }
    state.counters["channel_bytes"] = static_cast<double>(sizeof(orvane::Channel));
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ChannelListFloor)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseM3U)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
