#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmora {

// libvlc's log levels, by libvlc's own numbering.
enum class LogLevel : std::int32_t { debug = 0, notice = 2, warning = 3, error = 4 };

std::string_view toString(LogLevel level);
std::optional<LogLevel> logLevelFromRaw(std::int32_t raw);

struct LogEntry {
    LogLevel level = LogLevel::debug;
    std::string message;  // already redacted
    std::optional<std::string> module;
    bool operator==(const LogEntry&) const = default;
};

// Stream addresses carry portal credentials; no libvlc line leaves the binding with them. Hides the
// user info of URLs, the values of username= and password= query items, and the user and password
// path segments of Xtream-style addresses (/live/<user>/<pass>/..., likewise movie, series and
// timeshift).
std::string redactLogMessage(std::string_view message);

}  // namespace tesmora
