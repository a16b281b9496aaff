// Generated M3U playlists of 10k, 50k and 200k entries loaded over loopback through the playlist
// hub, the way the app loads them. Each phase is timed from the hub's own progress: download
// (downloading until parsing begins), parse (parsing, including the catch-up look, until caching),
// cache write (caching until completed), and the cache read that a playlist switch takes. The peak
// of live heap bytes during one load comes from a counting allocator. A second benchmark compares
// the cache's playlist codec with the general JSON coder on the same file.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "../playlist/m3u_generator.h"
#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/playlist_cache_codec.h"
#include "app/services/foundation/profile_managing.h"
#include "app/services/playlist/playlist_store.h"
#include "app/services/playlist/playlist_store_records.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/keychain.h"

namespace {
// Signed, because blocks allocated before counting began may be freed while it is on, which can
// take the balance below zero.
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};
// Off except around the one measured load, so the timed loads pay only for reading this flag.
std::atomic<bool> gCounting{false};

// Shared body of the replaced operator new forms. An alignment of 0 means plain malloc.
void* countedAlloc(std::size_t size, std::size_t alignment = 0) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes at alignment 64
    // become 128. A plain request for 0 bytes asks for 1, because malloc(0) may return null and
    // operator new must not.
    void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                        : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (!gCounting.load(std::memory_order_relaxed)) return p;
    // The usable size can exceed the requested one. countedFree() reads the same figure, so a
    // block adds and subtracts equal amounts.
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t live = gLive.fetch_add(bytes) + bytes;
    std::int64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
    // another thread has stored one at least as high.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void countedFree(void* p) {
    if (!p) return;
    // The size has to be read before free(), after which the pointer may no longer be inspected.
    if (gCounting.load(std::memory_order_relaxed)) gLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

// These replace the global operators for the whole program, library code included. Plain, array,
// sized and aligned forms all end in malloc or aligned_alloc and in free, so they can be paired
// freely. Memory that code takes directly from malloc is not counted.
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

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs a task to its end from ordinary blocking code: it is spawned on the main executor, which is
// then driven from here until the handle reports done or ten minutes pass. Rig's constructor makes
// the calling thread the main one before its first use.
template <class T>
T run(dispatch::Task<T> task) {
    auto handle = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
    dispatch::mainExecutor().runUntil([&] { return handle.isDone(); }, std::chrono::minutes(10));
    return handle.wait();
}

// A complete playlist stack in a temporary directory, with a local HTTP server as the provider.
// Member order matters: the directory comes first because later members build their paths from it,
// and the manager comes after the store, cache and logger it is given by raw pointer, so those are
// destroyed after the rig lets go of it.
struct Rig {
    foundation::TemporaryDirectory directory;
    foundation::ScopedFileRoot root{directory.path()};
    oslog::CaptureScope quiet{oslog::CaptureOptions{.silence = true}};
    IPTVLogger logger{false};
    security::Keychain recordsKeychain{directory.path() / "records"};
    security::Keychain credentialsKeychain{directory.path() / "credentials"};
    PlaylistStore store{std::make_shared<KeychainPlaylistStoreRecords>(recordsKeychain), credentialsKeychain,
                        std::make_shared<StorageProfileIdHolder>()};
    CacheManager cache{directory.path() / "cache", &logger};
    network::testing::HTTPTestServer server;
    std::shared_ptr<MultiPlaylistManager> manager;
    // Holds an empty address only until the constructor body can ask the running server for its
    // base URL.
    MultiPlaylistConfiguration playlist{std::nullopt, "Bench", MultiPlaylistSourceType::m3u,
                                        PlaylistConnectionDetails::m3u("")};

    explicit Rig(std::size_t entries) {
        // Every benchmark run builds its own Rig in the same process, so shared state is reset
        // before anything reads it.
        foundation::UserDefaults::resetForTesting();
        dispatch::mainExecutor().makeCurrentThreadMain();
        bench::M3UGeneratorOptions options;
        // The seed stays at its default, so a given entry count yields the same playlist in each
        // run.
        options.entries = entries;
        server.setResponse("/list.m3u", network::testing::HTTPTestResponse::text(bench::generateM3U(options)));
        MultiPlaylistManagerCollaborators c;
        c.store = &store;
        c.cacheManager = &cache;
        c.logger = &logger;
        manager = MultiPlaylistManager::create(std::move(c));
        // Initialization is waited for before the playlist is added, so the two never overlap.
        run(manager->waitForInitialization());
        playlist = MultiPlaylistConfiguration(std::nullopt, "Bench", MultiPlaylistSourceType::m3u,
                                              PlaylistConnectionDetails::m3u(server.baseURL() + "/list.m3u"),
                                              std::string("http://guide.example/epg.xml"), true, false);
        // playlist must have its final value by now, because the benchmarks later load by
        // playlist.id.
        run(manager->addPlaylist(playlist));
    }
};

void BM_LoadThroughManager(benchmark::State& state) {
    Rig rig(static_cast<std::size_t>(state.range(0)));
    // The moment each phase was first seen in the current load. The progress callback fills it,
    // and the loop clears it before the next load.
    std::map<std::string, Clock::time_point> marks;
    auto watch = rig.manager->loadingProgress.publisher().sink([&](const std::optional<PlaylistLoadingProgress>& p) {
        if (!p) return;
        const auto& phase = p->phase;
        const char* name = phase.is<PlaylistLoadingProgress::LoadingPhase::DownloadingPlaylist>() ? "download"
                           : phase.is<PlaylistLoadingProgress::LoadingPhase::ParsingChannels>()   ? "parse"
                           : phase.is<PlaylistLoadingProgress::LoadingPhase::Caching>()           ? "cache"
                           : phase.is<PlaylistLoadingProgress::LoadingPhase::Completed>()         ? "done"
                                                                                                  : nullptr;
        // Progress can be published many times within a phase. Keeping only the first time makes a
        // phase last from its own first report to the first report of the next.
        if (name && !marks.count(name)) marks[name] = Clock::now();
    });

    double download = 0, parse = 0, write = 0, read = 0;
    std::size_t channels = 0;
    for (auto _ : state) {
        marks.clear();
        PlaylistData data = run(rig.manager->loadPlaylistData(rig.playlist.id, false, true));
        channels = data.channels.size();
        // All four phases must have been reported by now: operator[] would insert a zero time
        // point for a missing one and spoil the difference.
        download += ms(marks["parse"] - marks["download"]);
        parse += ms(marks["cache"] - marks["parse"]);
        write += ms(marks["done"] - marks["cache"]);
        // The cache read has its own clock and total, so it is kept out of the time the benchmark
        // library reports for the load.
        state.PauseTiming();
        auto start = Clock::now();
        auto cached = run(rig.manager->cachedPlaylistData(rig.playlist.id));
        read += ms(Clock::now() - start);
        benchmark::DoNotOptimize(cached);
        state.ResumeTiming();
    }
    // One more load with the allocator counting: the peak of live heap bytes during a load.
    gLive = 0;
    gPeak = 0;
    // Switched on only after both counters are zero, so no counted block is lost to the reset. The
    // peak is therefore growth over the heap as it stood here, not the size of the whole heap.
    gCounting = true;
    run(rig.manager->loadPlaylistData(rig.playlist.id, false, true));
    gCounting = false;

    // The sums cover all iterations, so dividing by n gives the average per load.
    const double n = static_cast<double>(state.iterations());
    state.counters["channels"] = static_cast<double>(channels);
    state.counters["download_ms"] = download / n;
    state.counters["parse_ms"] = parse / n;
    state.counters["cache_write_ms"] = write / n;
    state.counters["cache_read_ms"] = read / n;
    state.counters["peak_heap_MB"] = static_cast<double>(gPeak.load()) / (1024.0 * 1024.0);
}

// A fixed count stops the library from calling the function again with growing iteration counts,
// which would build the server and playlist anew each time.
BENCHMARK(BM_LoadThroughManager)->Arg(10000)->Arg(50000)->Arg(200000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The cache file of a loaded playlist, in memory: written and read by the cache's playlist codec
// and by the general JSON coder (which wrote and read these files before), in the same run. Both
// write the same text; the speed-ups are JSON coder time over codec time.
void BM_PlaylistCacheCoding(benchmark::State& state) {
    Rig rig(static_cast<std::size_t>(state.range(0)));
    PlaylistData data = run(rig.manager->loadPlaylistData(rig.playlist.id, false, true));
    // Fixed times instead of the current one, so the encoded text does not change from run to run.
    const foundation::Date stamp = foundation::Date::fromTimeIntervalSinceReferenceDate(788918400);
    CacheEntry<PlaylistData> entry{data, stamp, stamp + 604800, "1.0", std::nullopt};

    double codecWrite = 0, jsonWrite = 0, codecRead = 0, jsonRead = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each of the four steps is timed on its own. The comparisons lie outside those spans,
        // though the library's overall time includes them.
        auto start = Clock::now();
        std::string fast =
            PlaylistCacheCodec::encode(entry.data, entry.timestamp, entry.expiresAt, entry.version, entry.checksum);
        codecWrite += ms(Clock::now() - start);
        start = Clock::now();
        std::string text = foundation::JSONEncoder().encodeToString(entry);
        jsonWrite += ms(Clock::now() - start);
        // Marks the run as failed but does not leave the loop body, so the rest of this iteration
        // still runs.
        if (fast != text) state.SkipWithError("the codec and the JSON encoder wrote different texts");
        bytes = text.size();

        start = Clock::now();
        PlaylistData read;
        PlaylistCacheCodec::Entry header;
        // decode() fills the caller's object through this pointer, so read has to outlive header.
        // Both are created inside the timed span, as the JSON decoder also has to build its
        // result.
        header.data = &read;
        if (!PlaylistCacheCodec::decode(text, header)) state.SkipWithError("the codec did not read the text");
        codecRead += ms(Clock::now() - start);
        start = Clock::now();
        auto decoded = foundation::JSONDecoder().decode<CacheEntry<PlaylistData>>(text);
        jsonRead += ms(Clock::now() - start);
        // A light check that compares only the number of channels, not their contents.
        if (read.channels.size() != decoded.data.channels.size()) state.SkipWithError("different channel counts");
        benchmark::DoNotOptimize(decoded);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["channels"] = static_cast<double>(data.channels.size());
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["codec_write_ms"] = codecWrite / n;
    state.counters["json_write_ms"] = jsonWrite / n;
    state.counters["codec_read_ms"] = codecRead / n;
    state.counters["json_read_ms"] = jsonRead / n;
    // Above 1 means the codec is faster: 300 ms for JSON against 100 ms for the codec gives 3.
    state.counters["write_speedup"] = jsonWrite / codecWrite;
    state.counters["read_speedup"] = jsonRead / codecRead;
}

BENCHMARK(BM_PlaylistCacheCoding)->Arg(200000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
