// Drawing a 1920 x 1080 poster grid (a whole frame, and the frame after a focus move, where only
// what changed is drawn again), and decoding 100 posters with downsampling against a plain
// full-size decode with the same library.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "platform/ui/host.h"
#include "platform/ui/images/image_decoder.h"
#include "platform/ui/render/canvas.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "tools/screens/demo_screens.h"

namespace {

// A poster grid that is laid out and focused, ready to be drawn.
struct Grid {
    Grid() {
        // Comes before the host is built, so that text in the first layout is already measured
        // with Pango.
        ui::render::installPangoTextMeasurer();
        host = std::make_unique<ui::HeadlessHost>(demo::posterGrid(12),
                                                  ui::HeadlessHost::Options{{1920, 1080}, ui::EdgeInsets{}});
        host->drain();
        host->focus(host->getByLabel("Poster 1"));
        // Settles what the focus change set off, so that work does not fall into the first
        // measured draw.
        host->drain();
    }
    std::unique_ptr<ui::HeadlessHost> host;
};

void BM_PosterGridFullFrame(benchmark::State& state) {
    Grid g;
    ui::render::Canvas canvas({1920, 1080});
    for (auto _ : state) {
        // Without this, only the first pass would draw the whole frame and later ones just the
        // changes.
        canvas.invalidate();
        auto r = canvas.draw(g.host->core());
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel("1920x1080, 12 posters with text");
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PosterGridFullFrame)->Unit(benchmark::kMillisecond);

void BM_PosterGridAfterFocusMove(benchmark::State& state) {
    Grid g;
    ui::render::Canvas canvas({1920, 1080});
    // Gives the canvas a complete frame first, so the draws in the loop cover only what the focus
    // move changed.
    canvas.draw(g.host->core());
    bool right = true;
    double pixels = 0;
    for (auto _ : state) {
        // Moving the focus is left out of the timing, so the figure is for drawing alone. The
        // direction alternates, so the focus goes to a neighbour and back instead of running to
        // the edge of the grid.
        state.PauseTiming();
        g.host->moveFocus(right ? ui::MoveDirection::right : ui::MoveDirection::left);
        right = !right;
        state.ResumeTiming();
        auto r = canvas.draw(g.host->core());
        pixels += static_cast<double>(r.width) * r.height;
        benchmark::DoNotOptimize(r);
    }
    // Average area of the returned rectangle as a share of the 2,073,600 pixels of the frame:
    // 207,360 pixels would give 0.1.
    state.counters["redrawn_share"] = pixels / state.iterations() / (1920.0 * 1080);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PosterGridAfterFocusMove)->Unit(benchmark::kMillisecond);

// A frame where nothing changed: only the walk that finds what to draw again.
void BM_PosterGridUnchanged(benchmark::State& state) {
    Grid g;
    ui::render::Canvas canvas({1920, 1080});
    // Draws everything once, leaving nothing to redraw for the loop.
    canvas.draw(g.host->core());
    for (auto _ : state) benchmark::DoNotOptimize(canvas.draw(g.host->core()));
}
BENCHMARK(BM_PosterGridUnchanged)->Unit(benchmark::kMillisecond);

// 100 posters of 1000 x 1500, made once by ffmpeg.
const std::vector<std::string>& posters() {
    // Runs once per process. Both decode benchmarks call posters() before their loops, so neither
    // ffmpeg nor the file reads are timed.
    static std::vector<std::string> files = [] {
        auto dir = std::filesystem::temp_directory_path() / "orvane-bench-posters";
        std::filesystem::create_directories(dir);
        // The last file stands for the whole set. After a change to the ffmpeg arguments the
        // directory has to be removed by hand, or the old posters are used again.
        if (!std::filesystem::exists(dir / "p100.jpg")) {
            std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1000x1500:r=25 -frames:v 100 -q:v 3 '" +
                              (dir / "p%03d.jpg").string() + "'";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench: ffmpeg failed\n");
        }
        std::vector<std::string> out;
        for (int i = 1; i <= 100; ++i) {
            char name[16];
            // Must match the ffmpeg pattern above, which numbers its files from 001.
            std::snprintf(name, sizeof name, "p%03d.jpg", i);
            std::ifstream in(dir / name, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return files;
}

// libjpeg-turbo decoding every pixel, nothing else.
std::size_t plainDecode(const std::string& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before the decompressor is created, since creation can
    // already report errors. The standard handler ends the process on a fatal error, so bytes must
    // hold a JPEG.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    // The library reads straight from this buffer without copying it, so bytes must stay alive
    // until decoding is finished.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Set between reading the header, which chooses a default, and starting, which fixes the
    // output format. This libjpeg-turbo format has 4 bytes per pixel, hence the factor below.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // The output size is known only after the start call. A 1000 x 1500 poster takes 6,000,000
    // bytes.
    std::vector<unsigned char> px(static_cast<std::size_t>(info.output_width) * info.output_height * 4);
    // jpeg_read_scanlines() advances output_scanline itself, which both ends the loop and moves
    // the row pointer.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = px.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return px.size();
}

void BM_Decode100Posters_Plain(benchmark::State& state) {
    const auto& files = posters();
    std::size_t bytes = 0;
    for (auto _ : state)
        for (auto& f : files) bytes = plainDecode(f);
    state.counters["bytes_per_poster"] = static_cast<double>(bytes);
    // The 100 is the number of files posters() returns and has to change together with it.
    state.counters["posters_per_s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode100Posters_Plain)->Unit(benchmark::kMillisecond);

// Decoding for a 220 x 330 point card at scale 2, with the plain decode timed alongside in the
// same run for the ratio.
void BM_Decode100Posters_Downsampled(benchmark::State& state) {
    const auto& files = posters();
    ui::images::DecodeOptions o;
    // 220 x 330 points at scale 2. Against 1000 x 1500 that is a factor of 0.44 both ways, so the
    // shape is kept.
    o.targetPixelSize = ui::Size{440, 660};
    double ours = 0, plain = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (auto& f : files) {
            auto r = ui::images::decodeImage(reinterpret_cast<const std::uint8_t*>(f.data()), f.size(), o);
            // Keeps the cost of the last poster that decoded; a failed decode leaves the earlier
            // value.
            if (r.image) bytes = r.image->cost();
            benchmark::DoNotOptimize(r);
        }
        auto t1 = std::chrono::steady_clock::now();
        // The plain decode runs with the library's timer stopped, so the reported time and rate
        // belong to the downsampled decode alone. The separate clock readings supply both sides of
        // the ratio.
        state.PauseTiming();
        for (auto& f : files) benchmark::DoNotOptimize(plainDecode(f));
        auto t2 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        ours += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["posters_per_s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
    // A value of 2 means the plain decode took twice as long.
    state.counters["plain_over_ours"] = plain / ours;
    state.counters["bytes_per_poster"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Decode100Posters_Downsampled)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
