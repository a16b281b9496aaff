/*
 * Schedules local notifications as timers and records them as delivered when the timers fire.
 * add() stores a request under its identifier and arms a timer, whose callback runs deliver() on
 * the executor; deliver() updates the lists and then tells the delegate. One mutex guards the
 * lists and settings, and completions and delegate calls are made after it is released, so they
 * can call back into the centre. A generation number per request and a shared alive flag let a
 * late callback notice that its request, or the centre itself, is gone.
 */
#include "platform/notifications/user_notification_center.h"

#include <algorithm>
#include <chrono>

namespace notifications {

UserNotificationCenter::UserNotificationCenter(dispatch::Executor& deliveryExecutor) : executor_(deliveryExecutor) {}

// A callback already handed to the executor holds a weak reference to the flag and returns without
// calling deliver() once the flag is false or gone.
UserNotificationCenter::~UserNotificationCenter() {
    std::lock_guard lock(mutex_);
    *alive_ = false;
    for (auto& [id, p] : pending_) p.timer.cancel();
}

UserNotificationCenter& UserNotificationCenter::current() {
    // Allocated once and never deleted, so no destructor runs at program exit and other static
    // objects can still use the reference then.
    static UserNotificationCenter* centre = new UserNotificationCenter(dispatch::mainExecutor());
    return *centre;
}

void UserNotificationCenter::requestAuthorization(
    std::function<void(bool, std::optional<NotificationError>)> completion) {
    bool granted;
    {
        std::lock_guard lock(mutex_);
        // answer_ is read only while the status is undecided; after that the stored decision
        // stands until setAuthorizationAnswer() resets it.
        if (status_ == AuthorizationStatus::notDetermined)
            status_ = answer_ ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        granted = status_ == AuthorizationStatus::authorized;
    }
    // A denial is reported as granted == false with no error. The result was copied under the
    // lock, so the queued call needs nothing from the centre.
    if (completion) executor_.enqueue([completion, granted] { completion(granted, std::nullopt); });
}

AuthorizationStatus UserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void UserNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

std::vector<NotificationCategory> UserNotificationCenter::notificationCategories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

void UserNotificationCenter::add(NotificationRequest request,
                                 std::function<void(std::optional<NotificationError>)> completion) {
    std::optional<NotificationError> error;
    {
        std::lock_guard lock(mutex_);
        // The first matching check decides the error, and a refused request leaves an earlier one
        // with the same identifier pending with its timer running. Only denied blocks here: a
        // request added while the status is notDetermined is scheduled.
        if (refusal_) {
            error = refusal_;
        } else if (status_ == AuthorizationStatus::denied) {
            error = NotificationError{1, "Notifications are not allowed for this application"};
        } else if (request.trigger.repeats && request.trigger.timeInterval < 60) {
            // Tested before the zero check, so a repeating trigger of 0 reports the 60 second
            // rule. An interval of 30 is refused when repeating and accepted when not.
            error = NotificationError{2, "time interval must be at least 60 if repeating"};
        } else if (request.trigger.timeInterval <= 0) {
            error = NotificationError{2, "time interval must be greater than 0"};
        } else {
            auto it = pending_.find(request.identifier);
            if (it != pending_.end()) it->second.timer.cancel();
            // Tells apart requests that reuse an identifier. If "a" is added twice with
            // generations 1 and 2, a late callback carrying 1 no longer matches the stored 2 and
            // does nothing.
            std::uint64_t generation = nextGeneration_++;
            auto delay = std::chrono::duration_cast<dispatch::Duration>(
                std::chrono::duration<double>(request.trigger.timeInterval));
            // Copied before the request is moved into the map, because the callback and the map
            // key both still need it.
            std::string id = request.identifier;
            std::weak_ptr<bool> alive = alive_;
            auto timer = dispatch::clock().scheduleAfter(delay, executor_, [this, alive, id, generation] {
                if (auto a = alive.lock(); a && *a) deliver(id, generation);
            });
            pending_[id] = Pending{std::move(request), timer, generation};
        }
    }
    if (completion) executor_.enqueue([completion, error] { completion(error); });
}

void UserNotificationCenter::deliver(const std::string& identifier, std::uint64_t generation) {
    std::optional<DeliveredNotification> shown;
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(identifier);
        // Cancelling a timer may come too late for a callback that is already queued, so a removed
        // or replaced request is caught here.
        if (it == pending_.end() || it->second.generation != generation) return;
        // A copy, since erasing the pending entry below destroys the original while the delegate
        // still has to be given it.
        DeliveredNotification d{it->second.request, dispatch::clock().wallNow()};
        // A delivered notification replaces an earlier one with the same identifier.
        delivered_.erase(
            std::remove_if(delivered_.begin(), delivered_.end(),
                           [&](const DeliveredNotification& x) { return x.request.identifier == identifier; }),
            delivered_.end());
        delivered_.push_back(d);
        if (it->second.request.trigger.repeats) {
            auto delay = std::chrono::duration_cast<dispatch::Duration>(
                std::chrono::duration<double>(it->second.request.trigger.timeInterval));
            std::weak_ptr<bool> alive = alive_;
            // Re-arms one interval after this delivery and keeps the generation, so the next
            // callback passes the check above. Removing or replacing the request ends the series.
            it->second.timer = dispatch::clock().scheduleAfter(delay, executor_, [this, alive, identifier, generation] {
                if (auto a = alive.lock(); a && *a) deliver(identifier, generation);
            });
        } else {
            pending_.erase(it);
        }
        shown = d;
        // The shared pointer keeps the delegate alive for the call after unlocking. With no
        // delegate left, the notification still stays in the delivered list.
        delegate = delegate_.lock();
    }
    if (delegate) delegate->willPresent(*shown);
}

std::vector<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> out;
    // Follows the map's order, so requests come out sorted by identifier and not by due time.
    for (const auto& [id, p] : pending_) out.push_back(p.request);
    return out;
}

std::vector<DeliveredNotification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void UserNotificationCenter::removePendingNotificationRequests(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    for (const auto& id : identifiers) {
        auto it = pending_.find(id);
        if (it == pending_.end()) continue;
        it->second.timer.cancel();
        pending_.erase(it);
    }
}

void UserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    delivered_.erase(std::remove_if(delivered_.begin(), delivered_.end(),
                                    [&](const DeliveredNotification& d) {
                                        return std::find(identifiers.begin(), identifiers.end(),
                                                         d.request.identifier) != identifiers.end();
                                    }),
                     delivered_.end());
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    std::lock_guard lock(mutex_);
    for (auto& [id, p] : pending_) p.timer.cancel();
    pending_.clear();
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void UserNotificationCenter::setAuthorizationAnswer(bool granted) {
    std::lock_guard lock(mutex_);
    answer_ = granted;
    // Forgets the earlier decision, so the next requestAuthorization() takes the new answer. Until
    // then add() no longer refuses for a denial.
    status_ = AuthorizationStatus::notDetermined;
}

void UserNotificationCenter::setRefusal(std::optional<NotificationError> error) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(error);
}

// Searches the delivered list only; an identifier that is unknown or still pending is ignored. The
// notification stays in the list after the answer.
void UserNotificationCenter::respond(const std::string& identifier, const std::string& actionIdentifier) {
    std::optional<NotificationResponse> response;
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        for (const auto& d : delivered_)
            if (d.request.identifier == identifier) response = NotificationResponse{d, actionIdentifier};
        delegate = delegate_.lock();
    }
    // The response is captured by value, so removing the notification before the call runs does
    // not affect it.
    if (response && delegate) executor_.enqueue([delegate, r = *response] { delegate->didReceive(r); });
}

}  // namespace notifications
