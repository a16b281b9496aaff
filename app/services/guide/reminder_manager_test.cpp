/*
 * Drives a ReminderManager with a virtual clock, an in-memory store and its own user notification
 * centre, then checks what each step leaves in the list, the store and the centre. Time moves
 * through clock.advance, and draining the main executor runs the work that came due. List changes
 * are counted through the process-wide default notification centre. The last test joins the
 * manager to a guide database to check that a programme is recognised again after a second read.
 */
#include "app/services/guide/reminder_manager.h"

#include <gtest/gtest.h>

#include "app/services/guide/fast_epg_service.h"
#include "app/services/guide/guide_test_support.h"
#include "platform/foundation/notification_center.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using dispatch::syncWait;

// Outlives a manager that is destroyed and rebuilt, so a test can read or replace the stored bytes
// in between.
struct MemoryStore : ReminderDefaultsStore {
    std::map<std::string, foundation::Data> values;
    std::optional<foundation::Data> data(const std::string& key) override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setData(const std::string& key, const foundation::Data& d) override { values[key] = d; }
};

// The id is random, so two calls stand for two different channels.
Channel makeChannel() {
    Channel c;
    c.id = foundation::UUID::random();
    c.name = "News";
    c.streamUrl = "http://stream.example/news.m3u8";
    return c;
}

class ReminderManagerTest : public ::testing::Test {
protected:
    // Declared first so that it is in place before the centre and the manager are built and is
    // destroyed after them.
    dispatch::ScopedVirtualClock clock;
    notifications::UserNotificationCenter centre{dispatch::mainExecutor()};
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    // Optional so that a test can destroy the manager and build another over the same store and
    // centre.
    std::optional<ReminderManager> manager{std::in_place, store, centre};
    int changes = 0;
    // Registered after the manager is built, so a change announced during its construction is not
    // counted.
    foundation::NotificationCenter::ObserverToken token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(reminderListChangedNotification), [this](const foundation::Notification&) { ++changes; });

    EPGProgram programme(std::int64_t start, std::int64_t end) {
        EPGProgram p;
        p.id = foundation::UUID::random();
        p.title = "Show";
        p.startTime = at(start);
        p.endTime = at(end);
        return p;
    }
    // Returns -1 when no pending request has the identifier, which differs from the delays the
    // tests expect.
    double firesIn(const std::string& id) {
        for (const auto& r : centre.pendingNotificationRequests())
            if (r.identifier == id) return r.trigger.timeInterval;
        return -1;
    }
};

TEST_F(ReminderManagerTest, SchedulesAMinuteAheadAndReplacesOnReAdd) {
    auto channel = makeChannel();
    auto soon = programme(t0 + 600, t0 + 1200);
    EXPECT_TRUE(manager->addReminder(soon, channel));
    EXPECT_TRUE(manager->addReminder(soon, channel));
    EXPECT_EQ(manager->reminders.get().size(), 1u);
    EXPECT_EQ(centre.pendingNotificationRequests().size(), 1u);
    // The start is 600 seconds away and the lead is 60, which gives 540.
    EXPECT_EQ(firesIn(ReminderManager::notificationIdentifier(soon.id)), 540);
    auto running = programme(t0 - 60, t0 + 60);
    EXPECT_TRUE(manager->addReminder(running, channel));
    // The start has already passed, so the reminder is due in 1 second instead of after a negative
    // delay.
    EXPECT_EQ(firesIn(ReminderManager::notificationIdentifier(running.id)), 1);
    EXPECT_FALSE(manager->addReminder(programme(t0 - 60, t0), channel));  // ended exactly now
    // The three successful adds, replacement included, announce one change each; the refused one
    // announces nothing.
    EXPECT_EQ(changes, 3);
    manager->removeReminder(foundation::UUID::random());
    EXPECT_EQ(changes, 3);
    const auto request = centre.pendingNotificationRequests().front();
    EXPECT_EQ(request.content.categoryIdentifier, "PROGRAM_REMINDER");
    // The wording follows the one-minute lead, not the time left when the reminder was added:
    // neither programme starts a minute from now.
    EXPECT_EQ(request.content.body, "Starts in 1 minute on News");
    ASSERT_EQ(centre.notificationCategories().size(), 2u);
    EXPECT_EQ(centre.notificationCategories()[0].actions[0].identifier, "WATCH_NOW_ACTION");
}

TEST_F(ReminderManagerTest, ExpiryStorageAndProfileSwitch) {
    auto channel = makeChannel();
    // Both start in 10 seconds, inside the one-minute lead, so both fire while the clock moves 100
    // seconds. By then early has just ended and late is still running.
    auto early = programme(t0 + 10, t0 + 100), late = programme(t0 + 10, t0 + 5000);
    manager->addReminder(early, channel);
    manager->addReminder(late, channel);
    // Stored as the JSON the defaults keep: dates as seconds since 1970, no logo key when absent.
    std::string json(store->values.at("ProgramReminders").view());
    // t0 is 1704067200, so a start at t0 + 10 is stored as 1704067210.
    EXPECT_NE(json.find("\"programStartTime\":1704067210"), std::string::npos) << json;
    EXPECT_EQ(json.find("channelLogoURLString"), std::string::npos);
    clock.advance(std::chrono::seconds(100));
    dispatch::mainExecutor().drain();
    // Drops the changes counted for the two adds, so that the expiry pass is counted alone.
    changes = 0;
    manager->removeExpiredReminders();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manager->reminders.get().size(), 1u);
    EXPECT_TRUE(centre.deliveredNotifications().size() == 1u);  // the later one fired and stays delivered
    // Empties the list and the pending requests but leaves the store as it is, which is why the
    // reload finds late again.
    manager->resetForProfileSwitch();
    EXPECT_TRUE(centre.pendingNotificationRequests().empty());
    EXPECT_TRUE(manager->reminders.get().empty());
    manager->reloadForActiveProfile();
    EXPECT_TRUE(manager->hasReminder(late.id));
    // A store with one malformed element leaves the list unread.
    store->values["ProgramReminders"] = foundation::Data(std::string_view("[{\"id\":\"x\"}]"));
    // Destroys the old manager first, then builds one that meets the malformed data.
    manager.emplace(store, centre);
    EXPECT_TRUE(manager->reminders.get().empty());
}

TEST_F(ReminderManagerTest, WatchNowIsPendingBeforeTheBroadcast) {
    // Stays empty if no broadcast arrives, which tells a missing call from one made before the
    // value was set.
    std::optional<bool> seen;
    auto t = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(reminderRequestPlayChannelNotification),
        [&](const foundation::Notification&) { seen = manager->pendingWatchNow.get().has_value(); });
    auto id = foundation::UUID::random();
    manager->requestWatchNow(id, std::nullopt);
    EXPECT_EQ(seen, true);
    EXPECT_EQ(manager->pendingWatchNow.get()->channelId, id);
}

// End to end: a programme read from the store gets a reminder, and the next read finds it again.
TEST_F(ReminderManagerTest, AReminderIsRecognisedOnTheNextRead) {
    TempDir dir;
    auto db = std::make_shared<EPGDatabase>(dir / "epg.sqlite");
    syncWait(db->openDatabase());
    syncWait(db->insertChannels({channel("news")}));
    syncWait(db->insertPrograms(
        {program("news", t0 - 60, t0 + 600, "now"), program("news", t0 + 600, t0 + 1200, "next")}, std::nullopt));
    FastEPGService service(db);
    auto first = syncWait(service.batchCurrentAndNext({"news"}));
    ASSERT_TRUE(first["news"].next);
    EXPECT_TRUE(manager->addReminder(*first["news"].next, makeChannel()));
    auto second = syncWait(service.batchCurrentAndNext({"news"}));
    EXPECT_TRUE(manager->hasReminder(second["news"].next->id));
    // makeChannel gives a new channel id here, yet the list stays at one entry: replacement goes
    // by the programme's id.
    EXPECT_TRUE(manager->addReminder(*second["news"].next, makeChannel()));
    EXPECT_EQ(manager->reminders.get().size(), 1u);
    // The programme starts 600 seconds after t0, so its reminder is due at 540.
    clock.advance(std::chrono::seconds(540));
    dispatch::mainExecutor().drain();
    ASSERT_EQ(centre.deliveredNotifications().size(), 1u);
    EXPECT_EQ(centre.deliveredNotifications()[0].request.content.title, "next");
}

}  // namespace
}  // namespace orvane
