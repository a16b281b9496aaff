// The live channel list: rebuilding the category order of a large playlist against a saved order
// that has gone stale, and the 30-second tick of a long channel list, which re-evaluates only the
// rows in view.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/views/livetv/category_filter_view.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/modern_channel_row.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace {

using namespace orvane;

// 2,000 categories; the saved order names 1,800 of them shuffled plus 200 that are gone, so 200
// categories added since are placed among the saved ones.
void BM_ReorderCategoriesAgainstStaleOrder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<Category> categories;
    for (int i = 0; i < count; ++i) {
        Category c;
        c.title = "Category " + std::to_string(i);
        categories.push_back(std::move(c));
    }
    std::mt19937 random(7);
    std::vector<std::string> saved;
    for (int i = 0; i < count; ++i)
        if (i % 10 != 3) saved.push_back(categories[static_cast<std::size_t>(i)].title);
    for (int i = 0; i < count / 10; ++i) saved.push_back("Gone " + std::to_string(i));
    std::shuffle(saved.begin(), saved.end(), random);
    for (auto _ : state) {
        auto ordered = orderedCategoriesFor(categories, saved);
        benchmark::DoNotOptimize(ordered.data());
    }
    state.counters["categories"] = count;
}
BENCHMARK(BM_ReorderCategoriesAgainstStaleOrder)->Arg(2000)->Unit(benchmark::kMillisecond);

class Preferences final : public LiveTVListPreferences {
protected:
    void store(const std::string&, const std::vector<std::string>&) override {}
    void remove(const std::string&) override {}
};

// A 5,000-channel list on a 1280 by 720 screen; each iteration is one 30-second tick of the
// virtual clock. The programmes end at staggered times, so ticks move programmes between cards.
// A tick costs the same for 500 channels as for 5,000: only the rows in view re-evaluate.
void BM_ThirtySecondTickOverChannelList(benchmark::State& state) {
    dispatch::ScopedVirtualClock clock;
    const int count = static_cast<int>(state.range(0));
    const double now = clock.wallSecondsSinceReferenceDate();
    auto channels = std::make_shared<std::vector<Channel>>();
    for (int i = 0; i < count; ++i) {
        Channel c;
        c.name = "Channel " + std::to_string(i);
        EPGProgram current, next;
        current.title = "Now on " + c.name;
        current.startTime = foundation::Date::fromTimeIntervalSinceReferenceDate(now - 600);
        current.endTime = foundation::Date::fromTimeIntervalSinceReferenceDate(now + 30.0 * (i % 40) + 15);
        next.title = "Next on " + c.name;
        next.startTime = current.endTime;
        next.endTime = foundation::Date::fromTimeIntervalSinceReferenceDate(now + 7200);
        c.currentProgram = current;
        c.nextProgram = next;
        channels->push_back(std::move(c));
    }
    auto prefs = std::make_shared<Preferences>();
    std::shared_ptr<const std::vector<Channel>> list = channels;
    ui::HeadlessHost host(ui::AnyView(LiveTVFocusScope{{},
                                                       [list, prefs](const LiveTVFocusBinding& focus) {
                                                           return ui::AnyView(ModernChannelListSection{
                                                               focus,
                                                               list,
                                                               [](const Channel&) {},
                                                               {},
                                                               {},
                                                               {},
                                                               {},
                                                               std::nullopt,
                                                               false,
                                                               false,
                                                               std::shared_ptr<LiveTVListPreferences>(prefs)});
                                                       }}),
                          {ui::Size{1280, 720}, ui::EdgeInsets{}});
    host.drain();
    const std::string dump = host.dump();
    std::size_t rows = 0;
    for (auto at = dump.find("ModernChannelRowContent"); at != std::string::npos;
         at = dump.find("ModernChannelRowContent", at + 1))
        ++rows;
    for (auto _ : state) host.advanceSeconds(30);
    state.counters["channels"] = count;
    state.counters["rowsBuilt"] = static_cast<double>(rows);
}
BENCHMARK(BM_ThirtySecondTickOverChannelList)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
