/*
 * Carries out launch work and turns local notifications into calls on the services handed in at
 * construction. A notification callback reads the user info at once, picks the first matching rule
 * and queues the rest through onMain with copies of what it needs, because the notification is
 * passed by reference and may be gone by then. Services may be left unset, so each is checked
 * where it is used. The orientation lock is separate from this flow and shared by the whole
 * process.
 */
#include "app/shell/app_delegate.h"

#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/executor.h"
#include "platform/oslog/logger.h"

namespace orvane {

namespace {

using UserInfo = std::map<std::string, std::string>;

// The pointer refers into the map and is good just as long as the map is. Jobs for later must copy
// the text, as the match branches do with *matchId.
const std::string* value(const UserInfo& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : &it->second;
}

// A missing key and a malformed id both give an empty result, so callers treat a bad id as if it
// were not there.
std::optional<foundation::UUID> uuidValue(const UserInfo& info, const char* key) {
    const std::string* text = value(info, key);
    if (!text) return std::nullopt;
    return foundation::UUID::fromString(*text);
}

}  // namespace

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {}

// Returns a reference so that callers can set or reset the lock in place. It is static, so a value
// set through it applies to every delegate instance.
std::optional<InterfaceOrientationMask>& AppDelegate::orientationLock() {
    static std::optional<InterfaceOrientationMask> lock;
    return lock;
}

// The account client is configured before this returns, while the download session waits for a
// later main executor job.
bool AppDelegate::didFinishLaunching() {
    if (services_.configureAccountClient) services_.configureAccountClient();
    auto& center =
        services_.notificationCenter ? *services_.notificationCenter : notifications::UserNotificationCenter::current();
    // The centre gets a weak pointer, so it does not keep the delegate alive. This needs the
    // delegate to be owned by a shared_ptr; otherwise the pointer is empty and no callbacks
    // arrive.
    center.setDelegate(weak_from_this());
    // Copied so that the permission answer can be printed without touching the delegate, which may
    // no longer exist when it comes.
    auto printLine = services_.print;
    center.requestAuthorization([printLine](bool granted, std::optional<notifications::NotificationError> error) {
        // An error takes precedence; the granted flag is then not printed.
        std::string line =
            error ? "⚠️ [AppDelegate] notification authorization error: " + error->description
                  : std::string("🔔 [AppDelegate] notification authorization granted=") + (granted ? "true" : "false");
        if (printLine)
            printLine(line);
        else
            oslog::print(line);
    });
    onMain([](AppDelegate& self) {
        if (self.services_.downloads) self.services_.downloads->activateSession();
    });
    return true;
}

void AppDelegate::handleEventsForBackgroundURLSession(std::string identifier, std::function<void()> completionHandler) {
    onMain([identifier = std::move(identifier), completionHandler = std::move(completionHandler)](AppDelegate& self) {
        if (self.services_.downloads)
            self.services_.downloads->handleBackgroundSessionEvents(identifier, completionHandler);
        else if (completionHandler)
            completionHandler();
    });
}

void AppDelegate::willPresentNotification(const notifications::DeliveredNotification& notification,
                                          const std::function<void(PresentationOptions)>& completionHandler) {
    const auto& content = notification.request.content;
    const UserInfo& info = content.userInfo;
    // Checked before the category, so a download notice wins even if it also carries match data.
    // Progress goes to the list alone; other kinds also get a banner, and neither makes a sound.
    if (const std::string* kind = value(info, "orvaneDownloadKind")) {
        completionHandler(*kind == "progress" ? PresentationOptions{true, false, false}
                                              : PresentationOptions{true, true, false});
        return;
    }
    // A match reminder without its id does not return here and ends at the default presentation at
    // the bottom.
    if (content.categoryIdentifier == matchReminderCategory) {
        if (const std::string* matchId = value(info, "matchEventId")) {
            std::optional<std::any> event;
            if (services_.matchReminders) event = services_.matchReminders->eventFromUserInfo(info);
            // Empty options keep the system from showing the notification, since the app shows its
            // own banner.
            completionHandler(PresentationOptions{});
            onMain([title = content.title, body = content.body, event, id = *matchId](AppDelegate& self) {
                auto reminders = self.services_.matchReminders;
                // If the event could not be decoded there is nothing to open, so no banner is
                // shown, but the reminder is still removed below.
                if (event && self.services_.toastService) {
                    self.services_.toastService->showReminder(
                        title, body,
                        ToastAction{"Open Match Centre",
                                    [reminders, event] {
                                        // The action holds the manager and the event itself, so it
                                        // still works when tapped after this job has ended.
                                        if (reminders) reminders->setPendingOpenEvent(*event);
                                    }},
                        reminderBannerSeconds);
                }
                if (reminders) reminders->removeReminder(id);
            });
            return;
        }
    }
    if (content.categoryIdentifier == programReminderCategory) {
        // A missing or malformed channel id falls through to the default presentation. The
        // programme id is optional: without it the banner is still shown, but no reminder is
        // removed.
        if (auto channel = uuidValue(info, "channelId")) {
            auto program = uuidValue(info, "programId");
            completionHandler(PresentationOptions{});
            onMain([title = content.title, body = content.body, channel = *channel, program](AppDelegate& self) {
                auto reminders = self.services_.programmeReminders;
                if (self.services_.toastService) {
                    self.services_.toastService->showReminder(title, body,
                                                              ToastAction{"Watch Now",
                                                                          [reminders, channel, program] {
                                                                              if (reminders)
                                                                                  reminders->requestWatchNow(channel,
                                                                                                             program);
                                                                          }},
                                                              reminderBannerSeconds);
                }
                if (program && reminders) reminders->removeReminder(*program);
            });
            return;
        }
    }
    completionHandler(PresentationOptions{true, true, true});
}

void AppDelegate::didReceiveNotificationResponse(const notifications::NotificationResponse& response,
                                                 const std::function<void()>& completionHandler) {
    const UserInfo& info = response.notification.request.content.userInfo;
    // Taps are routed by the keys in the user info; the category is not consulted.
    if (value(info, "orvaneDownloadKind")) {
        // A download notice: nothing to open.
    } else if (const std::string* matchId = value(info, "matchEventId")) {
        std::optional<std::any> event;
        // Other actions on a match reminder open nothing but still remove it.
        const bool opens = response.actionIdentifier == notifications::NotificationResponse::defaultActionIdentifier ||
                           response.actionIdentifier == openMatchCentreAction;
        if (opens && services_.matchReminders) event = services_.matchReminders->eventFromUserInfo(info);
        onMain([event, id = *matchId](AppDelegate& self) {
            auto reminders = self.services_.matchReminders;
            if (!reminders) return;
            if (event) reminders->setPendingOpenEvent(*event);
            reminders->removeReminder(id);
        });
    } else if (auto channel = uuidValue(info, "channelId")) {
        // Unlike a match, the action is not checked here: any response to a programme reminder
        // asks to watch the channel.
        auto program = uuidValue(info, "programId");
        onMain([channel = *channel, program](AppDelegate& self) {
            auto reminders = self.services_.programmeReminders;
            if (!reminders) return;
            reminders->requestWatchNow(channel, program);
            if (program) reminders->removeReminder(*program);
        });
    }
    if (completionHandler) completionHandler();
}

InterfaceOrientationMask AppDelegate::supportedInterfaceOrientations() const {
    if (orientationLock()) return *orientationLock();
    return InterfaceOrientationMask{InterfaceOrientationMask::allButUpsideDown};
}

// The chosen options are dropped, but the routing and the queued work are the same as in the call
// with a handler.
void AppDelegate::willPresent(const notifications::DeliveredNotification& notification) {
    willPresentNotification(notification, [](PresentationOptions) {});
}

void AppDelegate::didReceive(const notifications::NotificationResponse& response) {
    didReceiveNotificationResponse(response, [] {});
}

// The job holds a strong reference, so the delegate lives until it has run. shared_from_this
// throws if no shared_ptr owns the delegate.
void AppDelegate::onMain(std::function<void(AppDelegate&)> job) {
    dispatch::mainExecutor().enqueue([self = shared_from_this(), job = std::move(job)] { job(*self); });
}

}  // namespace orvane
