#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/date.h"
#include "platform/oslog/logger.h"

namespace orvane {

// The error domain of the system player's media errors (codes -11801 ... -11813).
inline constexpr const char* kAVFoundationErrorDomain = "AVFoundationErrorDomain";

struct PlaybackErrorMessage {
    std::string title;
    std::string description;
    std::vector<std::string> suggestions;
    bool isRetryable = false;
    int currentAttempt = 0;
    int maxAttempts = 0;
    bool operator==(const PlaybackErrorMessage&) const = default;
};

// What the system-player host does about a failure.
class PlaybackRecoveryAction {
public:
    struct Retry {
        double delay;
        int attempt;
        bool operator==(const Retry&) const = default;
    };
    struct RetryWithFallback {
        double delay;
        int attempt;
        bool operator==(const RetryWithFallback&) const = default;
    };
    struct ShowError {
        PlaybackErrorMessage message;
        bool operator==(const ShowError&) const = default;
    };
    using Value = std::variant<Retry, RetryWithFallback, ShowError>;

    explicit PlaybackRecoveryAction(Value value) : value_(std::move(value)) {}
    static PlaybackRecoveryAction retry(double delay, int attempt) {
        return PlaybackRecoveryAction(Retry{delay, attempt});
    }
    static PlaybackRecoveryAction retryWithFallback(double delay, int attempt) {
        return PlaybackRecoveryAction(RetryWithFallback{delay, attempt});
    }
    static PlaybackRecoveryAction showError(PlaybackErrorMessage m) {
        return PlaybackRecoveryAction(ShowError{std::move(m)});
    }

    const Value& value() const { return value_; }
    const Retry* asRetry() const { return std::get_if<Retry>(&value_); }
    const RetryWithFallback* asRetryWithFallback() const { return std::get_if<RetryWithFallback>(&value_); }
    const PlaybackErrorMessage* errorMessage() const {
        auto* e = std::get_if<ShowError>(&value_);
        return e ? &e->message : nullptr;
    }
    bool operator==(const PlaybackRecoveryAction&) const = default;

private:
    Value value_;
};

// Decides, per channel, whether a failed live stream is retried (with a growing delay, at most
// three times within a quiet period) or ends in an error screen. An actor: calls are served one at
// a time on its own executor.
class PlaybackErrorHandler final : public dispatch::Actor {
public:
    struct RetryConfiguration {
        int maxRetries = 3;
        double initialDelay = 1.0;
        double maxDelay = 30.0;
        double backoffMultiplier = 2.0;
        double resetInterval = 300.0;
        // A stream that then plays this long without a further error has recovered: its next error
        // starts the count again.
        double sustainedPlaybackInterval = 30.0;
    };

    enum class ErrorSeverity { low, medium, high, critical };
    enum class ErrorCategory {
        network,
        timeout,
        invalidStream,
        formatError,
        codecError,
        authentication,
        accessDenied,
        serverError,
        resourceExhausted,
        resourceUnavailable,
        streamInterrupted,
        streamChanged,
        streamEnded,
        hardwareError,
        configurationError,
        noData,
        playbackFailure,
        userCancelled,
        unknown,
    };
    struct ErrorAnalysis {
        ErrorCategory category;
        ErrorSeverity severity;
        bool isRetryable;
        double baseDelay;
        bool operator==(const ErrorAnalysis&) const = default;
    };

    static const std::shared_ptr<PlaybackErrorHandler>& shared();
    static std::shared_ptr<PlaybackErrorHandler> make() {
        return std::shared_ptr<PlaybackErrorHandler>(new PlaybackErrorHandler());
    }

    dispatch::Task<PlaybackRecoveryAction> handlePlaybackError(std::exception_ptr error, Channel channel);
    // The host reports that the channel's stream is playing; once it has played for the sustained
    // interval, the channel's retries are forgiven.
    dispatch::Task<void> playbackDidStart(Channel channel);

    static ErrorAnalysis analyze(const std::exception_ptr& error);
    static std::string_view title(ErrorCategory category);
    static std::string_view title(ErrorSeverity severity);
    static PlaybackErrorMessage message(ErrorCategory category, const std::string& channelName);
    static std::string retryKey(const Channel& channel);

private:
    PlaybackErrorHandler() : Actor("com.Orvane.playback.ErrorHandler") {}

    oslog::Logger logger_{"com.Orvane.playback", "ErrorHandler"};
    std::unordered_map<std::string, int> retryAttempts_;
    std::unordered_map<std::string, foundation::Date> lastErrorTimes_;
    std::unordered_map<std::string, foundation::Date> playingSince_;
    RetryConfiguration configuration_;
};

}  // namespace orvane
