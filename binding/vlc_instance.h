#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/log_broadcaster.h"
#include "binding/native_player.h"

namespace tesmora {

// The root object of the binding: owns one native engine (a libvlc instance) for its whole life.
// Players keep their instance alive. Safe to share between threads.
class VLCInstance {
public:
    static const std::vector<std::string>& defaultArguments();

    // Throws VLCError::instanceCreationFailed when libvlc cannot start (missing plugins, bad
    // arguments); invalidInput when there are more arguments than libvlc can count.
    explicit VLCInstance(std::vector<std::string> arguments = defaultArguments(),
                         std::optional<std::string> userAgentName = std::nullopt,
                         std::optional<std::string> httpUserAgent = std::nullopt);

    // An instance over any engine (a fake in tests).
    VLCInstance(std::shared_ptr<NativeEngine> engine, std::vector<std::string> arguments);

    // The process-wide instance, created once on first use with the default arguments. When libvlc
    // cannot start, every call throws the same instanceCreationFailed, so the host shows the engine
    // as unavailable instead of the program ending.
    static std::shared_ptr<VLCInstance> shared();

    const std::vector<std::string>& arguments() const { return arguments_; }
    NativeEngine& engine() const { return *engine_; }

    static std::string version();
    std::vector<AudioOutput> audioOutputs() const { return engine_->audioOutputs(); }

    // libvlc's log at `minimumLevel` and above, with stream credentials already hidden.
    dispatch::AsyncStream<LogEntry> logStream(LogLevel minimumLevel, std::optional<EventBufferingPolicy> policy = {}) {
        return logBroadcaster_->stream(minimumLevel, policy);
    }
    LogBroadcaster& logBroadcaster() { return *logBroadcaster_; }

private:
    std::vector<std::string> arguments_;
    std::shared_ptr<NativeEngine> engine_;
    std::unique_ptr<LogBroadcaster> logBroadcaster_;  // after engine_: goes first
};

}  // namespace tesmora
