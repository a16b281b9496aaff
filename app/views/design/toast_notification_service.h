#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/views/design/toast.h"
#include "platform/combine/published.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/task.h"

namespace orvane {

// The app's one channel for short messages. It holds one toast at a time: a new toast replaces the
// current one at once (there is no queue). Transient toasts end after their duration; loading and
// progress toasts stay until their owner completes or dismisses them, and are withheld while a
// player is in full-screen playback, their final result shown when the work ends.
//
// Main executor only: every member is called there, and the dismissal timers run there.
class ToastNotificationService : public combine::ObservableObject,
                                 public std::enable_shared_from_this<ToastNotificationService> {
public:
    static constexpr double invalidServerURLCooldown = 60;

    static ToastNotificationService& shared();
    static std::shared_ptr<ToastNotificationService> make();

    combine::Published<std::optional<Toast>> toast{this};

    // Long-running work: returns the id the owner passes to the next three calls.
    foundation::UUID showLoading(std::string title, std::optional<std::string> message = std::nullopt);
    void completeToast(const foundation::UUID& id, ToastType type, std::string title,
                       std::optional<std::string> message, double duration);
    void updateToast(const foundation::UUID& id, std::string title, std::optional<std::string> message,
                     std::optional<double> progress = std::nullopt);
    void dismiss(const foundation::UUID& id);
    void hideLongRunningToastForPlayback();

    void showInfo(std::string title, std::optional<std::string> message = std::nullopt, double duration = 3);
    void showSuccess(std::string title, std::optional<std::string> message = std::nullopt, double duration = 3);
    void showWarning(std::string title, std::optional<std::string> message = std::nullopt, double duration = 5);
    void showError(std::string title, std::optional<std::string> message = std::nullopt, double duration = 5);
    void showReminder(std::string title, std::optional<std::string> message, ToastAction action, double duration);

    // An error toast saying a playlist's server address cannot be opened, at most once a minute per
    // address (compared without letter case). The address is quoted without user name, password or
    // query, so a credential typed into it never reaches the screen.
    void warnInvalidServerAddress(std::string_view address);

    void registerFullScreenPlayback(const foundation::UUID& token);
    void unregisterFullScreenPlayback(const foundation::UUID& token);
    bool isFullScreenPlaybackActive() const { return !fullScreenPlaybackTokens_.empty(); }

    void dismissCurrentToast();

    std::optional<foundation::UUID> hiddenLongRunningToastId() const { return hiddenLongRunningToastId_; }

    ToastNotificationService() = default;
    ~ToastNotificationService() override;

private:
    void showTransient(ToastType type, std::string title, std::optional<std::string> message,
                       std::optional<ToastAction> action, double duration);
    void cancelDismissal();
    void scheduleDismissal(double duration);

    std::optional<dispatch::TaskHandle<void>> dismissTask_;
    std::optional<foundation::UUID> hiddenLongRunningToastId_;
    std::set<foundation::UUID> fullScreenPlaybackTokens_;
    std::map<std::string, dispatch::Instant> invalidServerURLWarnings_;
};

// The address as a toast may quote it: user name, password, query and fragment left out.
std::string addressForDisplay(std::string_view address);

}  // namespace orvane
