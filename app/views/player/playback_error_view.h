#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/services/playback/playback_error_handler.h"
#include "app/services/playback/player_configuration.h"
#include "app/services/playback/stream_info.h"
#include "platform/ui/focus.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The modal card over a failed player: a symbol chosen from the error's title, the attempt count
// of an automatic retry, the description, expandable troubleshooting tips, and Retry, Switch
// Channel and a dismiss button the caller names. The screen never removes itself.
struct PlaybackErrorView {
    enum class ErrorButton { retry, channelSwitch, diagnostics, suggestions, dismiss };

    PlaybackErrorMessage error;
    std::function<void()> onRetry;
    std::function<void()> onDismiss;
    std::function<void()> onChannelSwitch;
    std::string dismissTitle;
    std::optional<std::string> dismissIcon;
    ui::State<bool> showSuggestions{false};
    ui::FocusState<std::optional<ErrorButton>> focusedButton;

    PlaybackErrorView(PlaybackErrorMessage error, std::function<void()> onRetry, std::function<void()> onDismiss,
                      std::function<void()> onChannelSwitch, std::string dismissTitle,
                      std::optional<std::string> dismissIcon)
        : error(std::move(error)),
          onRetry(std::move(onRetry)),
          onDismiss(std::move(onDismiss)),
          onChannelSwitch(std::move(onChannelSwitch)),
          dismissTitle(std::move(dismissTitle)),
          dismissIcon(std::move(dismissIcon)) {}

    // The symbol for an error title (the first word found, in a fixed order).
    static std::string errorIcon(const std::string& title);
    bool showsRetry() const { return error.isRetryable && onRetry != nullptr; }
    bool showsAttemptBadge() const { return error.isRetryable && error.currentAttempt >= 1; }
    // Where focus goes when the card first shows.
    ErrorButton initialFocus() const;

    ui::AnyView body() const;
};

}  // namespace orvane
