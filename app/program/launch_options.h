#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace orvane {

// What the command line asks of the program.
struct LaunchOptions {
    std::optional<std::filesystem::path> root;     // --root DIR: every file of the app under DIR
    bool headless = false;                         // --headless: no window
    std::optional<std::filesystem::path> picture;  // --picture FILE: a PNG of the first screen, then quit
    std::optional<double> quitAfter;               // --quit-after SECONDS
    bool help = false;                             // --help

    static constexpr const char* usage =
        "Usage: Orvane [--root DIR] [--headless] [--picture FILE.png] [--quit-after SECONDS]\n"
        "  --root DIR          keep all of the app's settings, caches and data under DIR\n"
        "  --headless          run without a window\n"
        "  --picture FILE.png  write a picture of the first screen once the demo source is loaded, then quit\n"
        "  --quit-after SECS   quit after that many seconds\n";
};

class LaunchOptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. Throws LaunchOptionsError saying what is wrong.
LaunchOptions parseLaunchOptions(std::span<const std::string> arguments);

}  // namespace orvane
