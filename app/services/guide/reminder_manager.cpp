/*
 * Keeps one reminder per guide programme and holds three things in step: the published list, its
 * JSON copy in the defaults store, and a local notification keyed by the programme's id. Adding
 * and removing edit a copy of the list, publish and save it, adjust the notification, then post
 * the change. For a profile switch, call resetForProfileSwitch first and reloadForActiveProfile
 * once the store answers for the new profile, because loading leaves the list as it was when
 * nothing is stored.
 */
#include "app/services/guide/reminder_manager.h"

#include <algorithm>

#include "platform/dispatch/clock.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/logger.h"

namespace orvane {
namespace {

// Must use the same date format as decoder() below; changing one alone would make stored reminders
// unreadable or shift their times.
foundation::JSONEncoder& encoder() {
    static foundation::JSONEncoder e = [] {
        foundation::JSONEncoder x;
        x.dateEncodingStrategy = foundation::DateEncodingStrategy::secondsSince1970();
        return x;
    }();
    return e;
}

foundation::JSONDecoder& decoder() {
    static foundation::JSONDecoder d = [] {
        foundation::JSONDecoder x;
        x.dateDecodingStrategy = foundation::DateDecodingStrategy::secondsSince1970();
        return x;
    }();
    return d;
}

}  // namespace

void ProgramReminder::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("programTitle", programTitle);
    c.encode("programStartTime", programStartTime);
    c.encode("programEndTime", programEndTime);
    c.encode("channelId", channelId);
    c.encode("channelName", channelName);
    c.encode("channelStreamUrl", channelStreamUrl);
    c.encodeIfPresent("channelLogoURLString", channelLogoURLString);
}

// The keys must match encode. Only the logo may be absent; another missing key throws, and
// loadReminders then rejects the whole list, not just this entry.
ProgramReminder ProgramReminder::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ProgramReminder r;
    r.id = c.decode<foundation::UUID>("id");
    r.programTitle = c.decode<std::string>("programTitle");
    r.programStartTime = c.decode<foundation::Date>("programStartTime");
    r.programEndTime = c.decode<foundation::Date>("programEndTime");
    r.channelId = c.decode<foundation::UUID>("channelId");
    r.channelName = c.decode<std::string>("channelName");
    r.channelStreamUrl = c.decode<std::string>("channelStreamUrl");
    r.channelLogoURLString = c.decodeIfPresent<std::string>("channelLogoURLString");
    return r;
}

// The centre is kept as a reference and must outlive the manager. Reminders that survive the
// expiry check are not scheduled here; reloadForActiveProfile does that.
ReminderManager::ReminderManager(std::shared_ptr<ReminderDefaultsStore> store,
                                 notifications::UserNotificationCenter& centre)
    : store_(std::move(store)), centre_(centre) {
    loadReminders();
    registerNotificationCategories();
    removeExpiredReminders();
}

void ReminderManager::loadReminders() {
    auto data = store_->data(userDefaultsKey);
    if (!data) return;
    try {
        // Assigned only after a full decode, so a failure leaves the previous list in place.
        reminders = decoder().decode<std::vector<ProgramReminder>>(*data);
    } catch (const std::exception& e) {
        oslog::print(std::string("⚠️ [ReminderManager] failed to decode reminders: ") + e.what());
    }
}

void ReminderManager::saveReminders() {
    try {
        store_->setData(userDefaultsKey, encoder().encode(reminders.get()));
    } catch (const std::exception& e) {
        oslog::print(std::string("⚠️ [ReminderManager] failed to encode reminders: ") + e.what());
    }
}

void ReminderManager::registerNotificationCategories() {
    notifications::NotificationCategory program{notificationCategoryId, {{watchNowActionId, "Watch Now", true}}};
    notifications::NotificationCategory match{"MATCH_REMINDER",
                                              {{"OPEN_MATCH_CENTRE_ACTION", "Open Match Centre", true}}};
    centre_.setNotificationCategories({program, match});
}

void ReminderManager::scheduleNotification(const ProgramReminder& r) {
    notifications::NotificationRequest request;
    request.identifier = notificationIdentifier(r.id);
    request.content.title = r.programTitle;
    request.content.body = "Starts in 1 minute on " + r.channelName;
    request.content.defaultSound = true;
    request.content.categoryIdentifier = notificationCategoryId;
    request.content.userInfo = {{"channelId", r.channelId.uuidString()}, {"programId", r.id.uuidString()}};
    auto now = dispatch::clock().wallNow();
    // A minute before the start, but at least a second from now. With now at 1000, a start at 1300
    // gives 1240, an interval of 240; a start at 1030 gives 970, so 1001 wins and the interval is
    // 1.
    auto fire = std::max(r.programStartTime - 60.0, now + 1.0);
    double interval = fire - now;
    // Guards against rounding in fire - now, which can fall just under 1.
    request.trigger.timeInterval = interval <= 1 ? 1 : interval;
    centre_.add(request, [](std::optional<notifications::NotificationError> error) {
        if (error) oslog::print("⚠️ [ReminderManager] failed to schedule notification: " + error->description);
    });
}

// Clears both states because the notification may still be waiting or may already have been shown.
void ReminderManager::cancelNotification(const std::string& identifier) {
    centre_.removePendingNotificationRequests({identifier});
    centre_.removeDeliveredNotifications({identifier});
}

void ReminderManager::postListChanged() {
    foundation::NotificationCenter::defaultCenter().post(reminderListChangedNotification);
}

bool ReminderManager::hasReminder(const foundation::UUID& id) const {
    auto list = reminders.get();
    return std::any_of(list.begin(), list.end(), [&](const ProgramReminder& r) { return r.id == id; });
}

bool ReminderManager::addReminder(const EPGProgram& program, const Channel& channel) {
    // A programme already running is accepted; one that ends exactly now is refused, the same
    // limit as in removeExpiredReminders.
    if (!(program.endTime > dispatch::clock().wallNow())) return false;
    ProgramReminder r{program.id, program.title, program.startTime, program.endTime,
                      channel.id, channel.name,  channel.streamUrl, std::nullopt};
    if (channel.logo.remoteURL) r.channelLogoURLString = (*channel.logo.remoteURL).absoluteString();
    auto list = reminders.get();
    // The id is the programme's, so adding it again replaces the old entry and moves it to the end
    // instead of duplicating it.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ProgramReminder& x) { return x.id == r.id; }),
               list.end());
    list.push_back(r);
    reminders = list;
    saveReminders();
    scheduleNotification(r);
    // Posted last, so a listener finds the new list already published and the save already
    // attempted.
    postListChanged();
    return true;
}

void ReminderManager::removeReminder(const foundation::UUID& id) {
    // An unknown id causes no save, cancellation or post.
    if (!hasReminder(id)) return;
    auto list = reminders.get();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ProgramReminder& x) { return x.id == id; }),
               list.end());
    reminders = list;
    saveReminders();
    cancelNotification(notificationIdentifier(id));
    postListChanged();
}

void ReminderManager::requestWatchNow(const foundation::UUID& channelId,
                                      const std::optional<foundation::UUID>& programId) {
    // Set before the post so that a listener can already read it. It carries the channel only; the
    // programme id travels in the notification. Within this class only resetForProfileSwitch
    // clears it.
    pendingWatchNow = ReminderWatchNowIntent{channelId};
    foundation::NotificationUserInfo info;
    info["channelId"] = channelId;
    info["programId"] = programId;
    foundation::NotificationCenter::defaultCenter().post(reminderRequestPlayChannelNotification, nullptr, info);
}

void ReminderManager::removeExpiredReminders() {
    auto now = dispatch::clock().wallNow();
    auto list = reminders.get();
    std::vector<ProgramReminder> kept;
    bool any = false;
    for (const auto& r : list) {
        if (!(r.programEndTime > now)) {
            any = true;
            cancelNotification(notificationIdentifier(r.id));
        } else {
            kept.push_back(r);
        }
    }
    if (!any) return;
    reminders = kept;
    saveReminders();
    postListChanged();
}

// Cancels first, since the identifiers come from the list about to be cleared. Nothing is saved
// here: that would overwrite stored reminders with an empty list.
void ReminderManager::resetForProfileSwitch() {
    for (const auto& r : reminders.get()) cancelNotification(notificationIdentifier(r.id));
    reminders = std::vector<ProgramReminder>{};
    pendingWatchNow = std::nullopt;
}

void ReminderManager::reloadForActiveProfile() {
    loadReminders();
    // Must come before scheduling: scheduleNotification moves past times to a second from now, so
    // an ended programme would still be announced.
    removeExpiredReminders();
    for (const auto& r : reminders.get()) scheduleNotification(r);
}

}  // namespace orvane
