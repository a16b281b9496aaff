// Cost of the redaction step that every log line goes through, and of a whole log call into a
// capture (no terminal output), on lines shaped like the app's.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/oslog/log_capture.h"
#include "platform/oslog/logger.h"
#include "platform/oslog/redaction.h"

namespace {

const std::string kPlainLine =
    "[LiveTVState] selected channel 'Das Erste HD' (group: Germany, index 1042) after 12 ms, epg window 6 h";
const std::string kUrlLine =
    "Loading http://portal.example.com:8080/player_api.php?username=alice&password=s3cr3t&action=get_live_streams"
    "&category_id=17 with Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.abc";

void BM_RedactPlain(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(oslog::redact(kPlainLine));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPlainLine.size()));
}
BENCHMARK(BM_RedactPlain);

void BM_RedactCredentials(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(oslog::redact(kUrlLine));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUrlLine.size()));
}
BENCHMARK(BM_RedactCredentials);

// With a number of registered secrets (one per configured playlist).
void BM_RedactWithSecrets(benchmark::State& state) {
    std::vector<std::unique_ptr<oslog::ScopedSecret>> secrets;
    for (int i = 0; i < state.range(0); ++i)
        secrets.push_back(std::make_unique<oslog::ScopedSecret>("secret-value-" + std::to_string(i)));
    for (auto _ : state) benchmark::DoNotOptimize(oslog::redact(kUrlLine));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUrlLine.size()));
}
BENCHMARK(BM_RedactWithSecrets)->Arg(1)->Arg(16)->Arg(128);

void BM_LogIntoCapture(benchmark::State& state) {
    oslog::Logger logger("com.Orvane.iptv", "General");
    for (auto _ : state) {
        oslog::CaptureScope capture;
        for (int i = 0; i < 100; ++i) logger.info("%s #%d", kPlainLine, i);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_LogIntoCapture);

void BM_DroppedDebugLine(benchmark::State& state) {
    oslog::Logger logger("com.Orvane.iptv", "General");
    for (auto _ : state) logger.debug("%s #%d", kPlainLine, 1);
}
BENCHMARK(BM_DroppedDebugLine);

}  // namespace

BENCHMARK_MAIN();
