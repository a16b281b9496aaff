// Channel start to first presented frame on a loopback TS stream through the libvlc host's
// engine and the system-player host, against mpv (--vo=null) opening the same stream in the same
// run. mpv is timed as a whole process up to its first frame (--frames=1), so its figure includes
// its own start-up. The system player takes no MPEG-2 video, so the three also run on an H.264
// stream of the same shape, and on that stream sent endlessly (chunked, no length, the clip over
// and over), as an IPTV channel is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/views/player/enhanced_av_player_view.h"
#include "app/views/player/vlc_live_engine.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

// mpv's median per stream, for the hosts' labels.
double gMpvMedianMs[3] = {0, 0, 0};

enum StreamKind { mpeg2 = 0, h264 = 1, endless = 2 };

// One server for the run, serving 20 s 720p TS clips made with ffmpeg as live streams (no length,
// the body ends when the server closes the connection).
struct Stream {
    foundation::TemporaryDirectory dir;
    network::testing::HTTPTestServer server;
    std::string url[3];
    bool ok[3] = {false, false, false};
    Stream() {
        const char* codecs[2] = {"-c:v mpeg2video -q:v 4 -g 25 -c:a mp2",
                                 "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac"};
        const char* names[2] = {"channel.ts", "channel-h264.ts"};
        for (int k = 0; k < 2; ++k) {
            auto clip = dir.path() / names[k];
            std::string cmd =
                "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=d=20:s=1280x720:r=25 -f lavfi -i "
                "sine=f=440:d=20 " +
                std::string(codecs[k]) + " -f mpegts -y '" + clip.string() + "'";
            if (std::system(cmd.c_str()) != 0) continue;
            std::ifstream in(clip, std::ios::binary);
            std::ostringstream out;
            out << in.rdbuf();
            network::testing::HTTPTestResponse r;
            r.body = out.str();
            r.headers.set("Content-Type", "video/mp2t");
            r.omitContentLength = true;
            r.closeConnection = true;
            server.setResponse(std::string("/live/") + names[k], r);
            url[k] = server.url(std::string("/live/") + names[k]).absoluteString();
            ok[k] = true;
            if (k == h264) {
                r.omitContentLength = false;
                r.chunked = true;
                r.generatedBodyBytes = std::uint64_t(1) << 40;
                server.setResponse("/live/endless-h264.ts", r);
                url[endless] = server.url("/live/endless-h264.ts").absoluteString();
                ok[endless] = true;
            }
        }
    }
};

Stream& stream() {
    static Stream s;
    return s;
}

void setRatioLabel(benchmark::State& state, StreamKind kind, double hostMeanMs) {
    if (gMpvMedianMs[kind] <= 0) return;
    char label[96];
    std::snprintf(label, sizeof label, "mpv median %.0f ms, host/mpv = %.2f", gMpvMedianMs[kind],
                  hostMeanMs / gMpvMedianMs[kind]);
    state.SetLabel(label);
}

void BM_Mpv_StartToFirstFrame(benchmark::State& state) {
    const auto kind = static_cast<StreamKind>(state.range(0));
    if (!stream().ok[kind]) return state.SkipWithError("ffmpeg could not make the stream");
    if (std::system("command -v mpv > /dev/null 2>&1") != 0) return state.SkipWithError("mpv is not installed");
    const std::string cmd =
        "mpv --no-config --really-quiet --vo=null --ao=null --frames=1 '" + stream().url[kind] + "' > /dev/null 2>&1";
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        int rc = std::system(cmd.c_str());
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (rc != 0) return state.SkipWithError("mpv failed");
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) gMpvMedianMs[kind] = times[times.size() / 2];
}
BENCHMARK(BM_Mpv_StartToFirstFrame)
    ->ArgName("stream")
    ->Arg(mpeg2)
    ->Arg(h264)
    ->Arg(endless)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// mpv's own start-up and exit around one frame of a generated source, with no network: what of
// the figure above is the process rather than the stream.
void BM_Mpv_ProcessOverheadOnLocalSource(benchmark::State& state) {
    if (std::system("command -v mpv > /dev/null 2>&1") != 0) return state.SkipWithError("mpv is not installed");
    const std::string cmd =
        "mpv --no-config --really-quiet --vo=null --ao=null --frames=1 "
        "'av://lavfi:testsrc2=s=1280x720:r=25' > /dev/null 2>&1";
    for (auto _ : state) {
        auto start = Clock::now();
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("mpv failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_Mpv_ProcessOverheadOnLocalSource)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_LibvlcHost_StartToFirstFrame(benchmark::State& state) {
    const auto kind = static_cast<StreamKind>(state.range(0));
    if (!stream().ok[kind]) return state.SkipWithError("ffmpeg could not make the stream");
    oslog::CaptureScope quiet;
    std::shared_ptr<tesmora::VLCInstance> instance;
    try {
        instance = std::make_shared<tesmora::VLCInstance>(
            std::vector<std::string>{"--aout=dummy", "--no-video-title-show", "--quiet", "--keystore=memory"});
    } catch (const tesmora::VLCError&) {
        return state.SkipWithError("libvlc cannot start");
    }
    foundation::TemporaryDirectory dir;
    // The least caching the engine allows (a configured 0.5 s or less).
    auto engine = orvane::VLCLiveEngine::create({instance, [] { return 0.5; }, nullptr, dir.path() / "shift"});
    std::atomic<bool> armed{false};
    std::atomic<std::int64_t> firstFrameAt{0};
    engine->videoFeed()->setOnFrame([&] {
        if (armed.exchange(false)) firstFrameAt.store(Clock::now().time_since_epoch().count());
    });
    orvane::Channel channel;
    channel.id = foundation::UUID::random();
    channel.name = "Bench";
    channel.streamUrl = stream().url[kind];
    double total = 0;
    for (auto _ : state) {
        firstFrameAt.store(0);
        armed.store(true);
        auto start = Clock::now();
        engine->tune(channel);
        bool shown =
            dispatch::mainExecutor().runUntil([&] { return firstFrameAt.load() != 0; }, std::chrono::seconds(20));
        if (!shown) return state.SkipWithError("no frame");
        double ms =
            std::chrono::duration<double, std::milli>(Clock::duration(firstFrameAt.load()) - start.time_since_epoch())
                .count();
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        state.PauseTiming();
        engine->teardown();
        dispatch::mainExecutor().runUntil([&] { return engine->player().state() == tesmora::PlayerState::stopped; },
                                          std::chrono::seconds(10));
        state.ResumeTiming();
    }
    setRatioLabel(state, kind, total / double(state.iterations()));
    engine.reset();
    dispatch::mainExecutor().drain();
}
BENCHMARK(BM_LibvlcHost_StartToFirstFrame)
    ->ArgName("h264")
    ->Arg(mpeg2)
    ->Arg(h264)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// A fresh system-player host per start, as the view makes one: resolution, the wrapper playlist on
// the loopback server, the player and its first decoded picture on the layer.
void BM_SystemPlayerHost_StartToFirstFrame(benchmark::State& state) {
    const auto kind = static_cast<StreamKind>(state.range(0));
    if (!stream().ok[kind]) return state.SkipWithError("ffmpeg could not make the stream");
    oslog::CaptureScope quiet;
    auto loopback = orvane::LocalHTTPServer::make();
    orvane::Channel channel;
    channel.id = foundation::UUID::random();
    channel.name = "Bench";
    channel.streamUrl = stream().url[kind];
    bool playing = true;
    double total = 0;
    for (auto _ : state) {
        orvane::EnhancedAVPlayerCollaborators collaborators;
        collaborators.localServer = loopback;
        collaborators.errorHandler = orvane::PlaybackErrorHandler::make();
        collaborators.configuresAudioSession = false;
        auto coordinator = orvane::EnhancedAVPlayerCoordinator::make(std::move(collaborators));
        coordinator->isPlaying = ui::Binding<bool>([&] { return playing; }, [&](bool v) { playing = v; });
        std::atomic<std::int64_t> firstFrameAt{0};
        auto start = Clock::now();
        coordinator->makeController(channel, true);
        coordinator->controller->playerLayer()->feed()->setOnFrame([&] {
            std::int64_t none = 0;
            firstFrameAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        });
        bool shown =
            dispatch::mainExecutor().runUntil([&] { return firstFrameAt.load() != 0; }, std::chrono::seconds(30));
        if (!shown) return state.SkipWithError("no frame");
        double ms =
            std::chrono::duration<double, std::milli>(Clock::duration(firstFrameAt.load()) - start.time_since_epoch())
                .count();
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        state.PauseTiming();
        coordinator->controller->playerLayer()->feed()->setOnFrame(nullptr);
        coordinator->teardown();
        coordinator.reset();
        dispatch::mainExecutor().drain();
        state.ResumeTiming();
    }
    setRatioLabel(state, kind, total / double(state.iterations()));
}
BENCHMARK(BM_SystemPlayerHost_StartToFirstFrame)
    ->ArgName("stream")
    ->Arg(h264)
    ->Arg(endless)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    dispatch::mainExecutor().makeCurrentThreadMain();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
