#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/foundation/crash_reporter.h"
#include "platform/foundation/json_value.h"

namespace orvane {

// Memory breadcrumbs for crash reports: the process's physical footprint and the number of in-app
// engines alive. Callable from any thread.
class MemoryDiagnostics {
public:
    MemoryDiagnostics() = delete;

    // Held by every in-app engine while it lives, so the count equals the engines alive.
    class EngineToken {
    public:
        EngineToken();
        ~EngineToken();
        EngineToken(const EngineToken&) = delete;
        EngineToken& operator=(const EngineToken&) = delete;
    };

    static std::int64_t liveEngineCount();

    // Adds a "memory" breadcrumb with the caller's data plus "footprint_mb" (whole MiB, -1 when it
    // cannot be measured) and "live_engines", which replace entries of those names.
    static void addBreadcrumb(std::string_view message, BreadcrumbLevel level,
                              std::map<std::string, foundation::JSONValue> data = {});

    // Bytes of memory the process holds in RAM or swap that no file backs (anonymous and shared
    // memory plus swapped-out pages), from /proc/self/status; nothing when it cannot be read.
    static std::optional<std::int64_t> physicalFootprintBytes();
    // Replaces the measurement (tests); nullptr restores it.
    static void setFootprintProviderForTesting(std::function<std::optional<std::int64_t>()> provider);
};

}  // namespace orvane
