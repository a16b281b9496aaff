#pragma once

// Reminders shortly before chosen guide programmes: the active profile's list, kept in that
// profile's defaults, one local notification per reminder a minute before its start, expiry after
// the programme ends, and a tap on a reminder turned into a request to play its channel.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/data.h"
#include "platform/foundation/uuid.h"
#include "platform/notifications/user_notification_center.h"

namespace orvane {

struct ProgramReminder {
    foundation::UUID id;
    std::string programTitle;
    foundation::Date programStartTime;
    foundation::Date programEndTime;
    foundation::UUID channelId;
    std::string channelName;
    std::string channelStreamUrl;
    std::optional<std::string> channelLogoURLString;

    bool operator==(const ProgramReminder&) const = default;
    void encode(foundation::Encoder& encoder) const;
    static ProgramReminder decode(foundation::Decoder& decoder);
};

struct ReminderWatchNowIntent {
    foundation::UUID channelId;
    bool operator==(const ReminderWatchNowIntent&) const = default;
};

inline constexpr const char* reminderListChangedNotification = "ReminderListChanged";
inline constexpr const char* reminderRequestPlayChannelNotification = "ReminderRequestPlayChannel";

// The active profile's defaults as the reminders use them (the profile subsystem implements it:
// the profile's own suite, or prefixed standard defaults).
class ReminderDefaultsStore {
public:
    virtual ~ReminderDefaultsStore() = default;
    virtual std::optional<foundation::Data> data(const std::string& key) = 0;
    virtual void setData(const std::string& key, const foundation::Data& data) = 0;
};

class ReminderManager {
public:
    static constexpr const char* userDefaultsKey = "ProgramReminders";
    static constexpr const char* notificationCategoryId = "PROGRAM_REMINDER";
    static constexpr const char* watchNowActionId = "WATCH_NOW_ACTION";

    ReminderManager(std::shared_ptr<ReminderDefaultsStore> store, notifications::UserNotificationCenter& centre);

    combine::Published<std::vector<ProgramReminder>> reminders;
    combine::Published<std::optional<ReminderWatchNowIntent>> pendingWatchNow;

    bool hasReminder(const foundation::UUID& id) const;
    bool addReminder(const EPGProgram& program, const Channel& channel);
    void removeReminder(const foundation::UUID& id);
    void requestWatchNow(const foundation::UUID& channelId, const std::optional<foundation::UUID>& programId);
    void removeExpiredReminders();
    void resetForProfileSwitch();
    void reloadForActiveProfile();

    static std::string notificationIdentifier(const foundation::UUID& id) {
        return "program-reminder-" + id.uuidString();
    }

private:
    void loadReminders();
    void saveReminders();
    void registerNotificationCategories();
    void scheduleNotification(const ProgramReminder& reminder);
    void cancelNotification(const std::string& identifier);
    void postListChanged();

    std::shared_ptr<ReminderDefaultsStore> store_;
    notifications::UserNotificationCenter& centre_;
};

}  // namespace orvane
