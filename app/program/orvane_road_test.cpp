// The live road as a newcomer drives it: the program in its window on a virtual display, driven by
// key presses sent to the X server, with pictures taken of the window along the way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/file_locations.h"
#include "platform/ui/window/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool haveTool(const char* name) { return !run(std::string("command -v ") + name).empty(); }

// The program, started in the background on the display; stopped with the object.
class Program {
public:
    Program(const std::string& display, const fs::path& root) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            unsetenv("WAYLAND_DISPLAY");
            // SDL's X11 and GL drivers keep what they opened for the process; the window host's
            // own leak checks run in its in-process tests.
            std::string asan = std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + " detect_leaks=0";
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
            std::string log = (root / "program.log").string();
            if (FILE* f = std::freopen(log.c_str(), "w", stdout)) (void)f;
            if (FILE* f = std::freopen(log.c_str(), "a", stderr)) (void)f;
            execl(ORVANE_PROGRAM, "Orvane", "--root", root.c_str(), "--quit-after", "240", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// How much a region of a picture varies (0 for one flat colour, about 0.3 for a test pattern).
double variation(const fs::path& picture, int x, int y, int w, int h) {
    std::string out = run("convert '" + picture.string() + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                          "+" + std::to_string(x) + "+" + std::to_string(y) +
                          " +repage -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null");
    return out.empty() ? -1 : std::atof(out.c_str());
}

// How far two pictures differ in a region (0 when equal).
double difference(const fs::path& a, const fs::path& b, int x, int y, int w, int h) {
    std::string crop = " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                       std::to_string(y) + " +repage ";
    // Each picture is cropped on its own (a crop outside the parentheses would apply to both).
    std::string out = run("convert \\( '" + a.string() + "'" + crop + "\\) \\( '" + b.string() + "'" + crop +
                          "\\) -compose difference -composite -colorspace gray -format '%[fx:mean]' info: 2>/dev/null");
    return out.empty() ? -1 : std::atof(out.c_str());
}

class Road {
public:
    Road(std::string display, fs::path pictures) : display_(std::move(display)), pictures_(std::move(pictures)) {}

    bool findWindow(std::chrono::seconds limit) {
        window_ = run("DISPLAY=" + display_ + " timeout " + std::to_string(limit.count()) +
                      " xdotool search --sync --name '^Orvane$' 2>/dev/null | head -n1");
        if (window_.empty()) return false;
        run("DISPLAY=" + display_ + " xdotool windowactivate --sync " + window_ + " 2>/dev/null");
        run("DISPLAY=" + display_ + " xdotool windowfocus --sync " + window_ + " 2>/dev/null");
        return true;
    }

    void key(const std::string& name) {
        run("DISPLAY=" + display_ + " xdotool key --clearmodifiers " + name);
        std::this_thread::sleep_for(400ms);  // the program reads the key on its next frame
    }

    fs::path grab(const std::string& name) {
        fs::path file = pictures_ / (name + ".png");
        run("DISPLAY=" + display_ + " import -window " + window_ + " '" + file.string() + "' 2>/dev/null");
        return file;
    }

    // Takes pictures until `done` holds for one (the program is a separate process: its screens
    // arrive in real time), within the limit.
    bool waitFor(const std::string& name, const std::function<bool(const fs::path&)>& done,
                 std::chrono::seconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (done(grab(name))) return true;
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

private:
    std::string display_;
    fs::path pictures_;
    std::string window_;
};

}  // namespace

namespace {

// The window is 1280 x 800; the middle of the picture is where a full-screen channel shows.
constexpr int kMidX = 440, kMidY = 250, kMidW = 400, kMidH = 300;
// The category column of the channel list (its buttons and titles; plain backdrop on the splash).
constexpr int kCategoriesX = 32, kCategoriesY = 76, kCategoriesW = 236, kCategoriesH = 240;
// Where the Movies channel's test pattern counts the seconds (clear of the overlay's controls).
constexpr int kCountX = 1000, kCountY = 300, kCountW = 170, kCountH = 250;

TEST(OrvaneLiveRoad, BrowseOpenWatchPauseAndGoBackWithTheKeyboard) {
    std::string xvfb = ui::VirtualDisplay::findXvfb();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (!haveTool("xdotool") || !haveTool("import") || !haveTool("convert"))
        GTEST_SKIP() << "xdotool or ImageMagick is not installed (Debian packages xdotool, imagemagick)";
    ui::VirtualDisplay display;
    ASSERT_TRUE(display.start(xvfb, "1280x800x24")) << "Xvfb did not start";
    foundation::TemporaryDirectory home;
    const fs::path pictures = fs::path(ORVANE_PICTURES_DIR) / "road";
    fs::create_directories(pictures);

    Program program(display.display(), home.path());
    Road road(display.display(), pictures);
    ASSERT_TRUE(road.findWindow(std::chrono::seconds(60))) << "no window appeared";

    // 1. The splash gives way to the channels of the demo source with their guide: the screen
    // turns from the first picture, shows the category column and settles (two pictures a second
    // apart agree).
    const fs::path splash = road.grab("0-splash");
    fs::path previous;
    ASSERT_TRUE(road.waitFor(
        "1-browse",
        [&](const fs::path& now) {
            fs::path kept = pictures / "1-browse-previous.png";
            // The category column is drawn (the first picture can be a window not yet drawn, and
            // the splash itself holds still for a while).
            bool settled = !previous.empty() && difference(splash, now, 0, 0, 1280, 800) > 0.02 &&
                           variation(now, kCategoriesX, kCategoriesY, kCategoriesW, kCategoriesH) > 0.08 &&
                           difference(previous, now, 0, 0, 1280, 800) < 0.002;
            fs::copy_file(now, kept, fs::copy_options::overwrite_existing);
            previous = kept;
            std::this_thread::sleep_for(750ms);
            return settled;
        },
        std::chrono::seconds(90)))
        << "the channel list never settled";
    fs::remove(pictures / "1-browse-previous.png");
    const fs::path browse = pictures / "1-browse.png";

    // 1b. The Menu key opens the focused row's context menu (the picture changes); Escape closes it
    // and the list is as it was, the row still focused.
    road.key("Menu");
    double opened = 0;
    ASSERT_TRUE(road.waitFor(
        "1-row-menu",
        [&](const fs::path& now) {
            opened = difference(browse, now, 0, 0, 1280, 800);
            return opened > 0.0005;
        },
        std::chrono::seconds(10)))
        << "the Menu key opened no menu";
    road.key("Escape");
    ASSERT_TRUE(road.waitFor(
        "1-row-menu-closed", [&](const fs::path& now) { return difference(browse, now, 0, 0, 1280, 800) < opened / 2; },
        std::chrono::seconds(10)))
        << "Escape did not close the row's menu";
    fs::remove(pictures / "1-row-menu-closed.png");

    // 2. Left moves the focus from the first channel to the category column (the picture
    // changes); Down twice goes to the third category, Movies, whose channel list follows; Right
    // goes to its channel.
    road.key("Left");
    ASSERT_TRUE(road.waitFor(
        "2-categories", [&](const fs::path& now) { return difference(browse, now, 0, 0, 1280, 800) > 0.0005; },
        std::chrono::seconds(10)))
        << "Left changed nothing";
    const fs::path categories = pictures / "2-categories.png";
    road.key("Down");
    road.key("Down");
    ASSERT_TRUE(road.waitFor(
        "2-movies", [&](const fs::path& now) { return difference(categories, now, 0, 0, 1280, 800) > 0.0005; },
        std::chrono::seconds(10)))
        << "Down changed nothing";
    const fs::path movies = pictures / "2-movies.png";
    road.key("Right");
    ASSERT_TRUE(road.waitFor(
        "2-movies-row", [&](const fs::path& now) { return difference(movies, now, 0, 0, 1280, 800) > 0.0005; },
        std::chrono::seconds(10)))
        << "Right changed nothing";

    // 3. Return plays the focused channel (a moving test pattern, over HTTP as MPEG-TS): the middle
    // of the window fills with it.
    road.key("Return");
    ASSERT_TRUE(road.waitFor(
        "3-playing", [&](const fs::path& now) { return variation(now, kMidX, kMidY, kMidW, kMidH) > 0.12; },
        std::chrono::seconds(40)))
        << "the channel never played in the window";
    std::this_thread::sleep_for(1000ms);
    road.grab("3-overlay");

    // 4. Space pauses: the picture stands still; Space again plays on.
    road.key("space");
    std::this_thread::sleep_for(1500ms);
    fs::path paused = road.grab("4-paused");
    std::this_thread::sleep_for(1000ms);
    fs::path pausedLater = road.grab("4-paused-later");
    const double still = difference(paused, pausedLater, kCountX, kCountY, kCountW, kCountH);
    EXPECT_LT(still, 0.002) << "Space did not pause";
    road.key("space");
    std::this_thread::sleep_for(1500ms);
    fs::path resumed = road.grab("5-resumed");
    EXPECT_TRUE(road.waitFor(
        "5-resumed-later",
        [&](const fs::path& now) { return difference(resumed, now, kCountX, kCountY, kCountW, kCountH) > 0.01; },
        std::chrono::seconds(10)))
        << "Space did not play on";
    fs::remove(pausedLater);

    // 5. Escape goes back to the channels: the middle of the window is the list's plain backdrop
    // again, not the picture (the guide's texts may have moved on since the first picture).
    road.key("Escape");
    road.key("Escape");
    EXPECT_TRUE(road.waitFor(
        "6-back", [&](const fs::path& now) { return variation(now, kMidX, kMidY, kMidW, kMidH) < 0.06; },
        std::chrono::seconds(15)))
        << "Escape did not go back to the channel list";
    EXPECT_TRUE(program.running()) << "the program ended on the road";
}

}  // namespace
