/*
 * Turns the command line arguments into a LaunchOptions value in one pass from left to right. An
 * option with a value pulls in the next argument, and the first argument that cannot be read ends
 * the pass with a LaunchOptionsError. A repeated option overwrites its earlier value.
 */
#include "app/program/launch_options.h"

#include <cmath>
#include <cstdlib>

namespace orvane {

LaunchOptions parseLaunchOptions(std::span<const std::string> arguments) {
    LaunchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Moves i onto the value, so the loop does not read it as an option; call it once per
        // option. It takes whatever follows: "--root --headless" names a folder "--headless".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw LaunchOptionsError(a + " needs a value");
            return arguments[++i];
        };
        if (a == "--help" || a == "-h") {
            // Parsing goes on, so a bad argument after "--help" still throws.
            options.help = true;
        } else if (a == "--headless") {
            options.headless = true;
        } else if (a == "--root") {
            const std::string& dir = value();
            if (dir.empty()) throw LaunchOptionsError("--root needs a folder");
            // Resolved now, so a later change of the working folder does not move it.
            options.root = std::filesystem::absolute(dir);
        } else if (a == "--picture") {
            const std::string& file = value();
            if (file.empty()) throw LaunchOptionsError("--picture needs a file name");
            options.picture = std::filesystem::absolute(file);
        } else if (a == "--quit-after") {
            const std::string& text = value();
            char* end = nullptr;
            double seconds = std::strtod(text.c_str(), &end);
            // strtod leaves end at the first character it could not use, so "5s" is refused. An
            // empty text also ends at '\0' and needs its own test, and strtod accepts "inf" and
            // "nan", which isfinite rejects.
            if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0)
                throw LaunchOptionsError("--quit-after needs a number of seconds above 0, not \"" + text + "\"");
            options.quitAfter = seconds;
        } else {
            throw LaunchOptionsError("unknown option \"" + a + "\"");
        }
    }
    return options;
}

}  // namespace orvane
