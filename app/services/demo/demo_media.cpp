/*
 * Makes the demo's looping streams and logos by running ffmpeg once for the stream and once for
 * the logo of each channel. prepare() first compares the stamp and looks for the files, and does
 * nothing when all is in place. Otherwise it removes the stamp, makes every channel again and
 * writes the stamp last, so a stamp on disk means that a whole run finished.
 */
#include "app/services/demo/demo_media.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/oslog/logger.h"

extern char** environ;

namespace orvane::demo {
namespace fs = std::filesystem;

namespace {

const oslog::Logger& logger() {
    static const oslog::Logger log("com.Orvane.iptv", "Demo");
    return log;
}

constexpr const char* kStampName = "stamp.txt";
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A file that cannot be opened reads as an empty string. That never equals the stamp text, so a
// missing stamp counts as not prepared.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string lastLines(const std::string& text, std::size_t count) {
    std::size_t pos = text.size();
    while (count-- > 0 && pos > 0) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) return text;
    }
    return text.substr(pos + 1);
}

// Runs the ffmpeg tool with `args` (no shell in between), its output going to `logFile`.
void runTool(const std::vector<std::string>& args, const fs::path& logFile) {
    // The pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no real input, ffmpeg cannot wait for keys or take them from the program's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The log is emptied on each run, so it holds the output of the latest command only.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to follow the line above: standard error is pointed at whatever standard output is at
    // this moment, which is then the log file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so the message is made from that value and not
    // from errno.
    if (spawned != 0) {
        throw DemoMedia::Error("The ffmpeg tool could not be started (" + std::string(std::strerror(spawned)) +
                               "); install the ffmpeg package to make the demo streams.");
    }
    int status = 0;
    // A signal can interrupt the wait before the tool has ended, so it is started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool ended by a signal counts as a failure, just like one with a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw DemoMedia::Error("The ffmpeg tool failed making the demo streams: " + lastLines(readAll(logFile), 5));
}

// The channel's name and a running clock over the picture, when the font is there.
std::string overlay(const DemoChannel& channel) {
    // "null" is ffmpeg's filter that passes pictures through unchanged, so the stream is still
    // made without the font.
    if (!fs::exists(kFontFile)) return "null";
    // The name stands between single quotes in the filter text, so channel names must not contain
    // one. The colon in the clock's format is escaped because ffmpeg separates filter options with
    // colons.
    return std::string("drawtext=fontfile=") + kFontFile + ":text='" + channel.name +
           "':fontcolor=white:fontsize=36:box=1:boxcolor=black@0.6:boxborderw=10:x=(w-text_w)/2:y=24,"
           "drawtext=fontfile=" +
           kFontFile +
           ":text='%{pts\\:hms}':fontcolor=white:fontsize=28:box=1:boxcolor=black@0.6:boxborderw=8:"
           "x=(w-text_w)/2:y=h-text_h-24";
}

}  // namespace

DemoMedia::DemoMedia(fs::path folder) : folder_(std::move(folder)) {}

fs::path DemoMedia::segment(const DemoChannel& channel, int index) const {
    return folder_ / channel.id / ("seg" + std::to_string(index) + ".ts");
}
fs::path DemoMedia::loopFile(const DemoChannel& channel) const { return folder_ / channel.id / "loop.ts"; }
fs::path DemoMedia::logo(const DemoChannel& channel) const { return folder_ / channel.id / "logo.png"; }

// A change to the loop or segment length, or to a channel's id, picture, tone, logo colour or
// delivery, gives a different text and so makes prepare() run again.
std::string DemoMedia::stampText() const {
    std::ostringstream s;
    s << "orvane demo media 1 " << loopSeconds << ' ' << segmentSeconds << '\n';
    for (const auto& c : demoChannels())
        s << c.id << ' ' << c.picture << ' ' << c.toneHz << ' ' << c.logoColour << ' ' << int(c.delivery) << '\n';
    return s.str();
}

bool DemoMedia::isPrepared() const {
    std::error_code ec;
    if (readAll(folder_ / kStampName) != stampText()) return false;
    for (const auto& c : demoChannels()) {
        // With an error code passed in, a path that cannot be examined counts as missing instead
        // of throwing.
        if (!fs::exists(logo(c), ec)) return false;
        if (c.delivery == DemoChannel::Delivery::ts) {
            if (!fs::exists(loopFile(c), ec)) return false;
        } else {
            for (int i = 0; i < segmentCount; ++i)
                if (!fs::exists(segment(c, i), ec)) return false;
        }
    }
    return true;
}

void DemoMedia::prepare() const {
    if (isPrepared()) return;
    fs::create_directories(folder_);
    // Removed before any file is touched: if a run fails halfway, no stamp is left and the next
    // call starts over.
    fs::remove(folder_ / kStampName);
    // One missing file is enough to have all channels made again. An Error thrown here skips the
    // stamp below.
    for (const auto& c : demoChannels()) makeChannel(c);
    std::ofstream(folder_ / kStampName, std::ios::binary | std::ios::trunc) << stampText();
    logger().info("Made the demo streams in %s", folder_.string());
}

void DemoMedia::makeChannel(const DemoChannel& c) const {
    const fs::path dir = folder_ / c.id;
    fs::create_directories(dir);
    const fs::path log = dir / "ffmpeg.log";
    // Both sources run without end, so this limit is what stops the loop at 10 seconds.
    const std::string seconds = std::to_string(loopSeconds);
    // The pictures run at 25 a second, so 2 * 25 = 50 frames puts a key frame every 2 seconds.
    // Segments can be cut only at key frames. The same value as minimum, with scene detection off,
    // keeps extra ones out.
    const std::string gop = std::to_string(segmentSeconds * 25);

    std::vector<std::string> args = {
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        c.picture,
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=" + std::to_string(c.toneHz) + ":sample_rate=48000",
        "-t",
        seconds,
        "-vf",
        overlay(c),
        "-c:v",
        "libx264",
        "-preset",
        "veryfast",
        "-profile:v",
        "main",
        "-pix_fmt",
        "yuv420p",
        "-g",
        gop,
        "-keyint_min",
        gop,
        "-sc_threshold",
        "0",
        "-c:a",
        "aac",
        "-b:a",
        "96k",
        "-ac",
        "2",
    };
    if (c.delivery == DemoChannel::Delivery::ts) {
        args.insert(args.end(), {"-f", "mpegts", loopFile(c).string()});
    } else {
        // Ten seconds cut every 2 gives seg0.ts to seg4.ts, the names segment() builds. Timestamps
        // are not reset, so they run on from one segment to the next.
        args.insert(args.end(), {"-f", "segment", "-segment_time", std::to_string(segmentSeconds), "-segment_format",
                                 "mpegts", "-reset_timestamps", "0", (dir / "seg%d.ts").string()});
    }
    runTool(args, log);

    // A square logo: the channel's colour with its initial.
    std::string initial = c.name.substr(c.name.rfind(' ') + 1, 1);
    std::string logoFilter = fs::exists(kFontFile)
                                 ? std::string("drawtext=fontfile=") + kFontFile + ":text='" + initial +
                                       "':fontcolor=white:fontsize=160:x=(w-text_w)/2:y=(h-text_h)/2"
                                 : "null";
    // One frame is enough for a picture. Without the font it is a plain coloured square.
    runTool({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=" + c.logoColour + ":s=256x256",
             "-frames:v", "1", "-vf", logoFilter, logo(c).string()},
            log);
}

}  // namespace orvane::demo
