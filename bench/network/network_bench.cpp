// Download throughput from a local test server: URLSession (download task to a file, a data task
// to memory, and a data task streamed to a delegate) against the curl command-line tool fetching
// the same file, with the ratio. The delegate run also counts its didReceiveData calls: bytes that
// wait for the delegate are merged, so the count stays far below one per network read.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/url_session.h"

namespace {

constexpr std::size_t kFileSize = 64u << 20;

struct Fixture {
    foundation::TemporaryDirectory tmp;
    foundation::ScopedFileRoot root{tmp.path()};
    network::testing::HTTPTestServer server;
    network::URLSession session;

    Fixture() {
        std::string body(kFileSize, '\0');
        std::uint32_t x = 2463534242u;  // xorshift: incompressible, reproducible bytes
        for (auto& c : body) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        server.setResponse("/big.bin",
                           network::testing::HTTPTestResponse::text(std::move(body), 200, "application/octet-stream"));
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

// Best (shortest) seconds per download seen by each benchmark, for the ratio at the end.
double bestCurl = 0, bestDownload = 0, bestData = 0;

void keepBest(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

void BM_CurlTool(benchmark::State& state) {
    auto& f = fixture();
    auto out = f.tmp.path() / "curl.out";
    std::string command = "curl -s -o '" + out.string() + "' '" + f.server.url("/big.bin").absoluteString() + "'";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int rc = std::system(command.c_str());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0 || std::filesystem::file_size(out) != kFileSize) {
            state.SkipWithError("curl tool failed");
            return;
        }
        keepBest(bestCurl, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_URLSessionDownload(benchmark::State& state) {
    auto& f = fixture();
    auto url = f.server.url("/big.bin");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::promise<std::uintmax_t> done;
        auto task = f.session.downloadTask(network::URLRequest(url), [&](auto file, auto, auto error) {
            done.set_value(error || !file ? 0 : std::filesystem::file_size(*file));
        });
        task->resume();
        auto size = done.get_future().get();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (size != kFileSize) {
            state.SkipWithError("download failed");
            return;
        }
        keepBest(bestDownload, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_URLSessionData(benchmark::State& state) {
    auto& f = fixture();
    auto url = f.server.url("/big.bin");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::promise<std::size_t> done;
        f.session
            .dataTask(network::URLRequest(url),
                      [&](auto data, auto, auto error) { done.set_value(error || !data ? 0 : data->size()); })
            ->resume();
        auto size = done.get_future().get();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (size != kFileSize) {
            state.SkipWithError("data task failed");
            return;
        }
        keepBest(bestData, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// Counts what arrives; runs on the session's own delegate queue.
struct CountingDelegate : network::URLSessionDelegate {
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::int64_t> calls{0};
    std::promise<std::int64_t> done;
    void didReceiveData(network::URLSessionDataTask&, const foundation::Data& data) override {
        bytes += static_cast<std::int64_t>(data.size());
        ++calls;
    }
    void didCompleteWithError(network::URLSessionTask&, const std::optional<foundation::Error>& error) override {
        done.set_value(error ? -1 : bytes.load());
    }
};

void BM_URLSessionDelegate(benchmark::State& state) {
    auto& f = fixture();
    auto url = f.server.url("/big.bin");
    auto delegate = std::make_shared<CountingDelegate>();
    network::URLSession session(network::URLSessionConfiguration{}, delegate);
    std::int64_t calls = 0;
    for (auto _ : state) {
        delegate->bytes = 0;
        delegate->calls = 0;
        delegate->done = std::promise<std::int64_t>();
        auto start = std::chrono::steady_clock::now();
        session.dataTask(network::URLRequest(url))->resume();
        auto size = delegate->done.get_future().get();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (size != static_cast<std::int64_t>(kFileSize)) {
            state.SkipWithError("delegate data task failed");
            return;
        }
        calls += delegate->calls.load();
        state.SetIterationTime(seconds);
    }
    state.counters["calls_per_transfer"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_CurlTool)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_URLSessionDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_URLSessionData)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_URLSessionDelegate)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto mibps = [](double seconds) { return seconds > 0 ? (kFileSize / 1048576.0) / seconds : 0.0; };
    if (bestCurl > 0 && bestDownload > 0) {
        std::printf("\nbest of each, 64 MiB from 127.0.0.1:\n");
        std::printf("  curl tool             %8.1f MiB/s\n", mibps(bestCurl));
        std::printf("  URLSession download   %8.1f MiB/s   ratio to curl %.2f\n", mibps(bestDownload),
                    mibps(bestDownload) / mibps(bestCurl));
        if (bestData > 0)
            std::printf("  URLSession data task  %8.1f MiB/s   ratio to curl %.2f\n", mibps(bestData),
                        mibps(bestData) / mibps(bestCurl));
    }
    return 0;
}
