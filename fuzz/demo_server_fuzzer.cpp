// Paths the demo server is asked for. The first byte picks a prefix put before the rest of the
// input ("/logos/<id>", "/hls/<id>/", "/ts/", nothing, ...) so the fuzzer reaches the routes that
// read files with a channel id it could not guess.
//
// The media folder holds every file the server may send, each marked with its own path, and
// beside it, outside the folder, a file the server must never send. Every answer is 200, with a
// body that is exactly one of the media files (or a generated text), or a 404.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/services/demo/demo_channels.h"
#include "app/services/demo/demo_media.h"
#include "app/services/demo/demo_server.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using orvane::demo::DemoChannel;
using orvane::demo::DemoMedia;
using orvane::demo::DemoServer;

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_demo_server", what); }

constexpr std::string_view kSecret = "outside the media folder\n";

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Fixture {
    fs::path root;
    std::shared_ptr<DemoServer> server;
    std::set<std::string> files;  // the bodies the server may send from disk

    Fixture() {
        root = fs::temp_directory_path() / ("orvane-fuzz-demo-" + std::to_string(::getpid()));
        fs::create_directories(root / "media");
        DemoMedia media(root / "media");
        auto add = [&](const fs::path& path) {
            std::string text = "media file " + path.lexically_relative(root).string() + "\n";
            write(path, text);
            files.insert(text);
        };
        for (const DemoChannel& c : orvane::demo::demoChannels()) {
            add(media.logo(c));
            add(media.loopFile(c));
            for (int i = 0; i < DemoMedia::segmentCount; ++i) add(media.segment(c, i));
        }
        // What a path that climbs out of the folder, or names a file the layout has not, would find.
        write(root / "secret.txt", kSecret);
        write(root / "media" / "secret.txt", kSecret);
        write(root / "media" / "news" / "secret.ts", kSecret);
        write(root / "logo.png", kSecret);
        server = DemoServer::make(std::move(media));
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fixture().root, ignored);
        });
    }

    static Fixture& fixture() {
        static Fixture* f = new Fixture();
        return *f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = Fixture::fixture();
    fuzz::Input in(data, size);
    std::uint8_t options = in.byte();
    const auto& channels = orvane::demo::demoChannels();
    const std::string id = channels[(options >> 3) % channels.size()].id;
    std::string path;
    switch (options & 7) {
        case 0:
            break;
        case 1:
            path = "/logos/" + id;
            break;
        case 2:
            path = "/hls/" + id + "/";
            break;
        case 3:
            path = "/ts/" + id;
            break;
        case 4:
            path = "/hls/";
            break;
        case 5:
            path = "/logos/";
            break;
        case 6:
            path = "/hls/" + id;
            break;
        default:
            path = "/";
            break;
    }
    path += in.rest();

    DemoServer::Answer answer = f.server->answer(path);
    check(answer.body.find(kSecret) == std::string::npos, "a file outside the media layout was sent");
    check(answer.status == 200 || answer.status == 404, "an answer that is neither 200 nor 404");
    if (answer.status == 200) {
        if (answer.contentType == "image/png" || answer.contentType == "video/mp2t")
            check(f.files.count(answer.body) == 1, "a file body that is not one of the media files");
        else
            check(answer.contentType == "audio/x-mpegurl" || answer.contentType == "application/xml" ||
                      answer.contentType == "application/vnd.apple.mpegurl",
                  "a 200 of an unknown content type");
    } else {
        check(answer.contentType == "text/plain", "a 404 that is not plain text");
    }
    return 0;
}
