#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/uuid.h"
#include "platform/notifications/user_notification_center.h"

namespace orvane {

class ToastNotificationService;

// The match-reminder manager as the notification routing uses it. The event is passed through
// untouched.
class ShellMatchReminders {
public:
    virtual ~ShellMatchReminders() = default;
    // The event of the reminder stored under "matchReminder" (JSON), when it decodes.
    virtual std::optional<std::any> eventFromUserInfo(const std::map<std::string, std::string>& userInfo) = 0;
    // Asks for the event's match centre (the manager's pending open event).
    virtual void setPendingOpenEvent(std::any event) = 0;
    virtual void removeReminder(const std::string& id) = 0;
};

// The programme-reminder manager.
class ShellProgrammeReminders {
public:
    virtual ~ShellProgrammeReminders() = default;
    virtual void requestWatchNow(foundation::UUID channelId, std::optional<foundation::UUID> programId) = 0;
    virtual void removeReminder(foundation::UUID id) = 0;
};

// The download manager's background session.
class ShellDownloads {
public:
    virtual ~ShellDownloads() = default;
    virtual void activateSession() = 0;
    virtual void handleBackgroundSessionEvents(std::string identifier, std::function<void()> completionHandler) = 0;
};

// Which window orientations are allowed.
struct InterfaceOrientationMask {
    static constexpr std::uint8_t portrait = 1, landscapeLeft = 2, landscapeRight = 4, portraitUpsideDown = 8;
    static constexpr std::uint8_t allButUpsideDown = portrait | landscapeLeft | landscapeRight;
    static constexpr std::uint8_t all = allButUpsideDown | portraitUpsideDown;
    std::uint8_t bits = 0;
    bool operator==(const InterfaceOrientationMask&) const = default;
};

// How a notification that arrives while the app is in front is shown by the system.
struct PresentationOptions {
    bool list = false, banner = false, sound = false;
    bool operator==(const PresentationOptions&) const = default;
};

// The application delegate: the launch work that needs the application (the account client, the
// notification permission, the download session), background session events, how the app's
// local notifications are shown in front and where taps on them lead, and the allowed window
// orientations. Main executor only; the work a notification starts runs in a later job on the
// main executor, after the completion handler has been called.
class AppDelegate final : public notifications::UserNotificationCenterDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* matchReminderCategory = "MATCH_REMINDER";
    static constexpr const char* programReminderCategory = "PROGRAM_REMINDER";
    static constexpr const char* openMatchCentreAction = "OPEN_MATCH_CENTRE_ACTION";
    static constexpr double reminderBannerSeconds = 30;

    struct Services {
        std::function<void()> configureAccountClient;
        notifications::UserNotificationCenter* notificationCenter = nullptr;  // the current one unless given
        std::shared_ptr<ShellDownloads> downloads;
        std::shared_ptr<ShellMatchReminders> matchReminders;
        std::shared_ptr<ShellProgrammeReminders> programmeReminders;
        std::shared_ptr<ToastNotificationService> toastService;
        std::function<void(std::string_view)> print;  // standard output unless given
    };

    explicit AppDelegate(Services services);

    bool didFinishLaunching();
    void handleEventsForBackgroundURLSession(std::string identifier, std::function<void()> completionHandler);
    void willPresentNotification(const notifications::DeliveredNotification& notification,
                                 const std::function<void(PresentationOptions)>& completionHandler);
    void didReceiveNotificationResponse(const notifications::NotificationResponse& response,
                                        const std::function<void()>& completionHandler);
    InterfaceOrientationMask supportedInterfaceOrientations() const;

    // Written by the screens that lock the orientation; never cleared.
    static std::optional<InterfaceOrientationMask>& orientationLock();

    // The platform centre's delegate calls: it shows every delivery in its list itself.
    void willPresent(const notifications::DeliveredNotification& notification) override;
    void didReceive(const notifications::NotificationResponse& response) override;

private:
    void onMain(std::function<void(AppDelegate&)> job);

    Services services_;
};

}  // namespace orvane
