#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/oslog/log_format.h"

namespace oslog {

// Log levels, lowest first. "notice" is the default level (what `log` writes).
enum class Level { debug, info, notice, error, fault };

struct LevelName {
    Level level;
    std::string_view raw;
};
inline constexpr LevelName kLevelNames[] = {
    {Level::debug, "debug"}, {Level::info, "info"},   {Level::notice, "notice"},
    {Level::error, "error"}, {Level::fault, "fault"},
};
constexpr std::string_view toRaw(Level level) {
    for (const auto& entry : kLevelNames)
        if (entry.level == level) return entry.raw;
    return {};
}
constexpr std::optional<Level> levelFromRaw(std::string_view raw) {
    for (const auto& entry : kLevelNames)
        if (entry.raw == raw) return entry.level;
    return std::nullopt;
}

// A logger for one subsystem and category. Cheap to copy; safe to use from any thread.
//
// Every line goes through the redaction step before it is written (see redaction.h), then to stderr
// as "<local time> <thread id> <level> [<subsystem>:<category>] <text>", one line per event (line
// breaks inside a text are written as "\n"), and to every active CaptureScope.
//
// Debug lines are dropped unless debug output is on for the logger's subsystem and category (see
// setDebugEnabled) or a capture asks for them.
//
// The calls with values take a printf-style format ("%s", "%ld", "%.3f"; see log_format.h); the calls
// with a text alone write it as it stands, percent signs included.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Whether a line of this level would be written or captured at all. Lets a caller skip building
    // an expensive debug text.
    bool isEnabled(Level level) const;

    void log(Level level, std::string_view message) const;

    void debug(std::string_view message) const { log(Level::debug, message); }
    void trace(std::string_view message) const { log(Level::debug, message); }
    void info(std::string_view message) const { log(Level::info, message); }
    void notice(std::string_view message) const { log(Level::notice, message); }
    void log(std::string_view message) const { log(Level::notice, message); }
    void warning(std::string_view message) const { log(Level::error, message); }
    void error(std::string_view message) const { log(Level::error, message); }
    void critical(std::string_view message) const { log(Level::fault, message); }
    void fault(std::string_view message) const { log(Level::fault, message); }

    template <class... Args>
    requires(sizeof...(Args) > 0) void debug(std::string_view fmt, const Args&... args) const {
        logFormat(Level::debug, fmt, args...);
    }
    template <class... Args>
    requires(sizeof...(Args) > 0) void info(std::string_view fmt, const Args&... args) const {
        logFormat(Level::info, fmt, args...);
    }
    template <class... Args>
    requires(sizeof...(Args) > 0) void notice(std::string_view fmt, const Args&... args) const {
        logFormat(Level::notice, fmt, args...);
    }
    template <class... Args>
    requires(sizeof...(Args) > 0) void log(std::string_view fmt, const Args&... args) const {
        logFormat(Level::notice, fmt, args...);
    }
    template <class... Args>
    requires(sizeof...(Args) > 0) void warning(std::string_view fmt, const Args&... args) const {
        logFormat(Level::error, fmt, args...);
    }
    template <class... Args>
    requires(sizeof...(Args) > 0) void error(std::string_view fmt, const Args&... args) const {
        logFormat(Level::error, fmt, args...);
    }
    template <class... Args>
    requires(sizeof...(Args) > 0) void fault(std::string_view fmt, const Args&... args) const {
        logFormat(Level::fault, fmt, args...);
    }

    template <class... Args>
    void logFormat(Level level, std::string_view fmt, const Args&... args) const {
        if (isEnabled(level)) log(level, format(fmt, args...));
    }

private:
    std::string subsystem_;
    std::string category_;
};

// Debug output switches. At start they come from the environment variable ORVANE_LOG_DEBUG: "1"
// (or "all", "true", "yes") turns debug lines on everywhere; otherwise it is a comma-separated list
// of "<subsystem>" or "<subsystem>:<category>" entries.
void setDebugEnabled(bool enabled);  // everywhere
void setDebugEnabled(std::string_view subsystem, bool enabled);
void setDebugEnabled(std::string_view subsystem, std::string_view category, bool enabled);
bool isDebugEnabled(std::string_view subsystem, std::string_view category);
// Drops every switch set in code and reads the environment again.
void resetDebugSwitches();

// What the program prints (the counterpart of a plain `print`): the text and a line break to stdout,
// redacted and seen by captures like every log line.
void print(std::string_view text);

}  // namespace oslog
