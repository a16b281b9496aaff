#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "binding/broadcaster.h"
#include "binding/log_entry.h"
#include "binding/native_player.h"

namespace tesmora {

// libvlc's log as streams of entries, each with its own minimum level. The native callback is
// installed only while someone listens (the broadcaster's first/last-subscriber hooks); levels
// nobody asked for are dropped before any string is made; addresses are redacted; a few harmless
// libvlc errors arrive as warnings.
class LogBroadcaster {
public:
    explicit LogBroadcaster(NativeEngine& engine);
    // Ends every stream and removes the native callback before it returns.
    ~LogBroadcaster();
    LogBroadcaster(const LogBroadcaster&) = delete;
    LogBroadcaster& operator=(const LogBroadcaster&) = delete;

    // Entries at `minimumLevel` and above; the newest 128 are kept for a consumer that falls behind.
    dispatch::AsyncStream<LogEntry> stream(LogLevel minimumLevel, std::optional<EventBufferingPolicy> policy = {});

    // Known harmless libvlc errors count as warnings.
    static LogLevel effectiveLogLevel(LogLevel level, std::string_view message);

    // Test hook: the reconciliation queue, to wait for the callback to be installed or removed.
    ReconciliationQueue& reconciliation() { return core_->broadcaster->reconciliation(); }

private:
    struct Core {
        explicit Core(NativeEngine& e) : engine(e) {}
        NativeEngine& engine;
        std::shared_ptr<Broadcaster<LogEntry>> broadcaster;
        std::mutex installLock;
        bool closed = false;
        void receive(int level, const char* module, const char* message);
    };
    std::shared_ptr<Core> core_;
};

}  // namespace tesmora
