#include "platform/oslog/logger.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "platform/oslog/log_sink.h"
#include "platform/oslog/redaction.h"

namespace oslog {
namespace {

// ---- debug switches ----

std::string switchKey(std::string_view subsystem, std::string_view category) {
    std::string key(subsystem);
    key += '\x1f';
    key += category;
    return key;
}

struct DebugSwitches {
    std::shared_mutex mutex;
    bool everywhere = false;
    std::set<std::string, std::less<>> subsystems;
    std::set<std::string, std::less<>> categories;  // switchKey(subsystem, category)
    std::atomic<bool> anyOn{false};

    DebugSwitches() { readEnvironment(); }

    void readEnvironment() {
        everywhere = false;
        subsystems.clear();
        categories.clear();
        const char* env = std::getenv("ORVANE_LOG_DEBUG");
        std::string_view value = env ? env : "";
        if (value == "1" || value == "all" || value == "true" || value == "yes" || value == "*") {
            everywhere = true;
        } else if (!value.empty() && value != "0" && value != "false" && value != "no") {
            while (!value.empty()) {
                auto comma = value.find(',');
                auto entry = value.substr(0, comma);
                value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
                while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
                while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
                if (entry.empty()) continue;
                auto colon = entry.find(':');
                if (colon == std::string_view::npos)
                    subsystems.emplace(entry);
                else
                    categories.insert(switchKey(entry.substr(0, colon), entry.substr(colon + 1)));
            }
        }
        refresh();
    }

    void refresh() { anyOn.store(everywhere || !subsystems.empty() || !categories.empty(), std::memory_order_release); }
};

DebugSwitches& switches() {
    static DebugSwitches* s = new DebugSwitches;  // outlives static destructors that still log
    return *s;
}

// ---- captures ----

struct CaptureRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<CaptureScope::State>> captures;
    std::atomic<int> count{0};
    std::atomic<int> wantingDisabledDebug{0};
};

CaptureRegistry& captures() {
    static CaptureRegistry* r = new CaptureRegistry;
    return *r;
}

// ---- output ----

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // logging never fails towards the caller
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void appendTimestamp(std::string& out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[32];
    std::size_t n = std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    out.append(date, n);
    char millis[24];
    std::snprintf(millis, sizeof millis, ".%03ld", static_cast<long>(now.tv_nsec / 1000000));
    out += millis;
    n = std::strftime(date, sizeof date, "%z", &local);
    out.append(date, n);
}

std::string formatLine(const detail::Event& event, std::string_view text) {
    std::string line;
    line.reserve(text.size() + event.subsystem.size() + event.category.size() + 64);
    appendTimestamp(line);
    line += ' ';
    line += std::to_string(static_cast<long>(gettid()));
    line += ' ';
    line += toRaw(event.level);
    line += " [";
    line += event.subsystem;
    line += ':';
    line += event.category;
    line += "] ";
    // One event is one line: breaks inside the text are written as escapes.
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    line += '\n';
    return line;
}

}  // namespace

namespace detail {

void emit(const Event& event, bool written) {
    std::string text = redact(event.text);
    bool silenced = false;
    auto& registry = captures();
    if (registry.count.load(std::memory_order_acquire) > 0) {
        std::lock_guard lock(registry.mutex);
        for (const auto& state : registry.captures) {
            if (!written && !state->options.includeDisabledDebug) continue;
            if (written && state->options.silence) silenced = true;
            std::lock_guard stateLock(state->mutex);
            state->lines.push_back(CapturedLine{event.level, std::string(event.subsystem), std::string(event.category),
                                                text, event.printed});
        }
    }
    if (!written || silenced) return;
    if (event.printed) {
        text += '\n';
        writeAll(STDOUT_FILENO, text);
    } else {
        writeAll(STDERR_FILENO, formatLine(event, text));
    }
}

bool anyCaptureWantsDisabledDebug() { return captures().wantingDisabledDebug.load(std::memory_order_acquire) > 0; }

void addCapture(const std::shared_ptr<CaptureScope::State>& state) {
    auto& registry = captures();
    std::lock_guard lock(registry.mutex);
    registry.captures.push_back(state);
    registry.count.fetch_add(1, std::memory_order_release);
    if (state->options.includeDisabledDebug) registry.wantingDisabledDebug.fetch_add(1, std::memory_order_release);
}

void removeCapture(const std::shared_ptr<CaptureScope::State>& state) {
    auto& registry = captures();
    std::lock_guard lock(registry.mutex);
    auto it = std::find(registry.captures.begin(), registry.captures.end(), state);
    if (it == registry.captures.end()) return;
    registry.captures.erase(it);
    registry.count.fetch_sub(1, std::memory_order_release);
    if (state->options.includeDisabledDebug) registry.wantingDisabledDebug.fetch_sub(1, std::memory_order_release);
}

}  // namespace detail

// ---- Logger ----

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(Level level) const {
    if (level != Level::debug) return true;
    return isDebugEnabled(subsystem_, category_) || detail::anyCaptureWantsDisabledDebug();
}

void Logger::log(Level level, std::string_view message) const {
    bool written = level != Level::debug || isDebugEnabled(subsystem_, category_);
    if (!written && !detail::anyCaptureWantsDisabledDebug()) return;
    detail::emit(detail::Event{level, subsystem_, category_, message, false}, written);
}

// ---- switches ----

void setDebugEnabled(bool enabled) {
    auto& s = switches();
    std::unique_lock lock(s.mutex);
    s.everywhere = enabled;
    s.refresh();
}

void setDebugEnabled(std::string_view subsystem, bool enabled) {
    auto& s = switches();
    std::unique_lock lock(s.mutex);
    if (enabled)
        s.subsystems.emplace(subsystem);
    else if (auto it = s.subsystems.find(subsystem); it != s.subsystems.end())
        s.subsystems.erase(it);
    s.refresh();
}

void setDebugEnabled(std::string_view subsystem, std::string_view category, bool enabled) {
    auto& s = switches();
    std::unique_lock lock(s.mutex);
    if (enabled)
        s.categories.insert(switchKey(subsystem, category));
    else
        s.categories.erase(switchKey(subsystem, category));
    s.refresh();
}

bool isDebugEnabled(std::string_view subsystem, std::string_view category) {
    auto& s = switches();
    if (!s.anyOn.load(std::memory_order_acquire)) return false;
    std::shared_lock lock(s.mutex);
    if (s.everywhere) return true;
    if (s.subsystems.find(subsystem) != s.subsystems.end()) return true;
    return s.categories.find(switchKey(subsystem, category)) != s.categories.end();
}

void resetDebugSwitches() {
    auto& s = switches();
    std::unique_lock lock(s.mutex);
    s.readEnvironment();
}

void print(std::string_view text) { detail::emit(detail::Event{Level::notice, {}, {}, text, true}, true); }

}  // namespace oslog
