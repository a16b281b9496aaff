/*
 * Holds the single toast on screen and decides when it goes away. Transient toasts replace the
 * current one and start a timer; loading toasts stay until their owner completes or dismisses them
 * by id. While a full-screen playback token is registered, a loading toast is kept off screen and
 * only its id is remembered, so that its completion can still be shown. The timer and the toast go
 * together: code that replaces or removes a toast cancels the old timer first, or it would clear
 * the newer toast.
 */
#include "app/views/design/toast_notification_service.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/sleep.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"

namespace orvane {

namespace {

// Durations come from call sites as small constants; anything else is read as no wait at all.
dispatch::Duration nanoseconds(double seconds) {
    // NaN, infinity, zero and negative values all give zero.
    if (!std::isfinite(seconds) || seconds <= 0) return dispatch::Duration(0);
    // A year in nanoseconds, about 3.15e16, fits in 64 bits. The cap is applied before the cast,
    // because converting a double that is out of range is undefined.
    constexpr double limit = 1e9 * 60 * 60 * 24 * 365;
    return dispatch::Duration(static_cast<std::int64_t>(std::min(seconds * 1e9, limit)));
}

}  // namespace

std::string addressForDisplay(std::string_view address) {
    std::string_view text = address.substr(0, address.find_first_of("?#"));
    std::size_t authority = text.find("://");
    authority = authority == std::string_view::npos ? 0 : authority + 3;
    std::size_t authorityEnd = text.find('/', authority);
    std::string_view authorityText = text.substr(
        authority, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - authority);
    // The search covers the authority only, so an @ in the path is left alone. The last @ counts,
    // since the part before it may contain one as well.
    std::size_t at = authorityText.rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, authority)) + std::string(text.substr(authority + at + 1));
}

ToastNotificationService& ToastNotificationService::shared() {
    static std::shared_ptr<ToastNotificationService> service = make();
    return *service;
}

std::shared_ptr<ToastNotificationService> ToastNotificationService::make() {
    return std::make_shared<ToastNotificationService>();
}

ToastNotificationService::~ToastNotificationService() { cancelDismissal(); }

void ToastNotificationService::cancelDismissal() {
    if (dismissTask_) dismissTask_->cancel();
    dismissTask_.reset();
}

void ToastNotificationService::scheduleDismissal(double duration) {
    // The waiting task does not keep the service alive; if the service is gone by then, nothing
    // happens.
    std::weak_ptr<ToastNotificationService> weak = weak_from_this();
    dispatch::Duration wait = nanoseconds(duration);
    dismissTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak, wait]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(wait);
        } catch (const dispatch::CancellationError&) {
            co_return;
        }
        // Cancellation can also arrive after the sleep has ended but before this code resumes, and
        // then no exception is thrown.
        if (dispatch::isCancelled()) co_return;
        if (auto self = weak.lock()) {
            // Dropped before the toast is cleared. If an observer answers the change by showing
            // another toast, resetting afterwards would lose that toast's timer.
            self->dismissTask_.reset();
            self->toast = std::nullopt;
        }
    });
}

// Replaces whatever is showing, a loading toast included. The new id means that later updates
// meant for the replaced toast no longer match and are ignored.
void ToastNotificationService::showTransient(ToastType type, std::string title, std::optional<std::string> message,
                                             std::optional<ToastAction> action, double duration) {
    cancelDismissal();
    toast = Toast{foundation::UUID(), std::move(type), std::move(title), std::move(message), std::move(action)};
    scheduleDismissal(duration);
}

void ToastNotificationService::showInfo(std::string title, std::optional<std::string> message, double duration) {
    showTransient(ToastType::info(), std::move(title), std::move(message), std::nullopt, duration);
}

void ToastNotificationService::showSuccess(std::string title, std::optional<std::string> message, double duration) {
    showTransient(ToastType::success(), std::move(title), std::move(message), std::nullopt, duration);
}

void ToastNotificationService::showWarning(std::string title, std::optional<std::string> message, double duration) {
    showTransient(ToastType::warning(), std::move(title), std::move(message), std::nullopt, duration);
}

void ToastNotificationService::showError(std::string title, std::optional<std::string> message, double duration) {
    showTransient(ToastType::error(), std::move(title), std::move(message), std::nullopt, duration);
}

void ToastNotificationService::showReminder(std::string title, std::optional<std::string> message, ToastAction action,
                                            double duration) {
    showTransient(ToastType::reminder(), std::move(title), std::move(message), std::move(action), duration);
}

foundation::UUID ToastNotificationService::showLoading(std::string title, std::optional<std::string> message) {
    foundation::UUID id;
    // The caller gets a usable id either way. The title and message are not kept; completeToast
    // brings its own.
    if (!fullScreenPlaybackTokens_.empty()) {
        hiddenLongRunningToastId_ = id;
        return id;
    }
    cancelDismissal();
    toast = Toast{id, ToastType::loading(), std::move(title), std::move(message), std::nullopt};
    return id;
}

void ToastNotificationService::updateToast(const foundation::UUID& id, std::string title,
                                           std::optional<std::string> message, std::optional<double> progress) {
    std::optional<Toast> current = toast.get();
    // A toast that was hidden, dismissed or replaced in the meantime is left as it is, so a late
    // update cannot overwrite another message.
    if (!current || current->id != id) return;
    // Progress is limited to 0 to 1, so 1.4 becomes 1; without a value the toast goes back to
    // plain loading.
    current->type = progress ? ToastType::progress(std::clamp(*progress, 0.0, 1.0)) : ToastType::loading();
    // std::clamp passes NaN through, because its comparisons with NaN are false, so this case is
    // set to 0 separately.
    if (progress && std::isnan(*progress)) current->type = ToastType::progress(0);
    current->title = std::move(title);
    current->message = std::move(message);
    toast = std::move(current);
}

void ToastNotificationService::completeToast(const foundation::UUID& id, ToastType type, std::string title,
                                             std::optional<std::string> message, double duration) {
    // The result of a hidden operation is shown even if playback is still registered, under the id
    // the caller already holds.
    if (hiddenLongRunningToastId_ == id) {
        hiddenLongRunningToastId_.reset();
        cancelDismissal();
        toast = Toast{id, std::move(type), std::move(title), std::move(message), std::nullopt};
        scheduleDismissal(duration);
        return;
    }
    std::optional<Toast> current = toast.get();
    if (!current || current->id != id) return;
    cancelDismissal();
    current->type = std::move(type);
    current->title = std::move(title);
    current->message = std::move(message);
    toast = std::move(current);
    scheduleDismissal(duration);
}

void ToastNotificationService::dismiss(const foundation::UUID& id) {
    // A hidden toast has nothing on screen to remove. Forgetting the id is enough, and a later
    // completeToast then does nothing.
    if (hiddenLongRunningToastId_ == id) {
        hiddenLongRunningToastId_.reset();
        return;
    }
    std::optional<Toast> current = toast.get();
    if (!current || current->id != id) return;
    cancelDismissal();
    toast = std::nullopt;
}

void ToastNotificationService::hideLongRunningToastForPlayback() {
    std::optional<Toast> current = toast.get();
    // Messages that end by themselves stay visible; only loading and progress toasts give way to
    // playback.
    if (!current || !current->type.isLongRunning()) return;
    cancelDismissal();
    hiddenLongRunningToastId_ = current->id;
    std::weak_ptr<ToastNotificationService> weak = weak_from_this();
    dispatch::mainExecutor().enqueue([weak] {
        if (auto self = weak.lock()) self->toast = std::nullopt;
    });
}

void ToastNotificationService::registerFullScreenPlayback(const foundation::UUID& token) {
    // A set of tokens lets several players overlap: loading toasts stay hidden until the last
    // token is removed.
    fullScreenPlaybackTokens_.insert(token);
    hideLongRunningToastForPlayback();
}

// Does not bring a hidden toast back; it next appears when it is completed.
void ToastNotificationService::unregisterFullScreenPlayback(const foundation::UUID& token) {
    fullScreenPlaybackTokens_.erase(token);
}

// Leaves the hidden id in place, so an operation hidden during playback can still show its result.
void ToastNotificationService::dismissCurrentToast() {
    cancelDismissal();
    toast = std::nullopt;
}

void ToastNotificationService::warnInvalidServerAddress(std::string_view address) {
    // Addresses that differ only in letter case share one cooldown. The key keeps the query that
    // the message leaves out.
    std::string key = foundation::lowercased(address);
    dispatch::Instant now = dispatch::clock().now();
    const auto cooldown = nanoseconds(invalidServerURLCooldown);
    // Expired entries go first, so any entry still present means a warning within the cooldown,
    // and the map does not keep old addresses.
    std::erase_if(invalidServerURLWarnings_, [&](const auto& entry) { return now - entry.second >= cooldown; });
    if (invalidServerURLWarnings_.count(key)) return;
    // The time is stored only when a warning is shown. Ignored repeats do not extend the wait.
    invalidServerURLWarnings_[key] = now;
    const foundation::Bundle& bundle = foundation::Bundle::main();
    std::string message = addressForDisplay(address) +
                          bundle.localizedString(
                              " isn't an address the app can open. Edit the playlist in Settings and check it — a "
                              "server address should start with http:// or https://");
    showError(bundle.localizedString("Playlist server address isn't valid"), std::move(message), 8);
}

}  // namespace orvane
