/*
 * Gives guide tests a private folder and minimal guide records whose times are plain Unix seconds.
 * The builders set only a few fields and derive the id or display name from the arguments, so a
 * test can predict both.
 */
#pragma once

// Shared helpers of the guide tests: a temporary folder, programme and channel builders.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/services/guide/xmltv_model.h"
#include "platform/dispatch/clock.h"

namespace orvane::testing {

// The virtual clock's wall time at start: 2024-01-01 00:00:00 UTC.
inline constexpr std::int64_t t0 = 1704067200;

inline foundation::Date at(std::int64_t unixSeconds) {
    return foundation::Date::fromTimeIntervalSince1970(static_cast<double>(unixSeconds));
}

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        // The process id and counter keep parallel runs and several folders in one run apart;
        // remove_all then clears leftovers of an earlier process with the same id.
        path_ = std::filesystem::temp_directory_path() /
                ("orvane_guide_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline XMLTVChannel channel(std::string id, std::string name = {}) {
    XMLTVChannel c;
    c.id = std::move(id);
    c.displayName = name.empty() ? c.id : std::move(name);
    return c;
}

inline XMLTVProgram program(std::string channelId, std::int64_t start, std::int64_t end, std::string title = "T") {
    XMLTVProgram p;
    p.channelId = std::move(channelId);
    // Reads p.channelId because the parameter has been moved from; channel "a" at t0 gives
    // "a_1704067200".
    p.id = p.channelId + "_" + std::to_string(start);
    p.title = std::move(title);
    p.startTime = at(start);
    p.endTime = at(end);
    return p;
}

}  // namespace orvane::testing
