// Rebuild and layout of a root with a tab view over a lazy list after one state change: the work
// of one frame, for 2,000, 20,000 and 50,000 rows. Only the rows on screen should cost anything.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace {

struct Row {
    int id;
    std::string title;
};

template <bool Shared>
struct Root {
    std::shared_ptr<std::vector<Row>> rows;
    ui::State<int> tick{0};
    ui::State<std::string> tab{std::string("list")};
    ui::AnyView body() const {
        auto row = [t = *tick](const Row& r) {
            return ui::HStack({ui::Image::system("tv.fill"), ui::Text(r.title).lineLimit(1), ui::Spacer(),
                               ui::Text(std::to_string(t))});
        };
        auto id = [](const Row& r) { return r.id; };
        // A screen either copies its rows into the ForEach or hands it the shared snapshot.
        auto list = Shared ? ui::List({ui::ForEach(rows, id, row)}) : ui::List({ui::ForEach(*rows, id, row)});
        return ui::TabView<std::string>(
            tab.binding(), {
                               ui::Tab("List", "list.bullet", "list",
                                       ui::VStack({ui::Button("tick", [this] { tick = *tick + 1; }), list})),
                               ui::Tab("Other", "gearshape.fill", "other", ui::Text("Other")),
                           });
    }
};

template <bool Shared>
void BM_RebuildAndLayoutAfterStateChange(benchmark::State& state) {
    auto rows = std::make_shared<std::vector<Row>>();
    for (int i = 0; i < state.range(0); ++i) rows->push_back({i, "Channel number " + std::to_string(i)});
    ui::HeadlessHost host{ui::AnyView(Root<Shared>{rows})};
    ui::Element button = host.get("tick");
    for (auto _ : state) {
        host.tap(button);  // one state change, rebuilt and laid out before tap() returns
    }
    state.SetLabel("per frame");
}
BENCHMARK(BM_RebuildAndLayoutAfterStateChange<false>)
    ->Name("CopiedRows")
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildAndLayoutAfterStateChange<true>)
    ->Name("SharedRows")
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
