/*
 * Counts live engine tokens, measures the process's memory and joins both into a crash-report
 * breadcrumb. Constructing and destroying tokens moves a process-wide counter under one mutex,
 * while a second mutex guards the replaceable footprint provider. The two mutexes are not held
 * together, so they need no lock order.
 */
#include "app/services/foundation/memory_diagnostics.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace orvane {

namespace {
std::mutex countLock;
std::int64_t liveEngines = 0;

std::mutex providerLock;
std::function<std::optional<std::int64_t>()> footprintProvider;
}  // namespace

MemoryDiagnostics::EngineToken::EngineToken() {
    std::lock_guard guard(countLock);
    ++liveEngines;
}

MemoryDiagnostics::EngineToken::~EngineToken() {
    std::lock_guard guard(countLock);
    --liveEngines;
}

std::int64_t MemoryDiagnostics::liveEngineCount() {
    std::lock_guard guard(countLock);
    return liveEngines;
}

std::optional<std::int64_t> MemoryDiagnostics::physicalFootprintBytes() {
    std::ifstream status("/proc/self/status");
    if (!status) return std::nullopt;
    std::int64_t kib = 0;
    int found = 0;
    std::string line;
    while (std::getline(status, line)) {
        for (const char* field : {"RssAnon:", "RssShmem:", "VmSwap:"}) {
            if (line.rfind(field, 0) != 0) continue;
            std::istringstream value(line.substr(std::string_view(field).size()));
            std::int64_t n = 0;
            if (value >> n) {
                // The fields add up in KiB: values of 300, 20 and 0 give 320, returned as 327680
                // bytes.
                kib += n;
                ++found;
            }
        }
    }
    // Tells a true total of zero from a file in which none of the fields could be read.
    if (found == 0) return std::nullopt;
    return kib * 1024;
}

void MemoryDiagnostics::setFootprintProviderForTesting(std::function<std::optional<std::int64_t>()> provider) {
    std::lock_guard guard(providerLock);
    footprintProvider = std::move(provider);
}

void MemoryDiagnostics::addBreadcrumb(std::string_view message, BreadcrumbLevel level,
                                      std::map<std::string, foundation::JSONValue> data) {
    std::function<std::optional<std::int64_t>()> provider;
    {
        // The provider is copied under the lock and called after its release, so it may itself
        // call the setter without deadlocking.
        std::lock_guard guard(providerLock);
        provider = footprintProvider;
    }
    const auto bytes = provider ? provider() : physicalFootprintBytes();
    // The shift rounds down to whole MiB: 1572863 bytes give 1.
    data["footprint_mb"] = bytes ? (*bytes >> 20) : std::int64_t(-1);
    data["live_engines"] = liveEngineCount();
    Breadcrumb crumb;
    crumb.level = level;
    crumb.category = "memory";
    crumb.message = std::string(message);
    crumb.data = std::move(data);
    CrashReporter::shared()->addBreadcrumb(crumb);
}

}  // namespace orvane
