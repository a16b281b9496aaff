// Guide import and read benchmarks on generated XMLTV guides of 100k, 500k and 1.5M programmes
// (5000 channels each), plain and gzip: gunzip throughput, programmes parsed per second, rows
// stored per second, peak memory and database size of an import, the latency of a now/next read
// for every channel while a re-import runs, and the time of that re-import.
//
// Generated guides are kept in $TMPDIR/orvane-guide-bench between runs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/services/guide/epg_update_service.h"
#include "app/services/guide/gzip_reader.h"
#include "app/services/guide/xmltv_parser.h"
#include "platform/dispatch/clock.h"
#include "platform/oslog/logger.h"
#include "xmltv_generator.h"

namespace {

using namespace orvane;

// Guides are generated once per size, format and UTC day, then reused by the benchmarks, which
// read them at three depths: decompression alone, parsing with the programmes merely counted, and
// a full import into a fresh SQLite database. The import benchmark runs the same import a second
// time while a reader thread queries the database, and the idle benchmark repeats that query with
// no import running, as a baseline. A sampling thread supplies the memory figures, and database
// files carry the process id so that concurrent runs don't share one.
constexpr std::int64_t channelCount = 5000;

std::filesystem::path workDir() {
    auto d = std::filesystem::temp_directory_path() / "orvane-guide-bench";
    std::filesystem::create_directories(d);
    return d;
}

std::int64_t guideStart() {
    // Three hours before the first run of the day (rounded so cached files stay usable for a day).
    auto now = static_cast<std::int64_t>(dispatch::clock().wallNow().timeIntervalSince1970());
    // Cuts the time back to midnight UTC, then takes off three hours. For now = 1,000,000 the
    // remainder is 49,600, so midnight is 950,400 and the start 939,600. The result is constant
    // within a UTC day, and with it the file name.
    return now - now % 86400 - 3 * 3600;
}

std::filesystem::path guideFile(std::int64_t programmes, bool gzip) {
    auto start = guideStart();
    auto path =
        workDir() / ("guide_" + std::to_string(programmes) + "_" + std::to_string(start) + (gzip ? ".xml.gz" : ".xml"));
    // The name holds the programme count, start and format only. A change to channelCount or to
    // the generator leaves it as it is, so a guide already cached that day is used again.
    if (!std::filesystem::exists(path)) {
        auto tmp = path;
        // The guide is written under a .part name and renamed when complete, so an interrupted run
        // can't leave half a guide that the check above would accept.
        tmp += ".part";
        bench::writeGuide(tmp, bench::GuideShape{programmes, channelCount, start, gzip});
        std::filesystem::rename(tmp, path);
    }
    return path;
}

double rssMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The second field of statm is the resident set, counted in pages, hence the page size below.
    // If the file can't be read, the result is 0.
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Samples the resident set while it lives; peak() is the highest value above the level at start.
class PeakMemory {
public:
    PeakMemory()
        : base_(rssMiB()), thread_([this] {
              while (!stop_) {
                  double r = rssMiB();
                  double seen = peak_.load();
                  // A failed exchange reloads seen, so the loop ends once r is stored or the peak
                  // is already as high.
                  while (r > seen && !peak_.compare_exchange_weak(seen, r)) {
                  }
                  // A spike that comes and goes between two samples is not seen.
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~PeakMemory() {
        // The flag must be set before the join, or the join would never return; without a join,
        // destroying the running thread would end the program.
        stop_ = true;
        thread_.join();
    }
    // Until the first sample is in, peak_ is 0 and the difference negative, so it is clamped to 0.
    double aboveBase() const { return std::max(0.0, peak_.load() - base_); }
    double peak() const { return peak_.load(); }

private:
    double base_;
    std::atomic<double> peak_{0};
    std::atomic<bool> stop_{false};
    // Declared last because members are initialised in this order: the thread reads stop_ and
    // peak_ as soon as it starts.
    std::thread thread_;
};

std::uint64_t dbBytes(const std::filesystem::path& db) {
    std::uint64_t total = 0;
    // In WAL mode recent pages may still sit in the -wal file, so it counts towards the size. A
    // missing file sets ec and adds nothing.
    for (const char* side : {"", "-wal"}) {
        std::error_code ec;
        auto s = std::filesystem::file_size(db.string() + side, ec);
        if (!ec) total += s;
    }
    return total;
}

void quiet() {
    static bool once = [] {
        // The import prints a line per step; keep the benchmark's output readable.
        std::freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)once;
}

void BM_Gunzip(benchmark::State& state) {
    auto path = guideFile(state.range(0), true);
    std::uint64_t plain = 0;
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        GuideFileReader reader(path);
        // A new reader starts again from the top of the file, and plain restarts at 0, so it ends
        // up as the size of one pass.
        plain = 0;
        while (std::size_t n = reader.read(buf.data(), buf.size())) plain += n;
    }
    // The rate is in decompressed bytes, not bytes read from disk.
    state.SetBytesProcessed(static_cast<std::int64_t>(plain) * state.iterations());
    state.counters["plain_MB"] = static_cast<double>(plain) / 1e6;
    state.counters["gzip_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_Parse(benchmark::State& state) {
    bool gzip = state.range(1) != 0;
    auto path = guideFile(state.range(0), gzip);
    std::int64_t count = 0;
    double peak = 0;
    for (auto _ : state) {
        // A sampler per iteration takes a new base level, so memory still held from before is left
        // out of the peak.
        PeakMemory memory;
        XMLTVParser parser;
        count = 0;
        parser.parse(path, 10000, nullptr,
                     [&](std::vector<XMLTVProgram>& b) { count += static_cast<std::int64_t>(b.size()); });
        peak = memory.aboveBase();
    }
    state.SetItemsProcessed(count * state.iterations());
    state.counters["programmes"] = static_cast<double>(count);
    state.counters["peak_MiB"] = peak;
}

void BM_ImportAndReimport(benchmark::State& state) {
    quiet();
    bool gzip = state.range(1) != 0;
    auto path = guideFile(state.range(0), gzip);
    std::vector<std::string> ids;
    for (std::int64_t c = 0; c < channelCount; ++c) ids.push_back("ch" + std::to_string(c) + ".bench");
    for (auto _ : state) {
        state.PauseTiming();
        auto dbPath = workDir() / ("bench_" + std::to_string(::getpid()) + ".sqlite");
        // The side files go too, since SQLite could otherwise pair a leftover -wal with the new
        // database. Removing a file that isn't there is no error.
        for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath.string() + side);
        auto db = std::make_shared<EPGDatabase>(dbPath);
        dispatch::syncWait(db->openDatabase());
        EPGUpdateService service(db);
        EPGSourceConfig source;
        source.id = stableSourceID("bench");
        source.name = "bench";
        state.ResumeTiming();

        PeakMemory memory;
        auto t0 = std::chrono::steady_clock::now();
        auto [channels, stored] = dispatch::syncWait(service.importFile(source, path));
        double importSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Read before the re-import starts, so peak_MiB covers the first import only, although the
        // sampler keeps running.
        double peak = memory.aboveBase();

        // Re-import while a reader asks for now/next of every channel, over and over.
        std::atomic<bool> running{true};
        // latencies and found need no lock: only the reader touches them while it runs, and this
        // thread looks at them after the join.
        std::vector<double> latencies;
        std::size_t found = 0;
        std::thread reader([&] {
            while (running) {
                auto r0 = std::chrono::steady_clock::now();
                auto r = dispatch::syncWait(db->currentAndNextPrograms(ids));
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r0).count());
                // Overwritten by every read, so channels_on_air comes from the last one.
                found = static_cast<std::size_t>(
                    std::count_if(r.begin(), r.end(), [](auto& e) { return e.second.first != nullptr; }));
            }
        });
        auto t1 = std::chrono::steady_clock::now();
        // The same source and file as before, so this import meets a database that already holds
        // the guide.
        dispatch::syncWait(service.importFile(source, path));
        double reimportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        // Cleared after the time is taken, so waiting for the reader's last query doesn't count as
        // import time.
        running = false;
        reader.join();
        std::sort(latencies.begin(), latencies.end());

        state.counters["import_s"] = importSeconds;
        state.counters["rows_per_s"] = static_cast<double>(stored) / importSeconds;
        state.counters["peak_MiB"] = peak;
        state.counters["db_MiB"] = static_cast<double>(dbBytes(dbPath)) / (1024.0 * 1024.0);
        state.counters["reimport_s"] = reimportSeconds;
        // On the sorted list, index size / 2 is the middle of 7 reads (3) and the upper middle of
        // 8 (4). The list is empty if the import ended before the reader's first check.
        state.counters["nownext_5k_p50_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
        state.counters["nownext_5k_max_ms"] = latencies.empty() ? 0 : latencies.back();
        state.counters["nownext_reads"] = static_cast<double>(latencies.size());
        state.counters["channels_on_air"] = static_cast<double>(found);
        state.counters["stored"] = static_cast<double>(stored);
        state.counters["channels"] = static_cast<double>(channels);
        state.PauseTiming();
        db.reset();
        for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath.string() + side);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Gunzip)
    ->Arg(100000)
    ->Arg(500000)
    ->Arg(1500000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Parse)
    ->Args({100000, 1})
    ->Args({500000, 1})
    ->Args({1500000, 1})
    ->Args({1500000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The counters are assigned, not summed, so they describe one import; a single iteration keeps
// them in step with the reported time.
BENCHMARK(BM_ImportAndReimport)
    ->Args({100000, 1})
    ->Args({500000, 1})
    ->Args({1500000, 1})
    ->Args({1500000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

namespace {

// Now/next for every channel of an imported guide, with nothing else running.
void BM_NowNextIdle(benchmark::State& state) {
    quiet();
    auto path = guideFile(state.range(0), true);
    auto dbPath = workDir() / ("idle_" + std::to_string(::getpid()) + ".sqlite");
    for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath.string() + side);
    auto db = std::make_shared<EPGDatabase>(dbPath);
    dispatch::syncWait(db->openDatabase());
    {
        // The service lives in its own block, so it is gone before the reads are timed and before
        // db is reset.
        EPGUpdateService service(db);
        EPGSourceConfig source;
        source.id = stableSourceID("bench");
        source.name = "bench";
        dispatch::syncWait(service.importFile(source, path));
    }
    std::vector<std::string> ids;
    for (std::int64_t c = 0; c < channelCount; ++c) ids.push_back("ch" + std::to_string(c) + ".bench");
    for (auto _ : state) benchmark::DoNotOptimize(dispatch::syncWait(db->currentAndNextPrograms(ids)));
    db.reset();
    // Setting the variable to any value, even an empty one, keeps the database file after the run.
    if (!std::getenv("ORVANE_BENCH_KEEP_DB"))
        for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath.string() + side);
}
// With no fixed iteration count the library may call the function several times to settle on one,
// and each call imports the guide again before its timed loop.
BENCHMARK(BM_NowNextIdle)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
