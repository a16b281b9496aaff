// The binding's event fan-out: what a libvlc callback pays to hand an event on, with nobody
// listening (must not allocate) and with one consumer task draining its stream.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "binding/broadcaster.h"
#include "binding/event_bridge.h"
#include "binding/pip/direct_video_callbacks.h"
#include "binding/player.h"
#include "binding/player_event.h"
#include "binding/video/video_view.h"
#include "binding/vlc_instance.h"
#include "binding/vmem_output.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"

namespace {
std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tesmora::Broadcaster;
using tesmora::PlayerEvent;

void BM_BroadcastWithNobodyListening(benchmark::State& state) {
    auto b = Broadcaster<PlayerEvent>::make(64);
    const PlayerEvent event = PlayerEvent::duration(PlayerEvent::Kind::timeChanged, std::chrono::milliseconds(1234));
    const std::size_t before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(b->broadcast(event));
    state.counters["allocations_per_event"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BroadcastWithNobodyListening);

// range(0) events, at range(1) events per second (0: as fast as the producer can).
void BM_BroadcastToOneConsumer(benchmark::State& state) {
    const int events = static_cast<int>(state.range(0));
    const auto gap =
        state.range(1) ? std::chrono::nanoseconds(1'000'000'000 / state.range(1)) : std::chrono::nanoseconds(0);
    std::size_t lost = 0;
    for (auto _ : state) {
        auto b = Broadcaster<PlayerEvent>::make(64);
        auto stream = b->stream();
        std::atomic<int> seen{0};
        auto consumer =
            dispatch::spawn(dispatch::globalExecutor(dispatch::Priority::userInitiated), [&]() -> dispatch::Task<void> {
                while (auto e = co_await stream.next()) seen.fetch_add(1);
            });
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) {
            while (std::chrono::steady_clock::now() < due) {
            }
            due += gap;
            b->broadcast(PlayerEvent::duration(PlayerEvent::Kind::timeChanged, std::chrono::milliseconds(i)));
        }
        b->finish();
        dispatch::syncWait(consumer);
        lost += static_cast<std::size_t>(events - seen.load());
    }
    state.SetItemsProcessed(state.iterations() * events);
    state.counters["lost"] = static_cast<double>(lost);
    state.SetLabel("items = events through a 64-value buffer to one task; lost = in all iterations");
}
BENCHMARK(BM_BroadcastToOneConsumer)->Args({10000, 0})->UseRealTime();
BENCHMARK(BM_BroadcastToOneConsumer)->Args({10000, 10000})->Iterations(2)->UseRealTime();

// One native event through the bridge's sink (both broadcasters and the end bookkeeping) with
// nobody subscribed: no allocation.
void BM_BridgeEventWithNobodyListening(benchmark::State& state) {
    tesmora::EventBridge bridge(std::make_shared<tesmora::PlaybackEndCoordinator>());
    auto sink = bridge.sink();
    const PlayerEvent event = PlayerEvent::duration(PlayerEvent::Kind::timeChanged, std::chrono::milliseconds(1234));
    const std::size_t before = allocations.load();
    for (auto _ : state) sink(1, event);
    state.counters["allocations_per_event"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BridgeEventWithNobodyListening);

// 10,000 events a second through the bridge to one subscriber of the player's event stream.
void BM_BridgeToOneSubscriber(benchmark::State& state) {
    const int events = 10000;
    const auto gap = std::chrono::nanoseconds(1'000'000'000 / 10000);
    std::size_t lost = 0;
    for (auto _ : state) {
        tesmora::EventBridge bridge(std::make_shared<tesmora::PlaybackEndCoordinator>());
        auto sink = bridge.sink();
        auto stream = bridge.context()->events->stream();
        std::atomic<int> seen{0};
        auto consumer =
            dispatch::spawn(dispatch::globalExecutor(dispatch::Priority::userInitiated), [&]() -> dispatch::Task<void> {
                while (auto e = co_await stream.next()) seen.fetch_add(1);
            });
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) {
            while (std::chrono::steady_clock::now() < due) {
            }
            due += gap;
            sink(1, PlayerEvent::duration(PlayerEvent::Kind::timeChanged, std::chrono::milliseconds(i)));
        }
        bridge.invalidate();
        dispatch::syncWait(consumer);
        lost += static_cast<std::size_t>(events - seen.load());
    }
    state.SetItemsProcessed(state.iterations() * events);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_BridgeToOneSubscriber)->Iterations(2)->UseRealTime();

// A native player whose stop takes as long as libvlc 3.0's synchronous stop of a network stream
// (it joins the input thread): the figure is what Player::stop() costs the main executor.
class SlowStopPlayer final : public tesmora::NativePlayer {
public:
    explicit SlowStopPlayer(EventSink sink) : sink_(std::move(sink)) {}
    std::uintptr_t address() const override { return reinterpret_cast<std::uintptr_t>(this); }
    tesmora::NativeState state() const override { return tesmora::PlayerState::playing; }
    std::int64_t timeMs() const override { return 1000; }
    int audioVolume() const override { return 100; }
    std::string lastError() const override { return {}; }
    std::optional<std::pair<int, int>> videoSize() const { return std::nullopt; }
    std::vector<tesmora::Track> tracks(tesmora::TrackType) const override { return {}; }
    void setMedia(const tesmora::Media&) override {}
    int play() override { return 0; }
    void setPause(bool) override {}
    void stop() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sink_(address(), PlayerEvent::stateChange(tesmora::PlayerState::stopped));
    }
    int setAudioVolume(int) override { return 0; }
    bool selectTrack(tesmora::TrackType, const std::optional<std::string>&) override { return true; }
    void jumpTime(std::int64_t) override {}
    void setFrameSink(std::shared_ptr<tesmora::FrameSink>) override {}
    void release() override {}

private:
    EventSink sink_;
};

class SlowStopEngine final : public tesmora::NativeEngine {
public:
    std::shared_ptr<tesmora::NativePlayer> makePlayer(tesmora::NativePlayer::EventSink sink) override {
        return std::make_shared<SlowStopPlayer>(std::move(sink));
    }
    void setLogSink(LogSink) override {}
    bool setDialogSink(tesmora::DialogSink) override { return false; }
    void clearDialogSink() override {}
    std::shared_ptr<tesmora::NativeMedia> makeMedia(const tesmora::Media&) override { return nullptr; }
    std::vector<tesmora::AudioOutput> audioOutputs() const override { return {}; }
};

// Wall time of Player::stop() on the main executor while the native stop (20 ms) runs elsewhere.
void BM_PlayerStopOnTheMainExecutor(benchmark::State& state) {
    dispatch::mainExecutor().makeCurrentThreadMain();
    auto engine = std::make_shared<SlowStopEngine>();
    auto instance = std::make_shared<tesmora::VLCInstance>(engine, tesmora::VLCInstance::defaultArguments());
    tesmora::Player player(instance);
    player.play(tesmora::Media("http://127.0.0.1:1/live.ts"));
    for (auto _ : state) {
        player.stop();
        state.PauseTiming();
        // Let the native stop finish before the next round, so each stop finds a stop to do.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        dispatch::mainExecutor().drain();
        state.ResumeTiming();
    }
    state.SetLabel("native stop takes 20 ms on the player's queue");
}
BENCHMARK(BM_PlayerStopOnTheMainExecutor)->Iterations(40)->Unit(benchmark::kMicrosecond);

struct CountingSink final : tesmora::FrameSink {
    std::size_t frames = 0;
    std::size_t bytes = 0;
    void formatChanged(tesmora::FrameChroma, int, int) override {}
    void frame(const tesmora::VideoFrame& f) override {
        ++frames;
        bytes += static_cast<std::size_t>(f.strides[0]);
    }
    void formatCleared() override {}
};

// One 1080p picture through libvlc's memory-output callbacks (lock, unlock, display), as its video
// output thread drives them, into a frame sink that only looks at the frame.
void BM_VmemDisplay1080p(benchmark::State& state) {
    auto sink = std::make_shared<CountingSink>();
    tesmora::VmemOutput output(sink);
    void* opaque = &output;
    char chroma[5] = "I420";
    unsigned width = 1920, height = 1080, pitches[3], lines[3];
    tesmora::VmemOutput::setup(&opaque, chroma, &width, &height, pitches, lines);
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        void* planes[3];
        void* picture = tesmora::VmemOutput::lock(opaque, planes);
        tesmora::VmemOutput::unlock(opaque, picture, planes);
        tesmora::VmemOutput::display(opaque, picture);
    }
    tesmora::VmemOutput::cleanup(opaque);
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(sink->frames));
}
BENCHMARK(BM_VmemDisplay1080p);

// The same memory output into the video view's surface: each picture goes to the screen's feed
// with its own buffer, no copy.
void BM_VmemIntoVideoSurface1080p(benchmark::State& state) {
    auto surface = tesmora::VideoSurface::make();
    tesmora::VmemOutput output(surface);
    void* opaque = &output;
    char chroma[5] = "NV12";
    unsigned width = 1920, height = 1080, pitches[3], lines[3];
    tesmora::VmemOutput::setup(&opaque, chroma, &width, &height, pitches, lines);
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        void* planes[3];
        void* picture = tesmora::VmemOutput::lock(opaque, planes);
        tesmora::VmemOutput::unlock(opaque, picture, planes);
        tesmora::VmemOutput::display(opaque, picture);
    }
    tesmora::VmemOutput::cleanup(opaque);
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(surface->feed()->serial()));
}
BENCHMARK(BM_VmemIntoVideoSurface1080p);

// The picture-in-picture path's callbacks (lock, unlock, display) on one 1080p BGRA output, as
// libvlc's output thread drives them. Arg 0: no display renderer (the callbacks alone); arg 1:
// into the pixel-buffer renderer (a ready sample per picture through its mailbox) with a layer
// that takes every sample and lets it go, so the layer's own cost is not counted.
void BM_DirectCallbacks1080p(benchmark::State& state) {
    const bool withRenderer = state.range(0) != 0;
    auto layerExecutor = std::make_shared<dispatch::SerialExecutor>("bench.layer");
    auto layer = av::AVSampleBufferVideoRenderer::create(*layerExecutor);
    tesmora::PixelBufferDisplayLayerAPI takesAll{
        [](tesmora::DisplayLayer&) { return av::AVQueuedSampleBufferRenderingStatus::rendering; },
        [](tesmora::DisplayLayer&) { return false; }, [](tesmora::DisplayLayer&) {},
        [](tesmora::DisplayLayer&) { return true; }, [](tesmora::DisplayLayer&, const av::CMSampleBuffer::Ref&) {}};
    std::shared_ptr<tesmora::PixelBufferRenderer> renderer =
        withRenderer ? tesmora::PixelBufferRenderer::make(layer, nullptr, takesAll) : nullptr;
    auto lifetime = tesmora::NativePlayerHandleLifetime::make(1);
    tesmora::DirectPiPVideoCallbackSlot slot(lifetime, renderer, {});
    slot.install(renderer);
    void* opaque = slot.opaque();
    char chroma[5] = "I420";
    unsigned width = 1920, height = 1080, pitches[5] = {}, lines[5] = {};
    if (tesmora::DirectVideoCallbacks::formatSetup(&opaque, chroma, &width, &height, pitches, lines) != 1) {
        state.SkipWithError("setup refused");
        return;
    }
    std::size_t shown = 0;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        void* planes[5];
        void* picture = tesmora::DirectVideoCallbacks::lock(opaque, planes);
        tesmora::DirectVideoCallbacks::unlock(opaque, picture, planes);
        tesmora::DirectVideoCallbacks::display(opaque, picture);
        shown += picture != nullptr;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["pictures_given"] = static_cast<double>(shown) / static_cast<double>(state.iterations());
    tesmora::DirectVideoCallbacks::cleanup(opaque);
    lifetime->endInitialOwner();
}
BENCHMARK(BM_DirectCallbacks1080p)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
