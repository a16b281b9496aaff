/*
 * Logs runtime complaints; stderr is warn's fallback when logging throws, and fatal's second copy
 * before aborting.
 */
#include "platform/dispatch/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/oslog/logger.h"

namespace dispatch::detail {

namespace {
const oslog::Logger& logger() {
    // Never deleted, so threads still running during static destruction can log.
    static const oslog::Logger* log = new oslog::Logger("dispatch", "runtime");
    return *log;
}
}  // namespace

void warn(std::string_view message) noexcept {
    try {
        logger().error(message);
    } catch (...) {
        // The view may lack a terminating NUL, so its size bounds the print.
        std::fprintf(stderr, "[dispatch] %.*s\n", static_cast<int>(message.size()), message.data());
    }
}

void fatal(std::string_view message) noexcept {
    try {
        logger().fault(message);
    } catch (...) {
    }
    std::fprintf(stderr, "[dispatch] fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace dispatch::detail
