// One playback-coordinator change on a live screen whose compact guide lists 5,000 channels: the
// change is published one main-queue turn later, the screen rebuilds and lays out, as in one frame.
// The guide's list is lazy, so only the rows on screen should cost anything.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/views/livetv/live_tv_compact_guide_overlay.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace {

using namespace orvane;

// The part of the live screen that follows the coordinator: the overlay state over the guide.
struct Screen {
    ui::ObservedObject<LiveTVPlaybackCoordinator> coordinator;
    std::shared_ptr<testing::RecordingLiveTVGuideModel> model;
    std::shared_ptr<Category> active;

    ui::AnyView body() const {
        const auto state = coordinator->overlayState.get();
        const std::string label = state == LiveTVOverlayState::minimal ? "minimal" : "menus";
        auto a = active;
        LiveTVCompactGuideOverlay guide{
            std::shared_ptr<LiveTVGuideModel>(model),
            ui::Binding<Category>([a] { return *a; }, [a](Category c) { *a = std::move(c); }),
            {{"News", {}, 5000}, {"Sports", {}, 0}},
            [](const Channel&) {},
            [] {},
            {},
            ChannelPreferencesStore::shared()};
        return ui::VStack({ui::Text(label), ui::AnyView(guide)});
    }
};

void BM_CoordinatorChangeWithLargeGuide(benchmark::State& state) {
    dispatch::ScopedVirtualClock clock;
    auto model = std::make_shared<testing::RecordingLiveTVGuideModel>();
    auto channels = std::make_shared<std::vector<Channel>>();
    const auto now = clock.wallNow();
    for (int i = 0; i < state.range(0); ++i) {
        Channel c;
        c.name = "Channel " + std::to_string(i);
        c.category = "News";
        EPGProgram p;
        p.title = "Programme " + std::to_string(i);
        p.startTime = now - 600;
        p.endTime = now + 1200;
        c.currentProgram = p;
        channels->push_back(std::move(c));
    }
    model->channels = std::shared_ptr<const std::vector<Channel>>(channels);
    model->categoryTitle = std::string("News");
    auto coordinator = LiveTVPlaybackCoordinator::make(7);
    coordinator->setShowVideo(true, false);
    ui::HeadlessHost host{
        ui::AnyView(Screen{coordinator, model, std::make_shared<Category>(Category{"News", {}, 5000})})};
    host.drain();
    bool minimal = false;
    for (auto _ : state) {
        minimal = !minimal;
        if (minimal)
            coordinator->showMinimalOverlay(false);
        else
            coordinator->showMenus(false);
        host.drain();  // the published change, then the rebuild and layout it causes
    }
    state.counters["rows_built"] = double(LiveTVCompactChannelRow::buildCount()) / double(state.iterations());
    state.SetLabel("per frame");
}
BENCHMARK(BM_CoordinatorChangeWithLargeGuide)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
