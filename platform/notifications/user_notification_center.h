#pragma once

// Local notifications: authorisation, categories with actions, requests scheduled by identifier on
// the dispatch clock (a virtual clock in tests), pending and delivered lists, and a delegate that
// hears deliveries and the user's answers.
//
// Thread-safe. Deliveries and delegate calls run on the executor given at construction (the main
// executor for the shared centre).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/date.h"

namespace notifications {

struct NotificationAction {
    std::string identifier;
    std::string title;
    bool foreground = false;  // answering opens the app
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationContent {
    std::string title;
    std::string body;
    bool defaultSound = false;
    std::string categoryIdentifier;
    std::map<std::string, std::string> userInfo;
    bool operator==(const NotificationContent&) const = default;
};

struct TimeIntervalTrigger {
    double timeInterval = 1;  // seconds, at least 1 for a repeating trigger
    bool repeats = false;
    bool operator==(const TimeIntervalTrigger&) const = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    TimeIntervalTrigger trigger;
    bool operator==(const NotificationRequest&) const = default;
};

struct DeliveredNotification {
    NotificationRequest request;
    foundation::Date date;
};

// What the user did with a delivered notification.
struct NotificationResponse {
    static constexpr const char* defaultActionIdentifier = "com.apple.UNNotificationDefaultActionIdentifier";
    static constexpr const char* dismissActionIdentifier = "com.apple.UNNotificationDismissActionIdentifier";
    DeliveredNotification notification;
    std::string actionIdentifier;
};

enum class AuthorizationStatus { notDetermined, denied, authorized };

struct NotificationError {
    int code = 0;
    std::string description;
};

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // A notification arrived while the app runs.
    virtual void willPresent(const DeliveredNotification& notification) { (void)notification; }
    virtual void didReceive(const NotificationResponse& response) { (void)response; }
};

class UserNotificationCenter {
public:
    explicit UserNotificationCenter(dispatch::Executor& deliveryExecutor);
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    static UserNotificationCenter& current();

    // Asks once; later calls answer the stored decision. The answer is the test seam's
    // (setAuthorizationAnswer), granted by default.
    void requestAuthorization(std::function<void(bool granted, std::optional<NotificationError>)> completion);
    AuthorizationStatus authorizationStatus() const;

    void setNotificationCategories(std::vector<NotificationCategory> categories);
    std::vector<NotificationCategory> notificationCategories() const;

    // Replaces a pending request with the same identifier. The completion gets an error when the
    // centre refuses the request (not authorised, or the refusal seam).
    void add(NotificationRequest request, std::function<void(std::optional<NotificationError>)> completion = nullptr);
    std::vector<NotificationRequest> pendingNotificationRequests() const;
    std::vector<DeliveredNotification> deliveredNotifications() const;
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers);
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers);
    void removeAllPendingNotificationRequests();

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);

    // ---- test seams ------------------------------------------------------------------------------
    void setAuthorizationAnswer(bool granted);
    // While set, every add fails with this error.
    void setRefusal(std::optional<NotificationError> error);
    // The user answers a delivered notification.
    void respond(const std::string& identifier, const std::string& actionIdentifier);

private:
    void deliver(const std::string& identifier, std::uint64_t generation);

    struct Pending {
        NotificationRequest request;
        dispatch::TimerHandle timer;
        std::uint64_t generation = 0;
    };
    dispatch::Executor& executor_;
    mutable std::mutex mutex_;
    AuthorizationStatus status_ = AuthorizationStatus::notDetermined;
    bool answer_ = true;
    std::optional<NotificationError> refusal_;
    std::vector<NotificationCategory> categories_;
    std::map<std::string, Pending> pending_;
    std::vector<DeliveredNotification> delivered_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::uint64_t nextGeneration_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace notifications
