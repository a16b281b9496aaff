// Decoding and presenting a 1080p H.264 clip through the decompression session and the video
// renderer to the null sink, against `ffmpeg -f null` decoding the same clip in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/av/format_description.h"
#include "platform/av/render_synchronizer.h"
#include "platform/av/sample_buffer.h"
#include "platform/av/video_renderer.h"
#include "platform/dispatch/clock.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using namespace std::chrono_literals;

// Must agree with the rate and duration in the clip's command, since the ffmpeg figure is computed
// from it and not from a count of decoded frames.
constexpr int kFrames = 150;  // 5 s at 30 fps
// Written by the ffmpeg benchmark and read by the one registered after it; it stays zero when a
// filter leaves the first out.
double gFFmpegFramesPerSecond = 0;

// The clip, made once per run in a private temporary folder.
const std::string& clip() {
    static std::string path = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-av-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a
        // null byte.
        buf.push_back('\0');
        std::string dir = ::mkdtemp(buf.data());
        std::string file = dir + "/1080p.mp4";
        std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=5 "
            "-c:v libx264 -preset veryfast -pix_fmt yuv420p " +
            file;
        // Only reported here; each benchmark has its own check when it uses the file.
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make the clip\n");
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(clip()).parent_path()); });
        return file;
    }();
    return path;
}

int decodeThreads() {
    unsigned n = std::thread::hardware_concurrency();
    // The core count may be reported as 0, which becomes 1 thread, and the cap is 4: 2 cores give
    // 2 threads, 16 give 4.
    return int(std::min(4u, n == 0 ? 1u : n));
}

void BM_FFmpegNull(benchmark::State& state) {
    // The thread option stands before the input, so it applies to the decoder.
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -threads " + std::to_string(decodeThreads()) +
                      " -i " + clip() + " -f null -";
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        // Wall time of the whole command, process start and demuxing included.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Three runs of 150 frames in 1.5 s in total give 450 / 1.5 = 300 frames per second.
    gFFmpegFramesPerSecond = double(kFrames) * double(state.iterations()) / seconds;
    state.counters["fps"] = gFFmpegFramesPerSecond;
}
// Real time is needed because the work happens in a child process, whose CPU time would not be
// counted as this thread's.
BENCHMARK(BM_FFmpegNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reads the whole clip into sample buffers before the timed loop, so demuxing is not part of this
// figure. Each iteration then feeds the same samples to a fresh synchronizer, renderer and sink.
void BM_SessionAndRendererToNullSink(benchmark::State& state) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, clip().c_str(), nullptr, nullptr) < 0) {
        state.SkipWithError("cannot open the clip");
        return;
    }
    avformat_find_stream_info(ctx, nullptr);
    int index = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* s = ctx->streams[index];
    auto format = av::CMFormatDescription::makeFromStream(s);
    std::vector<av::CMSampleBuffer::Ref> samples;
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(ctx, p) >= 0) {
        if (p->stream_index == index) {
            // The packet's bytes are released by the unref below, so the sample needs its own
            // copy; it also has to last through every iteration.
            auto bytes = std::make_shared<const av::Bytes>(p->data, p->data + p->size);
            // Ticks are turned into a fraction of a second: with a time base of 1/15360, a
            // duration of 512 becomes 512/15360, which is 1/30 s.
            av::CMSampleTimingInfo t{av::CMTimeMake(p->duration * s->time_base.num, s->time_base.den),
                                     av::CMTimeMake(p->pts * s->time_base.num, s->time_base.den),
                                     av::CMTimeMake(p->dts * s->time_base.num, s->time_base.den)};
            av::CMSampleBuffer::Ref sample;
            av::CMSampleBuffer::createReady(bytes, format, 1, t, {std::size_t(p->size)}, sample);
            // Marks frames that cannot be decoded alone; key frames stay unmarked as the points
            // where decoding can start.
            if (!(p->flags & AV_PKT_FLAG_KEY))
                sample->setSampleAttachment(av::kCMSampleAttachmentKey_DependsOnOthers, true);
            samples.push_back(sample);
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&ctx);
    // Nothing follows the last sample, so it asks for a drain to bring out frames the decoder
    // still holds for reordering.
    samples.back()->setAttachment(av::kCMSampleBufferAttachmentKey_DrainAfterDecoding, true);

    std::uint64_t shown = 0;
    for (auto _ : state) {
        // The timeline runs on a virtual clock: presenting waits for decoding, never for time.
        dispatch::ScopedVirtualClock clock;
        auto sync = av::AVSampleBufferRenderSynchronizer::create();
        auto sink = std::make_shared<av::NullVideoOutput>();
        auto renderer = av::AVSampleBufferVideoRenderer::create(dispatch::mainExecutor(), sink);
        sync->addRenderer(renderer);
        sync->setRate(1, av::kCMTimeZero);
        std::size_t next = 0;
        // Each step fills the renderer's queue, lets decoding finish and moves time on by one
        // frame. The step limit ends the loop if frames stop coming.
        for (int step = 0; step < 100000 && sink->displayedCount() < samples.size(); ++step) {
            while (next < samples.size() && renderer->isReadyForMoreMediaData()) renderer->enqueue(samples[next++]);
            // Decoding has to finish before the clock moves, or the timeline would run ahead of
            // the frames.
            renderer->waitForPendingDecodes();
            dispatch::mainExecutor().drain();
            // Whole-number division gives 33333333 ns, so 30 steps fall 10 ns short of a second.
            clock.advance(std::chrono::nanoseconds(1000000000 / 30));
            // Runs what the advance has just made due.
            dispatch::mainExecutor().drain();
            // A second way out, for when the renderer has counted all the frames but the sink has
            // displayed fewer.
            if (renderer->videoPerformanceMetrics().totalNumberOfFrames >= samples.size()) break;
        }
        shown += sink->displayedCount();
        // Removed and drained while the virtual clock is still in scope, so no work of this
        // iteration is left for the next.
        sync->removeRenderer(renderer, av::kCMTimeInvalid);
        dispatch::mainExecutor().drain();
    }
    // The library divides this by the elapsed time, so frames that were not displayed lower the
    // rate.
    state.counters["fps"] = benchmark::Counter(double(shown), benchmark::Counter::kIsRate);
    // The mean per iteration, 150 when every frame of the clip was displayed.
    state.counters["frames"] = double(shown) / double(state.iterations());
    if (gFFmpegFramesPerSecond > 0)
        state.SetLabel("ffmpeg -f null fps = " + std::to_string(int(gFFmpegFramesPerSecond)));
}
BENCHMARK(BM_SessionAndRendererToNullSink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
