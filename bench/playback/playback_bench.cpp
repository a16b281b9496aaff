// Track handling as an engine runs it when a stream starts: every track's language tag and title
// parsed and its roles detected, then the starting audio and subtitle tracks chosen; and the ASCII
// trimming the guide reader applies to every value it reads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/services/playback/ascii_whitespace.h"
#include "app/services/playback/media_language.h"
#include "app/services/playback/track_descriptor.h"
#include "app/services/playback/track_preferences.h"

namespace {

using namespace orvane;

// Tags and titles of the shapes streams carry.
const std::vector<std::pair<std::string, std::string>> kTracks = {
    {"eng", "English 5.1"},       {"en-US", "English (SDH)"}, {"ger", "Deutsch AC3"},
    {"fra", "Français (forcé)"},  {"spa", "Español Latino"},  {"und", "Track 6 Commentary"},
    {"", "Portuguese Brazilian"}, {"zh-Hant-TW", "Chinese"},  {"jpn", "Japanese Signs & Songs"},
    {"ita", "Italiano"},          {"qaa", "Original"},        {"hin", "Hindi HI"},
};

void BM_LanguageFromTagOrTitle(benchmark::State& state) {
    MediaLanguage::fromRawTag(std::string("warm-up"));  // builds the tables once, outside the timing
    for (auto _ : state) {
        for (const auto& [tag, title] : kTracks) {
            auto language = MediaLanguage::fromRawTag(tag);
            if (!language) language = MediaLanguage::fromLabel(title);
            benchmark::DoNotOptimize(language);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTracks.size()));
}
BENCHMARK(BM_LanguageFromTagOrTitle);

void BM_DescribeAndChooseTracks(benchmark::State& state) {
    TrackPreferences prefs;
    prefs.audioLanguages = {"de", "en"};
    prefs.subtitleMode = SubtitleAutoMode::smart;
    MediaLanguage::fromRawTag(std::string("warm-up"));
    for (auto _ : state) {
        std::vector<TrackDescriptor> tracks;
        for (std::size_t i = 0; i < kTracks.size(); ++i)
            tracks.push_back(
                TrackDescriptor::make(std::to_string(i), static_cast<int>(i), kTracks[i].first, kTracks[i].second, {}));
        auto audio = prefs.chooseAudioTrack(tracks, std::nullopt, false);
        auto subtitle =
            prefs.chooseSubtitleTrack(tracks, audio.track ? audio.track->language : std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(subtitle);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DescribeAndChooseTracks);

void BM_TrimmingASCIIWhitespace(benchmark::State& state) {
    const std::vector<std::string> values = {"\n      BBC One HD\n    ", "20240501120000 +0000", "  Nachrichten  ",
                                             "\t\tThe evening news, with weather and sport.\r\n", "plain"};
    for (auto _ : state) {
        for (const auto& v : values) benchmark::DoNotOptimize(trimmingASCIIWhitespace(v));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_TrimmingASCIIWhitespace);

}  // namespace

BENCHMARK_MAIN();
