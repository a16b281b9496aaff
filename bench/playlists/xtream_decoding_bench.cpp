// Decoding of portal catalogue bodies of realistic shape: a 50k-entry live-streams body and a
// 100k-entry VOD body, typed the mixed way real portals type them (numbers as strings, numeric
// guide ids, nulls, empty strings).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/services/xtream/xtream_models.h"
#include "platform/foundation/json_coder.h"

namespace {

// Builds a JSON array in which the type of a field depends on the index. Index 0 has a numeric
// stream_id, a null guide id and the archive on with "7" as a string; index 1 has a string
// stream_id, the guide id "ch2.uk" and the archive off; index 2 has a numeric guide id. The cycles
// of 2, 3 and 5 share no factor, so every combination turns up within 30 entries.
std::string liveStreamsBody(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        // The comma goes before each element but the first, so a count of 0 still gives a valid
        // empty array.
        if (i) body += ",";
        const std::string n = std::to_string(i + 1);
        body += "{\"num\":" + n + ",\"name\":\"UK: Channel " + n +
                " HD\",\"stream_type\":\"live\",\"stream_id\":" + (i % 2 ? "\"" + n + "\"" : n) +
                ",\"stream_icon\":\"http://img.example/" + n + ".png\",\"epg_channel_id\":" +
                (i % 3 == 0   ? "null"
                 : i % 3 == 1 ? "\"ch" + n + ".uk\""
                              : n) +
                ",\"added\":\"1700000000\",\"is_adult\":\"0\",\"category_id\":\"" + std::to_string(i % 40) +
                "\",\"category_ids\":[" + std::to_string(i % 40) +
                "],\"custom_sid\":\"\",\"tv_archive\":" + (i % 5 ? "0" : "1") +
                ",\"direct_source\":\"\",\"tv_archive_duration\":" + (i % 5 ? "0" : "\"7\"") + "}";
    }
    return body + "]";
}

// Here the two ratings swap types: even indexes send rating as a number and rating_5based as a
// string, odd ones the reverse. tmdb is a number on every fourth entry and a string otherwise.
std::string vodBody(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        if (i) body += ",";
        const std::string n = std::to_string(i + 1);
        body += "{\"num\":" + n + ",\"name\":\"Movie " + n + " (2021)\",\"stream_type\":\"movie\",\"stream_id\":" + n +
                ",\"stream_icon\":\"http://img.example/m" + n + ".jpg\",\"rating\":" + (i % 2 ? "\"6.5\"" : "7.25") +
                ",\"rating_5based\":" + (i % 2 ? "3.25" : "\"3.6\"") +
                ",\"added\":\"1690000000\",\"is_adult\":0,\"category_id\":\"" + std::to_string(i % 60) +
                "\",\"container_extension\":\"mkv\",\"custom_sid\":null,\"direct_source\":\"\",\"tmdb\":" +
                (i % 4 ? "\"" + n + "\"" : n) + "}";
    }
    return body + "]";
}

void BM_DecodeLiveStreams(benchmark::State& state) {
    // Built once ahead of the loop, so only decoding and releasing the result are timed.
    const std::string body = liveStreamsBody(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto items = foundation::JSONDecoder().decode<std::vector<orvane::XtreamChannelResponse>>(body);
        benchmark::DoNotOptimize(items);
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    // Counts entries rather than bodies, which makes the reported rate entries per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DecodeVODItems(benchmark::State& state) {
    const std::string body = vodBody(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto items = foundation::JSONDecoder().decode<std::vector<orvane::XtreamVODItem>>(body);
        benchmark::DoNotOptimize(items);
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The argument is the number of entries in the body.
BENCHMARK(BM_DecodeLiveStreams)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeVODItems)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
