#include "binding/log_broadcaster.h"

#include <array>

namespace tesmora {

LogBroadcaster::LogBroadcaster(NativeEngine& engine) : core_(std::make_shared<Core>(engine)) {
    std::weak_ptr<Core> weak = core_;
    core_->broadcaster = Broadcaster<LogEntry>::make(
        128,
        [weak] {
            auto core = weak.lock();
            if (!core) return;
            std::lock_guard guard(core->installLock);
            if (core->closed) return;
            // The sink reaches the core weakly: the engine's removal waits for running calls.
            std::weak_ptr<Core> target = core;
            core->engine.setLogSink([target](int level, const char* module, const char* message) {
                if (auto c = target.lock()) c->receive(level, module, message);
            });
        },
        [weak] {
            auto core = weak.lock();
            if (!core) return;
            std::lock_guard guard(core->installLock);
            if (!core->closed) core->engine.setLogSink({});
        });
}

LogBroadcaster::~LogBroadcaster() {
    core_->broadcaster->finish();
    // The callback goes now, not on the reconciliation queue: the instance may be released from any
    // thread (a player's queue among them), and libvlc must not call into us once it is gone. A hook
    // still pending on the queue finds the broadcaster closed.
    std::lock_guard guard(core_->installLock);
    core_->closed = true;
    core_->engine.setLogSink({});
}

dispatch::AsyncStream<LogEntry> LogBroadcaster::stream(LogLevel minimumLevel,
                                                       std::optional<EventBufferingPolicy> policy) {
    return core_->broadcaster->stream(policy, [minimumLevel](const LogEntry& e) { return e.level >= minimumLevel; });
}

LogLevel LogBroadcaster::effectiveLogLevel(LogLevel level, std::string_view message) {
    if (level != LogLevel::error) return level;
    static constexpr std::array<std::string_view, 6> kHarmless = {
        "Failed to create video converter",
        "buffer deadlock prevented",
        "provided view container is nil",
        "Creating UIView window provider failed",
        "Initialization failed: UPNP_E_INVALID_INTERFACE",
        "no suitable renderer discovery module for 'upnp_renderer'",
    };
    constexpr std::string_view kUnsupported = "' is not supported";
    if (message.size() >= 1 + kUnsupported.size() && message.front() == '\'' &&
        message.substr(message.size() - kUnsupported.size()) == kUnsupported)
        return LogLevel::warning;
    for (auto harmless : kHarmless)
        if (message == harmless) return LogLevel::warning;
    return level;
}

void LogBroadcaster::Core::receive(int level, const char* module, const char* message) {
    if (!message) return;
    auto parsed = logLevelFromRaw(level);
    if (!parsed) return;
    // Nobody wants this level: no string is made. (A downgraded error is still probed as an error.)
    if (!broadcaster->hasSubscriber(LogEntry{*parsed, {}, std::nullopt})) return;
    LogEntry entry{effectiveLogLevel(*parsed, message), redactLogMessage(message), std::nullopt};
    if (module && *module) entry.module = module;
    broadcaster->broadcast(entry);
}

}  // namespace tesmora
