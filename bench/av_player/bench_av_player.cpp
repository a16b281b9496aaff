// Time from replaceCurrentItem to the first presented frame on a local live HLS stream (a
// loopback server, TS segments of 1 s, 720p H.264 and AAC), against mpv (`--vo=null`) opening the
// same stream in the same run until its first frame (`--frames=1`, which includes starting the
// process). Reports both and the ratio. Also: how fast the player deciphers AES-128 segments (one
// of those segments, enciphered by the openssl tool), in MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/av/hls/hls_crypto.h"
#include "platform/av/player/av_player.h"
#include "platform/av/video_output.h"
#include "platform/network/testing/http_test_server.h"

namespace {

using namespace std::chrono_literals;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// Mean times in seconds, carried from one benchmark to another. The player's is written first,
// because benchmarks run in the order they are registered, and zero means it has not run.
double gPlayerSeconds = 0;
double gMpvSeconds = 0;

std::string readFile(const std::filesystem::path& p) {
    // Binary mode keeps segment bytes unchanged. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A live stream: the segments of a generated clip, listed without ENDLIST.
struct Stream {
    std::filesystem::path dir;
    HTTPTestServer server;
    std::string url;
    // Generates the clip, then loads its segments and playlist into the server's responses, so
    // requests are answered from memory. The folder is kept because the deciphering benchmark
    // reads a segment from it.
    Stream() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-player-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        dir = ::mkdtemp(buf.data());
        // A key frame every 30 frames at 30 fps allows a cut each second, so 12 s give about 12
        // segments, and a list size of 0 keeps them all in the playlist.
        std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=12 -f lavfi -i "
            "sine=duration=12 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -f hls -hls_time 1 "
            "-hls_list_size 0 " +
            (dir / "index.m3u8").string();
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make the stream\n");
        std::string playlist;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name == "index.m3u8") {
                playlist = readFile(e.path());
                auto end = playlist.find("#EXT-X-ENDLIST");
                // Cuts from the end marker onwards; with the marker left in, the playlist would
                // describe a finished recording.
                if (end != std::string::npos) playlist.resize(end);
            } else {
                // The path is the bare file name, which is how the playlist refers to its segments
                // relative to its own address.
                server.setResponse("/" + name, HTTPTestResponse::text(readFile(e.path()), 200, "video/mp2t"));
            }
        }
        server.setResponse("/index.m3u8", HTTPTestResponse::text(playlist, 200, "application/vnd.apple.mpegurl"));
        url = server.baseURL() + "/index.m3u8";
    }
    ~Stream() {
        // The server stops before its folder is removed.
        server.stop();
        std::error_code ec;
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

Stream& stream() {
    // Built by whichever benchmark asks first and shared by the rest, so call it before a timed
    // loop.
    static Stream s;
    return s;
}

void BM_PlayerFirstFrame(benchmark::State& state) {
    auto& s = stream();
    // One player serves all iterations, while the sink and item are new each time, so the
    // displayed count starts from zero.
    auto player = av::AVPlayer::create();
    double total = 0;
    for (auto _ : state) {
        auto sink = std::make_shared<av::NullVideoOutput>();
        player->setVideoOutput(sink);
        auto item = av::AVPlayerItem::create(*foundation::URL::fromString(s.url));
        auto start = std::chrono::steady_clock::now();
        player->replaceCurrentItem(item);
        player->playImmediately(1);
        // Ends on the first displayed frame or on failure. Polling every 200 microseconds can add
        // about that much to the result.
        while (sink->displayedCount() == 0 && item->status() != av::AVPlayerItemStatus::failed)
            std::this_thread::sleep_for(200us);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (item->status() == av::AVPlayerItemStatus::failed) state.SkipWithError("the item failed");
        // Only this span is reported, so creating the item and the clean-up below are left out.
        state.SetIterationTime(seconds);
        total += seconds;
        player->pause();
        player->replaceCurrentItem(nullptr);
        // Waits for the old item's work to end, so that it does not run into the next measurement.
        player->waitUntilIdle();
    }
    gPlayerSeconds = total / double(state.iterations());
    state.counters["first_frame_ms"] = gPlayerSeconds * 1000;
}
BENCHMARK(BM_PlayerFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MpvFirstFrame(benchmark::State& state) {
    auto& s = stream();
    // The quotes keep the shell from interpreting characters in the address.
    std::string cmd = "mpv --no-config --really-quiet --vo=null --ao=null --frames=1 '" + s.url + "' >/dev/null 2>&1";
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("mpv failed (is it installed?)");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    gMpvSeconds = total / double(state.iterations());
    state.counters["first_frame_ms"] = gMpvSeconds * 1000;
    // Below 1 the player was faster: 50 ms against 200 ms gives 0.25. It is left out when the
    // player benchmark has not run.
    if (gPlayerSeconds > 0) state.counters["player_over_mpv"] = gPlayerSeconds / gMpvSeconds;
}
BENCHMARK(BM_MpvFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Enciphers one segment with openssl, then times deciphering it in memory and compares the result
// with the original.
void BM_DecryptAES128Segment(benchmark::State& state) {
    auto& s = stream();
    const std::string clear = (s.dir / "index1.ts").string(), sealed = (s.dir / "index1.ts.aes").string();
    std::string cmd =
        "openssl enc -aes-128-cbc -K 000102030405060708090a0b0c0d0e0f -iv "
        "0f0e0d0c0b0a09080706050403020100 -in " +
        clear + " -out " + sealed;
    if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("openssl failed");
        return;
    }
    // CBC padding makes this 1 to 16 bytes longer than the clear segment: 1880 bytes become 1888.
    // The comparison at the end therefore also checks that the padding was removed.
    const std::string cipher = readFile(sealed);
    const std::string expected = readFile(clear);
    av::hls::AESBlock key{}, iv{};
    // Has to give the same bytes as the hex strings in the command: the key counts up from 0 and
    // the vector down from 15, so index 3 holds 3 and 12.
    for (std::size_t i = 0; i < 16; ++i) {
        key[i] = std::uint8_t(i);
        iv[i] = std::uint8_t(15 - i);
    }
    std::string bytes;
    for (auto _ : state) {
        state.PauseTiming();
        // Deciphering overwrites the buffer, so each iteration needs the enciphered bytes again;
        // the copy is made with the timer paused.
        bytes = cipher;
        state.ResumeTiming();
        if (!av::hls::decryptAES128(bytes, key, iv)) state.SkipWithError("did not decipher");
        benchmark::DoNotOptimize(bytes.data());
    }
    // Checks the result of the last iteration, outside the timing.
    if (bytes != expected) state.SkipWithError("deciphered to other bytes");
    // Throughput counts enciphered bytes, padding included. At 250000 bytes, 1000 iterations in
    // 0.5 s are 250 MB, or 500 MB/s.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(cipher.size()));
    state.counters["segment_kB"] = double(cipher.size()) / 1000;
    state.counters["MB_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(cipher.size()) / 1e6, benchmark::Counter::kIsRate);
}
// No iteration count is fixed, so the library repeats this short operation until the timing is
// steady enough.
BENCHMARK(BM_DecryptAES128Segment)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
