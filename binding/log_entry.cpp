#include "binding/log_entry.h"

#include <regex>

namespace tesmora {

std::string_view toString(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "debug";
        case LogLevel::notice:
            return "notice";
        case LogLevel::warning:
            return "warning";
        case LogLevel::error:
            return "error";
    }
    return "debug";
}

std::optional<LogLevel> logLevelFromRaw(std::int32_t raw) {
    switch (raw) {
        case 0:
            return LogLevel::debug;
        case 2:
            return LogLevel::notice;
        case 3:
            return LogLevel::warning;
        case 4:
            return LogLevel::error;
        default:
            return std::nullopt;
    }
}

std::string redactLogMessage(std::string_view message) {
    static const std::regex userInfo(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/\s@?#]+@)");
    static const std::regex queryItem(R"(([?&;](?:username|password)=)[^&\s#"'<>]*)", std::regex::icase);
    static const std::regex xtreamPath(R"((/(?:live|movie|series|timeshift)/)[^/\s?#]+/[^/\s?#]+/)", std::regex::icase);
    // Cheap exits: most lines hold no address at all.
    if (message.find('/') == std::string_view::npos && message.find('=') == std::string_view::npos)
        return std::string(message);
    std::string out(message);
    out = std::regex_replace(out, userInfo, "$1<redacted>@");
    out = std::regex_replace(out, queryItem, "$1<redacted>");
    out = std::regex_replace(out, xtreamPath, "$1<redacted>/<redacted>/");
    return out;
}

}  // namespace tesmora
