/*
 * Drives the centre with a virtual clock and the main executor, so timed deliveries can be checked
 * without waiting. Each step that should reach a delegate or completion is followed by drain(),
 * because those calls are queued on the executor.
 */
#include "platform/notifications/user_notification_center.h"

#include <gtest/gtest.h>

namespace notifications {
namespace {

// Keeps just the identifiers, in order of arrival, so a whole sequence of deliveries can be
// compared at once.
struct Recorder : UserNotificationCenterDelegate {
    std::vector<std::string> presented, answered;
    void willPresent(const DeliveredNotification& n) override { presented.push_back(n.request.identifier); }
    void didReceive(const NotificationResponse& r) override { answered.push_back(r.actionIdentifier); }
};

// Leaves repeats at false, so intervals below 60 seconds are accepted.
NotificationRequest request(std::string id, double after) {
    NotificationRequest r;
    r.identifier = std::move(id);
    r.content.title = "T";
    r.trigger.timeInterval = after;
    return r;
}

TEST(UserNotificationCenter, SchedulesReplacesWithdrawsOnTheDispatchClock) {
    // Declared before the centre and therefore destroyed after it, so the centre's destructor
    // cancels its timers while the virtual clock still exists.
    dispatch::ScopedVirtualClock clock;
    auto& main = dispatch::mainExecutor();
    UserNotificationCenter centre(main);
    // The centre holds the delegate weakly; this local pointer is what keeps it alive.
    auto recorder = std::make_shared<Recorder>();
    centre.setDelegate(recorder);
    centre.add(request("a", 60));
    centre.add(request("a", 120));  // replaces the first
    centre.add(request("b", 30));
    centre.add(request("c", 10));
    centre.removePendingNotificationRequests({"c"});
    EXPECT_EQ(centre.pendingNotificationRequests().size(), 2u);
    // At 60 seconds "b", due at 30, has fired. The first "a" was also due now but was replaced,
    // and the second waits until 120.
    clock.advance(std::chrono::seconds(60));
    main.drain();
    EXPECT_EQ(recorder->presented, std::vector<std::string>{"b"});
    clock.advance(std::chrono::seconds(60));
    main.drain();
    EXPECT_EQ(recorder->presented, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(centre.pendingNotificationRequests().empty());
    // Delivery moved both requests out of the pending map; "c" was withdrawn and appears in
    // neither list.
    EXPECT_EQ(centre.deliveredNotifications().size(), 2u);
    centre.respond("a", "WATCH_NOW_ACTION");
    main.drain();
    EXPECT_EQ(recorder->answered, std::vector<std::string>{"WATCH_NOW_ACTION"});
    centre.removeDeliveredNotifications({"a"});
    EXPECT_EQ(centre.deliveredNotifications().size(), 1u);
}

TEST(UserNotificationCenter, RefusalsReachTheCompletion) {
    dispatch::ScopedVirtualClock clock;
    auto& main = dispatch::mainExecutor();
    UserNotificationCenter centre(main);
    centre.setAuthorizationAnswer(false);
    std::optional<bool> granted;
    centre.requestAuthorization([&](bool g, auto) { granted = g; });
    std::optional<NotificationError> error;
    centre.add(request("x", 5), [&](std::optional<NotificationError> e) { error = e; });
    main.drain();
    EXPECT_EQ(granted, false);
    ASSERT_TRUE(error);
    EXPECT_TRUE(centre.pendingNotificationRequests().empty());
    // Puts the status back to undecided, so the denial no longer applies and the error seen next
    // can only come from the refusal.
    centre.setAuthorizationAnswer(true);
    centre.setRefusal(NotificationError{9, "full"});
    centre.add(request("y", 5), [&](std::optional<NotificationError> e) { error = e; });
    main.drain();
    EXPECT_EQ(error->code, 9);
}

}  // namespace
}  // namespace notifications
