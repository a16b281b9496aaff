// The live overlay's quality-variant lookup on a 50,000-channel list. The overlay starts it when
// it appears; the matching runs off the main thread while the main run loop keeps serving a 1 ms
// heartbeat. Reported: how long the appearance held the main thread, the longest gap between
// heartbeats while the lookup ran (the main thread is never blocked when that stays near 1 ms),
// and, for comparison, the matching itself on the calling thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/views/liveoverlay/live_tv_overlay_ios.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kChannelCount = 50'000;

std::shared_ptr<const std::vector<Channel>> makeLineup() {
    static const char* const qualities[] = {"FHD", "HD", "SD", "4K"};
    auto list = std::make_shared<std::vector<Channel>>();
    list->reserve(kChannelCount);
    for (int i = 0; i < kChannelCount; ++i) {
        Channel c;
        c.name = "UK: Channel " + std::to_string(i / 4) + " " + qualities[i % 4];
        c.streamUrl = "http://127.0.0.1/live/" + std::to_string(i) + ".ts";
        c.epgId = "channel" + std::to_string(i / 4) + ".uk";
        list->push_back(std::move(c));
    }
    return list;
}

const std::shared_ptr<const std::vector<Channel>>& lineup() {
    static const auto list = makeLineup();
    return list;
}

void forgetCachedVariants() {
    ChannelQualityMatcher::sharedCache().store({}, ChannelQualityMatcher::MatchKey(Channel{}, {}));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_OverlayVariantLookupOffMain(benchmark::State& state) {
    dispatch::mainExecutor().makeCurrentThreadMain();
    oslog::CaptureScope quiet;
    const auto& list = lineup();
    const Channel target = (*list)[kChannelCount / 2 + 1];
    auto coordinator = LiveTVPlaybackCoordinator::make(5.0);
    double worstGap = 0, worstAppear = 0, totalToPill = 0;
    for (auto _ : state) {
        forgetCachedVariants();
        bool visible = true;
        LiveTVOverlayIOS overlay;
        overlay.playbackCoordinator = coordinator;
        overlay.channel = target;
        overlay.allChannels = list;
        overlay.isVisible = ui::Binding<bool>([&] { return visible; }, [&](bool v) { visible = v; });

        const auto start = Clock::now();
        ui::HeadlessHost host(ui::AnyView(overlay), {{1024, 768}, {}});
        host.drain();
        worstAppear = std::max(worstAppear, ms(Clock::now() - start));

        // The heartbeat: each beat notes how long the main thread was away since the last one.
        auto last = std::make_shared<Clock::time_point>(Clock::now());
        // Beats stop counting once the answer is on screen, so the gap is the lookup's alone.
        auto gap = std::make_shared<double>(0);
        auto landed = std::make_shared<bool>(false);
        auto beat = dispatch::Timer::scheduledTimer(std::chrono::milliseconds(1), true, dispatch::mainExecutor(),
                                                    [last, gap, landed] {
                                                        const auto now = Clock::now();
                                                        if (!*landed) *gap = std::max(*gap, ms(now - *last));
                                                        *last = now;
                                                    });
        const bool done = dispatch::mainExecutor().runUntil(
            [&] {
                host.update();
                *landed = host.findById("overlay.quality").exists();
                return *landed;
            },
            std::chrono::seconds(60));
        beat->invalidate();
        if (!done) {
            state.SkipWithError("the quality pill never appeared");
            break;
        }
        totalToPill += ms(Clock::now() - start);
        worstGap = std::max(worstGap, *gap);
    }
    state.counters["appear_main_ms_max"] = worstAppear;
    state.counters["main_gap_ms_max"] = worstGap;
    state.counters["to_pill_ms_mean"] = totalToPill / std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["channels"] = kChannelCount;
}
BENCHMARK(BM_OverlayVariantLookupOffMain)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same matching on the calling thread: what the main thread would have been held for.
void BM_FindVariantsOnCallingThread(benchmark::State& state) {
    const auto& list = lineup();
    const Channel target = (*list)[kChannelCount / 2 + 1];
    for (auto _ : state) {
        auto variants = ChannelQualityMatcher::findVariants(target, *list);
        benchmark::DoNotOptimize(variants);
    }
    state.counters["channels"] = kChannelCount;
}
BENCHMARK(BM_FindVariantsOnCallingThread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
