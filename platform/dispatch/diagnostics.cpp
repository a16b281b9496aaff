#include "platform/dispatch/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/thread.h"

namespace dispatch::detail {

void warn(std::string_view message) noexcept {
    try {
        std::string thread = currentThreadName();
        std::fprintf(stderr, "[dispatch] [%s] %.*s\n", thread.c_str(), static_cast<int>(message.size()),
                     message.data());
    } catch (...) {
        std::fprintf(stderr, "[dispatch] %.*s\n", static_cast<int>(message.size()), message.data());
    }
}

void fatal(std::string_view message) noexcept {
    std::fprintf(stderr, "[dispatch] fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace dispatch::detail
